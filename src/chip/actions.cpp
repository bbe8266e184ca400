// The actions the run sequence dispatches: messages, files and the chip
// operation each one calls.
#include "chip/chip.h"
#include "cli/cli.h"
#include "image/image.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// Two halves: reading and programming use the first, while a file to verify against is loaded into
// the second.
uint8_t image[image_size];
uint8_t* flash_image() {
    return image;
}
uint8_t* file_image() {
    return image + image_half;
}

// Records the failure and returns, so the caller still gets to close its file; compare
// open_or_finish, which calls finish.
void action_error(const char* format, ...) {
    std::printf("error: ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    run_state.action_failed = 1;
}

namespace {

FILE* open_or_finish(const char* name, const char* mode) {
    // A directory opens for reading on some systems and not on others; it is
    // never an image, so treat it alike everywhere.
    std::error_code ec;
    // The error_code overload reports trouble without throwing; a missing name counts as no
    // directory and is left to fopen to refuse.
    FILE* file = std::filesystem::is_directory(name, ec) ? nullptr : std::fopen(name, mode);
    if (!file) {
        std::printf("error: cannot open %s\n", name);
        // The callers use the returned file without a null test, so they rely on finish not coming
        // back.
        finish(1);
    }
    return file;
}

// Reports a loader's failure; returns the loaded length, or -1 after a failure.
int report_load(int n, const char* name) {
    // The loaders give -1 for a file over the limit and other negative values for a failed read.
    // Both come out as -1, while 0 is a valid length: -2 prints "cannot read" and returns -1.
    if (n == -1)
        action_error("file too big\n");
    else if (n < 0)
        action_error("cannot read %s\n", name);
    return n < 0 ? -1 : n;
}

// The chip's flash size is the limit, not the size of the half. Nothing is filled beforehand, so
// only the first n bytes count after a load.
int load_binary_reported(uint8_t* buffer, const ChipInfo& chip, FILE* file, const char* name) {
    return report_load(load_binary(buffer, static_cast<unsigned>(chip.flash_size), file), name);
}

// Intel HEX: the half is filled with 0xFF first so that addresses the file
// does not mention read as erased flash.
int load_hex_reported(uint8_t* buffer, const ChipInfo& chip, FILE* file, const char* name) {
    std::memset(buffer, 0xFF, image_half);
    return report_load(load_hex(buffer, static_cast<unsigned>(chip.flash_size), file), name);
}

void program_image(const ChipInfo& chip, int n) {
    std::printf("filesize: %i\n", n);
    if (program_flash(flash_image(), chip, n) != 0)
        action_error("programing not successful\n");
}

} // namespace

void action_read(const ChipInfo& chip) {
    std::printf("Reading flash and writing to %s\n", options.read_file);
    // Opened before the chip is read, so a name that cannot be written ends the run early; an
    // existing file is emptied at this point, even if the read then goes wrong.
    FILE* file = open_or_finish(options.read_file, "wb");
    read_flash(flash_image(), chip, chip.flash_size);
    const size_t size = static_cast<size_t>(chip.flash_size);
    const bool written = std::fwrite(flash_image(), 1, size, file) == size;
    // Closed even after a short write, and its result counts too: buffered data may reach the disk
    // only here, so a full disk can show up as late as this.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        action_error("cannot write %s\n", options.read_file);
}

void action_erase(const ChipInfo& chip) {
    std::printf("Erasing flash\n");
    erase_chip(chip);
}

void action_program_binary(const ChipInfo& chip) {
    std::printf("Programing %s into flash\n", options.program_file);
    FILE* file = open_or_finish(options.program_file, "rb");
    const int n = load_binary_reported(flash_image(), chip, file, options.program_file);
    // After a failed load the message is already out and the flash is left alone; the file is
    // closed either way.
    if (n >= 0)
        program_image(chip, n);
    std::fclose(file);
}

void action_program_hex(const ChipInfo& chip) {
    std::printf("Programing %s into flash\n", options.program_file);
    FILE* file = open_or_finish(options.program_file, "rb");
    const int n = load_hex_reported(flash_image(), chip, file, options.program_file);
    if (n >= 0)
        program_image(chip, n);
    std::fclose(file);
}

void action_verify_binary(const ChipInfo& chip) {
    std::printf("Verifying with %s\n", options.verify_file);
    FILE* file = open_or_finish(options.verify_file, "rb");
    // Loads into the file half, unlike programming, so that the flash half is not overwritten by
    // the file's bytes.
    const int n = load_binary_reported(file_image(), chip, file, options.verify_file);
    if (n >= 0)
        verify_against_file_image(chip, n);
    std::fclose(file);
}

void action_verify_hex(const ChipInfo& chip) {
    std::printf("Verifying with %s\n", options.verify_file);
    FILE* file = open_or_finish(options.verify_file, "rb");
    const int n = load_hex_reported(file_image(), chip, file, options.verify_file);
    if (n >= 0)
        verify_against_file_image(chip, n);
    std::fclose(file);
}

void action_lock(const ChipInfo& chip) {
    // Names only the bits asked for: with 1 and 3 set the line ends in "1 3".
    std::printf("programming lockbits %s%s%s\n", options.lock_bit1 ? "1 " : "",
                options.lock_bit2 ? "2 " : "", options.lock_bit3 ? "3" : "");
    program_lock_bits(chip);
}
