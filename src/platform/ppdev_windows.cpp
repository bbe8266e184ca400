// Windows has no ppdev; -dev says so when the port is taken.
#include "platform/ppdev.h"

#include <cerrno>

int os_ppdev_check_device(const char*, OsError&) {
    return 0;
}

int os_ppdev_open(const char*, int* fd, OsError& error) {
    *fd = -1;
    return os_fail(error, ENOSYS, "ppdev is a Linux interface");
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
