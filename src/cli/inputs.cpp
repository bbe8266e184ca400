// The files the actions read and the images the chip gets from them.
#include "cli/inputs.h"

#include "cli/options.h"
#include "cli/report.h"
#include "image/formats.h"
#include "image/image.h"
#include "image/sniff.h"
#include "platform/files.h"
#include "records/serial.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

const char program_header[] = "Programing %s into flash\n";
const char verify_header[] = "Verifying with %s\n";

namespace {

// Whether the file holds more than blank lines: only then can a HEX
// loader's complaint come from a file of another kind.
bool holds_text(FILE* file) {
    std::rewind(file);
    for (int c; (c = std::getc(file)) != EOF;)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)
            return true;
    return false;
}

struct Input {
    const char* header; // the action's first line, with %s for the file
    const char* name;
    ImageInput as;
};

// Opens a file the run reads; null with the error line of why it cannot
// serve.
FILE* open_input(const Input& in, std::string& why) {
    OsError error{};
    uint64_t size = 0;
    int kind = os_file_missing;
    const int err = os_file_kind(in.name, &kind, &size, error);
    if (err == 0 && kind == os_file_other) {
        why = std::string(in.name) + " is not a regular file";
        return nullptr;
    }
    errno = 0;
    FILE* file = err == 0 && kind == os_file_regular ? std::fopen(in.name, "rb") : nullptr;
    if (!file) {
        if (err == 0 && kind == os_file_missing)
            os_fail_errno(error, ENOENT);
        else if (err == 0)
            os_fail_errno(error, errno ? errno : EIO);
        why = std::string("cannot open ") + in.name + ": " + error.reason;
    }
    return file;
}

// Why -p and -v do not take a file of this kind as binary, after its name;
// null for a binary file.
const char* not_binary(FileKind kind) {
    switch (kind) {
    case FileKind::intel_hex:
        return "is an Intel HEX file; use -ph or -vh for it, or -F to take it as binary";
    case FileKind::motorola_srecord:
        return "is a Motorola S-record file; use -ph or -vh for it, or -F to take it as binary";
    case FileKind::elf:
        return "is an ELF file; convert it to binary or Intel HEX first (objcopy -O ihex)";
    case FileKind::text:
        return "is a text file, not a binary image";
    case FileKind::binary:
        break;
    }
    return nullptr;
}

// What -ph or -vh says of a file that did not load and is of no format of
// text records.
void hint_no_records(const Input& in, FileKind kind, bool text) {
    if (kind == FileKind::elf)
        std::printf("hint: %s is an ELF file; convert it to Intel HEX first (objcopy -O ihex)\n",
                    in.name);
    else if (text)
        std::printf("hint: %s starts as neither an Intel HEX nor a Motorola S-record file; %s "
                    "takes a binary file\n",
                    in.name, input_option(ImageInput::binary, in.header == verify_header));
}

