// The actions the run sequence dispatches: messages, files and the chip
// operation each one calls.
#include "cli/actions.h"

#include "chip/chip.h"
#include "chip/zero_read.h"
#include "cli/estimate.h"
#include "cli/inputs.h"
#include "cli/options.h"
#include "cli/report.h"
#include "image/checksum.h"
#include "image/formats.h"
#include "platform/files.h"
#include "programmer/programmer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const char read_header[] = "Reading flash and writing to %s\n";

bool all_zero(const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return n > 0;
}

const char locked_note[] =
    "note: every byte read 00; lock bit 2 or 3 may be set, which only an erase clears\n";
const char locked_error[] = "every byte read 00, as a chip whose lock bits forbid reading does";

// A lock bit 2 or 3 makes the chip read 00 wherever it is read; a short
// read of zeros is as likely real code.
void note_if_all_zero(const uint8_t* bytes, int n) {
    if (n >= 16 && all_zero(bytes, n))
        std::printf("%s", locked_note);
}

// Writes a dump whole or not at all, in a batch only under a new name; 0,
// or 1 after saying why not. A dump not written is a record lost: the
// chip's reason says so.
int write_dump(RunRecord& run, const char* name, const void* data, size_t size, bool new_name) {
    OsError error{};
    const int err = new_name ? os_create_file(name, data, size, error)
                             : os_replace_file(name, data, size, error);
    const char* reason = error.reason;
    if (err == 0)
        return 0;
    // Ctrl-C while a pipe waited for its reader: the run was stopped, the
    // file is not at fault.
    stop_if_interrupted(run.programmer);
    if (err == EINTR)
        throw RunStop{stop_interrupted, 0};
    // A file that could not even be made, or one whose bytes did not all go in.
    const bool written = err == ENOSPC || err == EIO || err == EFBIG
#ifdef EDQUOT
                         || err == EDQUOT
#endif
        ;
    end_progress_line(run.meter);
    if (new_name && err == EEXIST)
        std::printf("error: %s exists; a batch never replaces a backup (move the earlier "
                    "batch's files away)\n",
                    name);
    else
        std::printf("error: cannot %s %s: %s\n", written ? "write" : "open", name, reason);
    if (run.first_error.empty())
        run.first_error = std::string("cannot write ") + name + ": " + reason;
    run.record_failed = true;
    return 1;
}

// Whether the bytes just read, where `read` marks as bytes_to_read does
// (all n when null), are 00 as a chip whose lock bits forbid reading gives
// them, on a chip this run has not seen otherwise. A read of a file with
// gaps took one unnamed byte already, which decides with the others; a
// read from 0 that stops short of the flash's end reads the byte after it
// alone: a chip that reads 00 there too is taken as reading 00 everywhere.
bool reads_as_locked(RunRecord& run, const uint8_t* bytes, const uint8_t* read, int n) {
    if (run.reads_shown)
        return false;
    const ChipInfo& chip = run.chip;
    const ZeroRead judged = judge_zero_read(bytes, read, n, chip_flash_size(chip));
    if (judged.all_zero && judged.probe >= 0) {
        std::vector<uint8_t> only(static_cast<size_t>(judged.probe) + 1);
        std::vector<uint8_t> probe(only.size());
        only.back() = 1;
        read_flash(run.programmer, probe.data(), chip, judged.probe + 1, {}, only.data());
        add_to_estimate(run, [&](Programmer& p) {
            read_flash(p, run.estimate_bytes, chip, judged.probe + 1, {}, only.data());
        });
        if (probe.back() != 0)
            run.reads_shown = true;
        return !run.reads_shown;
    }
    if (judged.other)
        run.reads_shown = true;
    return judged.all_zero;
}

// Reads the whole flash into run.chip_bytes, with its progress.
void read_whole_flash(RunRecord& run, Doing doing, const char* verb, const char* finished) {
    const ChipInfo& chip = run.chip;
    run.doing = doing;
    start_progress(run.meter, verb, finished, false);
    read_flash(run.programmer, run.chip_bytes, chip, chip_flash_size(chip), progress_of(run.meter));
    add_to_estimate(run, [&](Programmer& p) {
        read_flash(p, run.estimate_bytes, chip, chip_flash_size(chip));
    });
    finish_progress(run.meter, chip_flash_size(chip));
    run.flash_read = true;
    if (!all_zero(run.chip_bytes, chip_flash_size(chip)))
        run.reads_shown = true;
    run.doing = Doing::nothing;
}

