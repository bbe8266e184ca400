// The fixed lines of the usage text, as the board's users know them.
#pragma once

// The lines after the name and version line.
inline const char* const usage_head =
    "Software for the FP51 programmer from ELV for the following\n"
    "microcontrollers: AT89C1051, AT89C2051, AT89C4051, AT89C51 and AT89C52.\n";

// From the syntax line to the last of the original options both builds show.
inline const char* const usage_options =
    "Syntax: tarnel [options]\n"
    "Options:\n"
    "  -e            Erase flash ROM\n"
    "  -p file       Program the flash with binary file\n"
    "  -ph file      Program the flash with intel hex file\n"
    "  -r file       Read flash and store in binary file\n"
    "  -v file       Verify flash against binary file\n"
    "  -vh file      Verify flash against intel hex file\n"
    "  -l [1][2][3]  Program the specified lockbits\n"
    "  -i            Show info about the uC\n"
    "  -io ioport    Set the address of the parallel port (in hex)\n"
    "                Default address is 378\n";

// The original options that follow, shown by the Windows build alone.
inline const char* const usage_giveio = "  -install      Install giveio.sys driver\n"
                                        "  -remove       Remove giveio.sys driver\n";

// The option this project added for chips that are not recognised.
inline const char* const usage_force =
    "  -F            Run the actions even if the chip is not recognised\n";

// The Intel HEX dump, added after -F.
inline const char* const usage_read_hex =
    "  -rh file      Read flash and store in intel hex file\n";