// Loads one input into `image` for its action; 0, or 1 after printing what
// the action prints for it.
int load_input(const Options& options, const Input& in, FileImage& image, RunRecord& run) {
    std::string why;
    FILE* file = open_input(in, why);
    if (!file) {
        std::printf(in.header, in.name);
        chip_error(run, "%s\n", why.c_str());
        return 1;
    }
    // A HEX file cut short or with one bad line is still text: taken as
    // binary it would put ASCII into the chip, so it goes before the size.
    const FileKind kind = sniff_file(file);
    const bool records = in.as == ImageInput::records;
    if (!records && !options.force && kind != FileKind::binary) {
        std::fclose(file);
        std::printf(in.header, in.name);
        chip_error(run, "%s %s\n", in.name, not_binary(kind));
        return 1;
    }
    // -ph and -vh take the format the first record shows; a file of none
    // is refused in Intel HEX's words, which name its first fault.
    const ImageFormat* format = image_format_of(records ? kind : FileKind::binary);
    const bool neither = records && !(format && format->records);
    if (neither)
        format = image_format_of(FileKind::intel_hex);
    const bool text = neither && holds_text(file);
    std::rewind(file);
    const ChipInfo& chip = run.chip;
    const unsigned max = static_cast<unsigned>(chip_flash_size(chip));
    LoadError error;
    const LoadStatus status = format->load(image, max, file, error);
    std::fclose(file);
    if (status == LoadStatus::interrupted) {
        // As a primitive stops: the board reset, and no second stop at the
        // switch-off.
        stop_if_interrupted(run.programmer);
        throw RunStop{stop_interrupted, 0};
    }
    if (status == LoadStatus::ok)
        return 0;
    const std::string reason =
        describe_load_error(status, error, in.name, chip_name(chip), chip_flash_size(chip));
    std::printf(in.header, in.name);
    if (status == LoadStatus::read_failed) {
        chip_error(run, "cannot read %s\n", in.name);
    } else if (status == LoadStatus::too_big) {
        chip_error(run, "%s\n", reason.c_str());
    } else {
        std::printf("%s\n", reason.c_str());
        chip_error(run, "cannot load %s (line %d)\n", in.name, error.line);
        if (neither)
            hint_no_records(in, kind, text);
    }
    return 1;
}

int load_inputs(const Options& options, RunRecord& run) {
    if (options.program &&
        load_input(options, Input{program_header, options.program_file, options.program_as},
                   run.to_program, run) != 0)
        return 1;
    if (options.verify &&
        load_input(options, Input{verify_header, options.verify_file, options.verify_as},
                   run.to_verify, run) != 0)
        return 1;
    run.inputs_loaded = true;
    return 0;
}

// The files a batch loaded for its first chip, against the chip now in the
// socket, which may be a smaller one.
int check_inputs_fit(const Options& options, RunRecord& run) {
    const struct {
        bool wanted;
        const char* header;
        const char* name;
        const FileImage& image;
    } inputs[] = {
        {options.program != 0, program_header, options.program_file, run.to_program},
        {options.verify != 0, verify_header, options.verify_file, run.to_verify},
    };
    for (const auto& in : inputs) {
        if (!in.wanted || in.image.length <= chip_flash_size(run.chip))
            continue;
        std::printf(in.header, in.name);
        chip_error(run, "%s does not fit the %s: it reaches 0x%04X, the flash ends at 0x%04X\n",
                   in.name, chip_name(run.chip), in.image.length - 1,
                   chip_flash_size(run.chip) - 1);
        return 1;
    }
    return 0;
}

// The chip's serial number into the images it is programmed and verified
// from. A file just loaded that leaves it no room refuses the batch, as does
// a number that cannot go in at the batch's first chip.
ImagesReady number_images(const Options& options, RunRecord& run, const Serial& serial,
                          bool loaded_now, bool first_chip) {
    std::string error;
    if (loaded_now && serial_check_file(serial, run.to_program, options.program_file, error) != 0) {
        chip_error(run, "%s\n", error.c_str() + std::strlen("error: "));
        return ImagesReady::batch_refused;
    }
    if (serial_check_chip(serial, chip_flash_size(run.chip), chip_name(run.chip), error) == 0 &&
        serial_place(serial, run.to_program, error) == 0 &&
        (!options.verify || serial_place(serial, run.to_verify, error) == 0))
        return ImagesReady::ready;
    chip_error(run, "%s\n", error.c_str() + std::strlen("error: "));
    return first_chip ? ImagesReady::batch_refused : ImagesReady::chip_refused;
}

} // namespace

ImagesReady ready_images(const Options& options, RunRecord& run, const Serial* serial,
                         bool first_chip) {
    const bool load = !run.inputs_loaded;
    if (load ? load_inputs(options, run) != 0 : check_inputs_fit(options, run) != 0)
        return load ? ImagesReady::batch_refused : ImagesReady::chip_refused;
    return serial ? number_images(options, run, *serial, load, first_chip) : ImagesReady::ready;
}