// Reads the bytes bytes_to_read marks for a file into run.chip_bytes, with
// its progress.
void read_for_file(RunRecord& run, const uint8_t* which, int end, Doing doing) {
    const ChipInfo& chip = run.chip;
    run.doing = doing;
    start_progress(run.meter, "reading", "read", false);
    read_flash(run.programmer, run.chip_bytes, chip, end, progress_of(run.meter), which);
    add_to_estimate(run, [&](Programmer& p) {
        read_flash(p, run.estimate_bytes, chip, end, {}, which);
    });
    finish_progress(run.meter, end);
    run.doing = Doing::nothing;
}

// The first read of -r and -rh, shared by both. A read-protected chip reads
// all 00: such a dump would replace a good backup with nothing, and the
// erase after it would leave no copy at all.
int read_for_dumps(const Options& options, RunRecord& run) {
    if (run.flash_read)
        return 0;
    run.dumps[0] = options.read ? run.read_file.c_str() : run.read_hex_file.c_str();
    run.dumps[1] = options.read && options.read_hex_file ? run.read_hex_file.c_str() : nullptr;
    read_whole_flash(run, Doing::reading, "reading", "read");
    const int n = chip_flash_size(run.chip);
    if (!all_zero(run.chip_bytes, n) || options.force)
        return 0;
    std::string files = run.dumps[0];
    if (run.dumps[1])
        files += std::string(" and ") + run.dumps[1];
    action_error(run,
                 "%s: %s not written%s\n", locked_error, files.c_str(),
                 changes_chip(options) ? "; nothing was erased or programmed" : "");
    return 1;
}

// One dump, after the read both dump actions share.
int dump(const Options& options, RunRecord& run, const char* file, bool hex) {
    if (!options.dry_run)
        std::printf(read_header, file);
    if (read_for_dumps(options, run) != 0)
        return 1;
    if (options.dry_run) {
        std::printf("would read the flash into %s\n", file);
        return 0;
    }
    const int n = chip_flash_size(run.chip);
    const uint8_t* chip_bytes = run.chip_bytes;
    const ImageFormat* format = image_format_of(hex ? FileKind::intel_hex : FileKind::binary);
    const std::string text = format->write(chip_bytes, n);
    const int failed = write_dump(run, file, text.data(), text.size(), options.loop != 0);
    if (failed)
        run.action_failed = true;
    else
        note_if_all_zero(chip_bytes, n);
    return failed;
}

// The bytes a program action writes and checks, from what the chip holds
// now when it was not erased; 0, or the count of bytes that need an erase.
struct Plan {
    uint8_t step[file_image_size];
    int writes;     // write cycles
    int skipped;    // named bytes not written: FF after an erase, or already held
    int need_erase; // named bytes with a 1 where the chip holds a 0
    int first;      // the first of them
};

void make_plan(const FileImage& file, const uint8_t* held, Plan& plan) {
    plan.writes = plan.skipped = plan.need_erase = 0;
    plan.first = -1;
    for (int i = 0; i < file.length; ++i) {
        const uint8_t wanted = file.bytes[i];
        uint8_t step = 0;
        if (!file.named[i]) {
            step = 0;
        } else if (!held) {
            step = wanted == 0xFF ? plan_check : plan_write | plan_check;
        } else if ((held[i] & wanted) != wanted) {
            if (plan.need_erase++ == 0)
                plan.first = i;
        } else {
            // A byte already held was read just now: it is not read again.
            step = held[i] == wanted ? 0 : plan_write | plan_check;
        }
        plan.step[i] = step;
        if (step & plan_write)
            ++plan.writes;
        else if (file.named[i])
            ++plan.skipped;
    }
}

} // namespace

int action_read(const Options& options, RunRecord& run) {
    return dump(options, run, run.read_file.c_str(), false);
}

int action_read_hex(const Options& options, RunRecord& run) {
    return dump(options, run, run.read_hex_file.c_str(), true);
}

int action_sum(const Options& options, RunRecord& run) {
    if (!run.flash_read)
        read_whole_flash(run, Doing::summing, "reading", "read");
    const int size = chip_flash_size(run.chip);
    const Checksums flash = checksums_of(run.chip_bytes, size);
    std::printf("%s\n", checksum_line("flash", flash).c_str());
    if (reads_as_locked(run, run.chip_bytes, nullptr, size))
        std::printf("%s", locked_note);
    // A chip that gets an image is known by the image's figure instead.
    if (!run.crc_known) {
        run.crc = flash.crc32;
        run.crc_known = true;
    }
    const bool program = options.program != 0;
    const bool verify = options.verify != 0;
    // The figures a chip programmed from the file shows, serial number and all.
    if (program)
        std::printf("%s\n",
                    checksum_line(options.program_file, image_checksums(run.to_program, size))
                        .c_str());
    if (verify && !(program && std::strcmp(options.program_file, options.verify_file) == 0))
        std::printf("%s\n",
                    checksum_line(options.verify_file, image_checksums(run.to_verify, size))
                        .c_str());
    return 0;
}

