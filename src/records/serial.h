// -serial ADDR:LEN:FILE[:le]: a number kept in FILE, put into each chip's
// image before it is programmed; the file moves past it before the chip is
// touched. Each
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
    bool reserved = false; // FILE holds next + 1 already
};

// The value alone, nothing read: ADDR in hex with or without 0x, LEN in
// decimal, and FILE up to a final ":le" (so a Windows path with its drive
// letter works). Fills address, length, little_endian and file.
int serial_parse(const char* value, Serial& serial, std::string& error);

// Whether `number` fits in `length` bytes (1 to 8).
bool serial_fits(uint64_t number, int length);

// At the start, before any chip: parses the value, refuses it without a
// program action, or a FILE with more than one name, locks FILE like a state
// file and reads its number, which must fit and be one a count can pass.
// Holds the lock until serial_close; after a refusal nothing is
// held.
int serial_open(const char* value, bool program_action, Serial& serial, std::string& error);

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

// Before chip `next` is erased or programmed: FILE rewritten through the
// safe writer with the number one up, the rest of the file as it was, so that
// a run killed at any moment leaves a number at worst skipped, never given
// twice. `next` stays the chip's number until serial_use or
// serial_give_back. Nothing changes on a failure.
int serial_reserve(Serial& serial, std::string& error);

// A byte of the reserved number may have reached the chip: it is used, and
// the next chip gets the one after it.
void serial_use(Serial& serial);

// The chip failed before any byte of its number reached it: FILE set back to
// the number, which the next chip gets. When that cannot be written the
// number is skipped instead, and `error` says "serial N not given back:
// REASON", without "error: ", for the chip's result line and log.
int serial_give_back(Serial& serial, std::string& error);

// Releases FILE's lock; again is harmless.
void serial_close(Serial& serial);
