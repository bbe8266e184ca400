// -serial ADDR:LEN:FILE[:le]: a number kept in FILE, put into each chip's
// image before it is programmed and counted up once the chip passed. Each
// call that can fail returns 0, or 1 with the whole message line, "error:
// -serial VALUE: ...", without its line end, in `error` for the caller to
// print; a refusal before the first chip means status 1 with nothing touched.
#pragma once

#include "image/image.h"

#include <cstdint>
#include <string>

struct Serial {
    std::string value;    // the option's value as given, for the messages
    uint32_t address = 0; // of the first byte in the flash
    int length = 0;       // 1 to 8 bytes
    bool little_endian = false;
    std::string file;
    uint64_t next = 0; // the number the next chip gets
    // The file around the number, kept as they are when it is rewritten.
    std::string before, after;
    int lock = -1; // the file's lock; -1 when not held
};

// The value alone, nothing read: ADDR in hex with or without 0x, LEN in
// decimal, and FILE up to a final ":le" (so a Windows path with its drive
// letter works). Fills address, length, little_endian and file.
int serial_parse(const char* value, Serial& serial, std::string& error);

// Whether `number` fits in `length` bytes (1 to 8).
bool serial_fits(uint64_t number, int length);

// At the start, before any chip: parses the value, refuses it without a
// program action, locks FILE like a state file and reads its number, which
// must fit. Holds the lock until serial_close; after a refusal nothing is
// held.
int serial_open(const char* value, bool program_action, Serial& serial, std::string& error);

// Before any chip, for a run that will count: FILE can be replaced. A chip
// programmed with a number the file cannot count past would give the next
// run the same number.
int serial_check_writable(const Serial& serial, std::string& error);

// Once the program file is loaded, before the first placement: the file must
// name nothing but 0xFF where the number goes. `file_name` is the file's as
// the messages give it.
int serial_check_file(const Serial& serial, const FileImage& image, const char* file_name,
                      std::string& error);

// For each chip once it is identified: the number's bytes lie in its flash.
int serial_check_chip(const Serial& serial, int flash_size, const char* chip_name,
                      std::string& error);

// Before each chip is programmed: `serial.next` into `image` in its byte
// order, those bytes named, the image's length stretched over them. Refused
// when the number has outgrown LEN, as it may after a count up.
int serial_place(const Serial& serial, FileImage& image, std::string& error);

// After a chip passed every action: FILE rewritten through the safe writer
// with the number one up, the rest of the file as it was, and `next` with it.
// Nothing changes on a failure.
int serial_advance(Serial& serial, std::string& error);

// Releases FILE's lock; again is harmless.
void serial_close(Serial& serial);