int action_erase(const Options& options, RunRecord& run) {
    run.erased = true;
    run.reads_shown = true; // the lock bits go with the code
    if (options.dry_run) {
        std::printf("would erase the flash\n");
        add_to_estimate(run, [&](Programmer& p) { erase_chip(p, run.chip); });
        return 0;
    }
    std::printf("Erasing flash\n");
    run.doing = Doing::erasing;
    erase_chip(run.programmer, run.chip);
    run.doing = Doing::nothing;
    run.flash_read = false;
    return 0;
}

int action_blank_check(const Options& options, RunRecord& run) {
    if (options.dry_run && run.erased) {
        std::printf("would check that the flash is blank\n");
        add_to_estimate(run, [&](Programmer& p) {
            read_flash(p, run.estimate_bytes, run.chip, chip_flash_size(run.chip));
        });
        return 0;
    }
    std::printf("Checking that the flash is blank\n");
    read_whole_flash(run, Doing::checking_blank, "checking", "checked");
    const int n = chip_flash_size(run.chip);
    const uint8_t* chip_bytes = run.chip_bytes;
    int not_blank = 0;
    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (chip_bytes[i] != 0xFF) {
            ++not_blank;
            if (first < 0)
                first = i;
        }
    }
    if (not_blank) {
        action_error(run, "flash is not blank: %d bytes are not FF, the first at 0x%04X\n",
                     not_blank, first);
        return 1;
    }
    std::printf("flash is blank\n");
    return 0;
}

namespace {

// What a program action will write, from what the chip holds now when this
// run did not erase it: over old contents a write can only clear bits, so
// what the file names is read first, and nothing is written unless every
// byte can take what it wants. 0, or 1 after the refusal.
int plan_program(const Options& options, RunRecord& run, Plan& plan) {
    const FileImage& file = run.to_program;
    const auto refuse_header = [&] {
        if (options.dry_run) {
            std::printf(program_header, options.program_file);
            std::printf("filesize: %i\n", file.length);
        }
    };
    if (run.erased) {
        make_plan(file, nullptr, plan);
    } else {
        uint8_t which[file_image_size] = {};
        int end = bytes_to_read(file.named, file.length, chip_flash_size(run.chip), which);
        const uint8_t* read = which;
        if (run.flash_read) {
            read = nullptr; // the whole flash, read by this run already
            end = chip_flash_size(run.chip);
        } else {
            read_for_file(run, which, end, Doing::checking_old);
        }
        // Zeros from a read-protected chip would pass for cells a file of
        // zeros needs no write for, and refuse every 1 as needing an erase.
        if (reads_as_locked(run, run.chip_bytes, read, end)) {
            if (!options.force) {
                refuse_header();
                action_error(run,
                             "%s: cannot tell what it holds; add -e to erase it first; nothing "
                             "was written\n",
                             locked_error);
                return 1;
            }
            std::printf("%s", locked_note);
        }
        make_plan(file, run.chip_bytes, plan);
    }
    if (plan.need_erase) {
        refuse_header();
        const int at = plan.first;
        action_error(run,
                     "0x%04X holds %02X where %s needs %02X: %d bytes need an erase (add -e); "
                     "nothing was written\n",
                     at, run.chip_bytes[at], options.program_file, file.bytes[at],
                     plan.need_erase);
        return 1;
    }
    return 0;
}

// Writes the planned bytes with their progress; 0, or 1 after saying which
// byte failed and how.
int write_planned(RunRecord& run, const Plan& plan) {
    const FileImage& file = run.to_program;
    const int n = file.length;
    run.doing = Doing::programming;
    run.flash_written = true;
    run.at_byte = 0;
    start_progress(run.meter, "programming", "programmed", true);
    Progress& meter = run.meter;
    const ProgramResult r = program_flash(
        run.programmer, file.bytes, run.chip, n,
        [&run, &meter](int done, int total) {
            run.at_byte = done;
            show_progress(meter, done, total);
        },
        plan.step);
    run.doing = Doing::nothing;
    run.flash_read = false;
    if (!r.failed) {
        finish_progress(run.meter, n);
        return 0;
    }
    end_progress_line(run.meter);
    if (r.not_ready)
        action_error(run, "chip not ready after writing byte %i\n", r.byte);
    else
        action_error(run, "writing byte %i not successful: wrote %X, read %X\n", r.byte, r.wrote,
                     r.read);
    // Ones where the cell holds zeros: no write can bring them back, but an
    // erase; after this run's erase, the cell is at fault.
    if (!r.not_ready && !run.erased && (r.wrote & ~r.read) != 0)
        std::printf("hint: flash bits can only be cleared; erase the chip first (-e)\n");
    action_error(run, "programing not successful\n");
    return 1;
}

} // namespace

