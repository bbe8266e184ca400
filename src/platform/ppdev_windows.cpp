// Windows has no ppdev; -dev says so when the port is taken.
#include "platform/ppdev.h"

#include <cerrno>
#include <cstdio>

bool os_ppdev_may_be_port(const char*, char*, size_t) {
    return true;
}

int os_ppdev_open(const char*, char* reason, size_t reason_size) {
    std::snprintf(reason, reason_size, "ppdev is a Linux interface");
    return -1;
}
int os_ppdev_read(int, uint8_t, uint8_t* value) {
    *value = 0xFF;
    return ENODEV;
}
int os_ppdev_write(int, uint8_t, uint8_t) {
    return ENODEV;
}
void os_ppdev_close(int) {}

const char* os_default_ppdev() {
    return nullptr;
}
