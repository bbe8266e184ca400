// The actions the run sequence dispatches: messages, files and the chip
// operation each one calls.
#include "cli/actions.h"

#include "chip/chip.h"
#include "cli/cli.h"
#include "image/image.h"
#include "programmer/programmer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

uint8_t image[image_size];
uint8_t* flash_image() {
    return image;
}
uint8_t* file_image() {
    return image + image_half;
}

void action_error(const char* format, ...) {
    std::printf("error: ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    run_state.action_failed = 1;
}

namespace {

FILE* open_reported(const char* name, const char* mode) {
    // A directory opens for reading on some systems and not on others; it is
    // never an image, so treat it alike everywhere.
    std::error_code ec;
    FILE* file = std::filesystem::is_directory(name, ec) ? nullptr : std::fopen(name, mode);
    if (!file)
        std::printf("error: cannot open %s\n", name);
    return file;
}

// Reports a loader's failure; returns the loaded length, or -1 after a failure.
int report_load(int n, const char* name) {
    if (n == -1)
        action_error("file too big\n");
    else if (n < 0)
        action_error("cannot read %s\n", name);
    return n < 0 ? -1 : n;
}

int load_binary_reported(uint8_t* buffer, const ChipInfo& chip, FILE* file, const char* name) {
    return report_load(load_binary(buffer, static_cast<unsigned>(chip.flash_size), file), name);
}

// Intel HEX: the half is filled with 0xFF first so that addresses the file
// does not mention read as erased flash.
int load_hex_reported(uint8_t* buffer, const ChipInfo& chip, FILE* file, const char* name) {
    std::memset(buffer, 0xFF, image_half);
    return report_load(load_hex(buffer, static_cast<unsigned>(chip.flash_size), file), name);
}

int last_percent;

void print_percent(int done, int total) {
    const int percent = static_cast<int>(static_cast<long long>(done) * 100 / total);
    if (percent != last_percent) {
        std::printf("%i%%\r", percent);
        std::fflush(stdout);
        last_percent = percent;
    }
}

void program_image(const ChipInfo& chip, int n) {
    std::printf("filesize: %i\n", n);
    last_percent = -1;
    const ProgramResult r = program_flash(flash_image(), chip, n, print_percent);
    if (!r.failed)
        return;
    if (r.not_ready)
        action_error("chip not ready after writing byte %i\n", r.byte);
    else
        action_error("writing byte %i not successful: wrote %X, read %X\n", r.byte, r.wrote,
                     r.read);
    action_error("programing not successful\n");
}

void verify_image(const ChipInfo& chip, int n) {
    if (verify_flash(file_image(), flash_image(), chip, n) != 0)
        action_error("flash and file not identical\n");
    else
        std::printf("flash and file are identical\n");
}

using Loader = int (*)(uint8_t*, const ChipInfo&, FILE*, const char*);

// Prints the action's header and loads `name` into `buffer`: the length,
// -1 after a load failure, -2 when the file did not open.
int load_file(const char* header, const char* name, uint8_t* buffer, const ChipInfo& chip,
              Loader load) {
    std::printf(header, name);
    FILE* file = open_reported(name, "rb");
    if (!file)
        return -2;
    const int n = load(buffer, chip, file, name);
    std::fclose(file);
    return n;
}

int program_file(const ChipInfo& chip, Loader load) {
    const int n =
        load_file("Programing %s into flash\n", options.program_file, flash_image(), chip, load);
    if (n >= 0)
        program_image(chip, n);
    return n == -2 ? 1 : 0;
}

int verify_file(const ChipInfo& chip, Loader load) {
    const int n = load_file("Verifying with %s\n", options.verify_file, file_image(), chip, load);
    if (n >= 0)
        verify_image(chip, n);
    return n == -2 ? 1 : 0;
}

} // namespace

int action_read(const ChipInfo& chip) {
    std::printf("Reading flash and writing to %s\n", options.read_file);
    FILE* file = open_reported(options.read_file, "wb");
    if (!file)
        return 1;
    read_flash(flash_image(), chip, chip.flash_size);
    const size_t size = static_cast<size_t>(chip.flash_size);
    const bool written = std::fwrite(flash_image(), 1, size, file) == size;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
        action_error("cannot write %s\n", options.read_file);
    return 0;
}

int action_erase(const ChipInfo& chip) {
    std::printf("Erasing flash\n");
    erase_chip(chip);
    return 0;
}

int action_program_binary(const ChipInfo& chip) {
    return program_file(chip, load_binary_reported);
}

int action_program_hex(const ChipInfo& chip) {
    return program_file(chip, load_hex_reported);
}

int action_verify_binary(const ChipInfo& chip) {
    return verify_file(chip, load_binary_reported);
}

int action_verify_hex(const ChipInfo& chip) {
    return verify_file(chip, load_hex_reported);
}

int action_lock(const ChipInfo& chip) {
    std::printf("programming lockbits %s%s%s\n", options.lock_bit1 ? "1 " : "",
                options.lock_bit2 ? "2 " : "", options.lock_bit3 ? "3" : "");
    const int bits = (options.lock_bit1 ? lock_bit1 : 0) | (options.lock_bit2 ? lock_bit2 : 0) |
                     (options.lock_bit3 ? lock_bit3 : 0);
    if (program_lock_bits(chip, bits) != 0)
        action_error("uC doesn't have lockbit 3\n");
    return 0;
}

void action_timing() {
    const int64_t frequency = query_counter_frequency();
    std::printf("PerFreq: %d Hz\n", static_cast<int>(static_cast<uint32_t>(frequency)));
    const int64_t diff = measure_delay_us(100, frequency);
    std::printf("Diff: %i us\n", static_cast<int>(static_cast<uint32_t>(diff)));
}
