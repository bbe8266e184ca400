/* Blinks an LED on P1.0 of an AT89C2051 with a 12 MHz crystal: half a
 * second on, half a second off.
 *
 * P1.0 has no internal pull-up on the 20-pin chips, so the LED goes from
 * Vcc through a resistor (about 330 ohms) to the pin and lights while the
 * pin is low. Build with SDCC: sdcc -mmcs51 --code-size 2048 blink.c */
#include <8051.h>

/* Timer 0 counts machine cycles (1 us at 12 MHz); 1000 of them from this
 * reload value to the overflow make one millisecond. */
#define RELOAD_1MS (65536u - 1000u)

static void delay_ms(unsigned int ms) {
    TMOD = (TMOD & 0xF0) | 0x01; /* timer 0, 16-bit mode */
    while (ms--) {
        TR0 = 0;
        TH0 = RELOAD_1MS >> 8;
        TL0 = RELOAD_1MS & 0xFF;
        TF0 = 0;
        TR0 = 1;
        while (!TF0)
            ;
    }
    TR0 = 0;
}

void main(void) {
    for (;;) {
        P1_0 = 0; /* LED on */
        delay_ms(500);
        P1_0 = 1; /* LED off */
        delay_ms(500);
    }
}