int action_program(const Options& options, RunRecord& run) {
    if (!options.dry_run) {
        std::printf(program_header, options.program_file);
        std::printf("filesize: %i\n", run.to_program.length);
    }
    auto plan = std::make_unique<Plan>();
    if (plan_program(options, run, *plan) != 0)
        return 1;
    if (!options.dry_run)
        return write_planned(run, *plan);
    std::printf("would program %d bytes of %s (%d skipped: 0xFF or already held)\n",
                plan->writes, options.program_file, plan->skipped);
    const int n = run.to_program.length;
    add_to_estimate(run, [&](Programmer& p) {
        program_flash(p, run.estimate_bytes, run.chip, n, {}, plan->step);
    });
    return 0;
}

int action_verify(const Options& options, RunRecord& run) {
    const FileImage& file = run.to_verify;
    // A sparse file's bytes and one more; a binary file's as they come.
    uint8_t which[file_image_size] = {};
    const int end = bytes_to_read(file.named, file.length, chip_flash_size(run.chip), which);
    if (options.dry_run) {
        std::printf("would verify against %s\n", options.verify_file);
        add_to_estimate(run, [&](Programmer& p) {
            read_flash(p, run.estimate_bytes, run.chip, end, {}, which);
        });
        return 0;
    }
    std::printf(verify_header, options.verify_file);
    const int n = file.length;
    run.doing = Doing::verifying;
    start_progress(run.meter, "verifying", "verified", false);
    // A file longer than the flash matches nothing, and reads nothing.
    const VerifyResult r =
        verify_flash(run.programmer, file.bytes, run.chip_bytes, run.chip,
                     std::max(end, file.length), progress_of(run.meter), file.named, which);
    finish_progress(run.meter, n);
    if (r.too_long) {
        run.doing = Doing::nothing;
        action_error(run, "flash and file not identical\n");
        return 1;
    }
    // A read-protected chip would match a file of zeros, and give every
    // other file the same differences.
    const bool locked = reads_as_locked(run, run.chip_bytes, which, end);
    run.doing = Doing::nothing;
    if (locked && !options.force) {
        action_error(run, "%s: cannot verify against %s\n", locked_error, options.verify_file);
        return 1;
    }
    if (r.differences == 0) {
        std::printf("flash and file are identical\n");
    } else {
        std::printf("first difference at 0x%04X: flash %02X, file %02X; %d bytes differ\n", r.first,
                    r.flash, r.file, r.differences);
        action_error(run, "flash and file not identical\n");
    }
    if (locked)
        std::printf("%s", locked_note);
    return r.differences ? 1 : 0;
}

int action_lock(const Options& options, RunRecord& run) {
    const int bits = (options.lock_bit1 ? lock_bit1 : 0) | (options.lock_bit2 ? lock_bit2 : 0) |
                     (options.lock_bit3 ? lock_bit3 : 0);
    if (options.dry_run) {
        std::string digits;
        for (const auto& [on, digit] : {std::pair{options.lock_bit1, "1"},
                                        std::pair{options.lock_bit2, "2"},
                                        std::pair{options.lock_bit3, "3"}})
            if (on)
                digits += digits.empty() ? digit : std::string(" ") + digit;
        std::printf("would program lock bits %s\n", digits.c_str());
        add_to_estimate(run, [&](Programmer& p) { program_lock_bits(p, run.chip, bits); });
        return 0;
    }
    std::printf("programming lockbits %s%s%s\n", options.lock_bit1 ? "1 " : "",
                options.lock_bit2 ? "2 " : "", options.lock_bit3 ? "3" : "");
    run.doing = Doing::locking;
    const int missing = program_lock_bits(run.programmer, run.chip, bits);
    run.doing = Doing::nothing;
    if (missing != 0) {
        action_error(run, "uC doesn't have lockbit 3\n");
        return 1;
    }
    return 0;
}

void action_timing(Programmer& programmer) {
    const int64_t frequency = query_counter_frequency(programmer);
    std::printf("PerFreq: %d Hz\n", static_cast<int>(static_cast<uint32_t>(frequency)));
    const int64_t diff = measure_delay_us(programmer, 100, frequency);
    std::printf("Diff: %i us\n", static_cast<int>(static_cast<uint32_t>(diff)));
}
