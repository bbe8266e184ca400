// 32-bit Windows: port bytes by the x86 in and out instructions; on the NT
// family they work only once the GIVEIO driver has granted them.
#include "platform/port_io.h"

uint8_t os_port_in(uint16_t address) {
    uint8_t value;
    __asm__ __volatile__("inb %w1, %b0" : "=a"(value) : "Nd"(address));
    return value;
}

void os_port_out(uint16_t address, uint8_t value) {
    __asm__ __volatile__("outb %b0, %w1" : : "a"(value), "Nd"(address));
}

// The rights come from the driver (NT) or need nothing at all (95/98).
int os_port_access(uint16_t, unsigned, OsError&) {
    return 0;
}
