// The run sequence, the one place a run ends, and the releases of what it took.
#include "chip/chip.h"
#include "cli/actions.h"
#include "cli/cli.h"
#include "cli/estimate.h"
#include "cli/inputs.h"
#include "cli/report.h"
#include "records/batch_log.h"
#include "cli/board_check.h"
#include "cli/port_list.h"
#include "records/records.h"
#include "records/serial.h"
#include "image/checksum.h"
#include "platform/interrupts.h"
#include "connect/connect.h"
#include "programmer/programmer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// Output lost on a full disk or a closed pipe must not pass for success.
int finish_output(int status) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "error: cannot write standard output%s%s\n", errno ? ": " : "",
                     errno ? std::strerror(errno) : "");
        status = 1;
    }
    return status;
}

// What the run has taken, released last taken first however the run ends.
// A release may turn the status into 1.
using Release = std::function<void(int& status)>;

struct Releases {
    std::vector<Release> list;
    void add(Release release) { list.push_back(std::move(release)); }
    int all(int status) {
        while (!list.empty()) {
            Release release = std::move(list.back());
            list.pop_back();
            release(status);
        }
        return status;
    }
};

// -c: the chip the user means must be the one in the socket.
int check_expected_chip(const Options& options, RunRecord& run) {
    const ChipInfo& chip = run.chip;
    if (!options.expected_chip ||
        expected_chip_matches(options.expected_chip, chip_name(chip), chip.vpp_volts))
        return 0;
    if (!chip.type) {
        // Lines that nothing drives read all 1s, or all 0s when stuck low.
        const uint8_t* read = chip.read;
        if (read[0] == read[1] && read[1] == read[2] && (read[0] == 0xFF || read[0] == 0x00)) {
            chip_error(run, "the socket is empty\n");
        } else {
            // As the signature line has it once the maker is known; the bytes
            // as read when even the maker is not.
            const uint8_t* shown = chip.signature[0] ? chip.signature : read;
            chip_error(run, "the chip is not recognised (signature %X %X %X)\n", shown[0],
                       shown[1], shown[2]);
        }
        return 1;
    }
    char held[24];
    std::snprintf(held, sizeof held, "%s%s", chip_name(chip), chip.vpp_volts == 5 ? "-5" : "");
    chip_error(run, "the socket holds an %s, not the %s named by -c\n", held,
               options.expected_chip);
    return 1;
}

// One file in two roles would be lost or read while it is written: a dump
// over the image it should program, a state file as the trace. A program
// and a verify file may be one when both read it the same way; as a binary
// and as records (HEX), one of the two reads would be wrong.
int check_file_roles(const Options& options, const Serial* serial) {
    enum Use { written, read_binary, read_records };
    struct Role {
        int at; // position on the command line
        const char* option;
        const char* name;
        Use use;
    };
    std::vector<Role> roles;
    auto add = [&](int at, const char* option, const char* name, Use use) {
        if (name)
            roles.push_back(Role{at, option, name, use});
    };
    auto read_as = [](ImageInput as) {
        return as == ImageInput::records ? read_records : read_binary;
    };
    add(options.read_at, "-r", options.read ? options.read_file : nullptr, written);
    add(options.read_hex_at, "-rh", options.read_hex_file, written);
    add(options.program_at, input_option(options.program_as, false), options.program_file,
        read_as(options.program_as));
    add(options.verify_at, input_option(options.verify_as, true), options.verify_file,
        read_as(options.verify_as));
    add(options.state_at, "-simstate", options.sim_state, written);
    add(options.trace_at, "-simtrace", options.sim_trace, written);
    add(options.port_trace_at, "-trace", options.trace, written);
    add(options.serial_at, "-serial", serial ? serial->file.c_str() : nullptr, written);
    add(options.log_at, "-log", options.log_file, written);
    std::sort(roles.begin(), roles.end(), [](const Role& a, const Role& b) { return a.at < b.at; });
    for (size_t i = 0; i < roles.size(); ++i) {
        for (size_t j = i + 1; j < roles.size(); ++j) {
            if ((roles[i].use != written && roles[i].use == roles[j].use) ||
                !same_file(roles[i].name, roles[j].name))
                continue;
            std::printf("error: %s is named by both %s and %s\n", roles[i].name, roles[i].option,
                        roles[j].option);
            return 1;
        }
    }
    return 0;
}

PortRequest port_request(const Options& options) {
    PortRequest r{};
    r.sim_type = options.sim_type;
    r.sim_state = options.sim_state;
    // A dry run writes no file, the traces included.
    r.sim_trace = options.dry_run ? nullptr : options.sim_trace;
    r.trace = options.dry_run ? nullptr : options.trace;
    r.will_change = !options.dry_run && changes_chip(options);
    r.device = options.device;
    r.inpout = options.inpout != 0;
    r.base = options.port_base;
    r.base_given = options.port_given != 0;
    r.keep_driver = options.keep_driver != 0;
    r.remove_driver = options.remove_requested != 0;
    return r;
}

// What a stop from inside a primitive says.
void print_stop(const RunStop& stop, RunRecord& run) {
    end_progress_line(run.meter);
    const Connection& connection = run.connection;
    if (stop.reason == stop_interrupted)
        print_interrupted(run);
    else if (stop.reason == stop_no_counter)
        chip_error(run, "hardware doesn't support performance counter.\n");
    else
        chip_error(run, "parallel port %s stopped answering: %s\n",
                   connection.device ? connection.device : "", std::strerror(stop.error));
}

void stop_if_interrupted_now() {
    if (os_interrupted())
        throw RunStop{stop_interrupted, 0};
}

// What a batch keeps from chip to chip: the serial number file, the log and
// the tally.
struct Batch {
    int argc;
    char** argv;
    Serial serial;
    bool numbered; // -serial
    BatchLog log;
    int chips, passed, failed;
    bool stopped; // before a chip, by a file the batch may not replace
    std::vector<NamedFile> backups; // -r and -rh as given, numbered for each chip
    std::vector<NamedFile> others;  // the run's other files, which no backup may be
};

// The files a batch's backups are numbered from, and those no backup may be.
void name_batch_files(const Options& options, Batch& batch) {
    const auto add = [](std::vector<NamedFile>& list, const char* option, const char* name) {
        if (name)
            list.push_back(NamedFile{option, name});
    };
    add(batch.backups, "-r", options.read ? options.read_file : nullptr);
    add(batch.backups, "-rh", options.read_hex_file);
    add(batch.others, input_option(options.program_as, false), options.program_file);
    add(batch.others, input_option(options.verify_as, true), options.verify_file);
    add(batch.others, "-serial", batch.numbered ? batch.serial.file.c_str() : nullptr);
    add(batch.others, "-log", options.log_file);
    add(batch.others, "-simstate", options.sim_state);
    add(batch.others, "-simtrace", options.sim_trace);
    add(batch.others, "-trace", options.trace);
}

// The start of every chip: what the last one found is forgotten, the files
// loaded for the first are kept.
void start_chip(const Options& options, RunRecord& run, int number) {
    const auto dump_name = [&](const char* file) {
        return !file ? std::string() : options.loop ? numbered_dump(file, number) : std::string(file);
    };
    run.read_file = dump_name(options.read ? options.read_file : nullptr);
    run.read_hex_file = dump_name(options.read_hex_file);
    run.chip = ChipInfo{};
    run.meter = Progress{};
    run.action_failed = false;
    run.erased = false;
    run.flash_read = false;
    run.reads_shown = false;
    run.doing = Doing::nothing;
    run.at_byte = 0;
    run.dumps[0] = run.dumps[1] = nullptr;
    run.first_error.clear();
    run.crc_known = false;
    run.estimating = false;
    run.record_failed = false;
    run.flash_written = false;
    run.serial_note.clear();
}

bool programs(const Options& options) {
    return options.program != 0;
}

void print_identity(const ChipInfo& chip) {
    std::printf("Signature Bytes: %X %X %X\n", chip.signature[0], chip.signature[1],
                chip.signature[2]);
    std::printf("Chiptype = %s, Vpp = %i Volt, flash size = %i bytes \n", chip_name(chip),
                chip.vpp_volts, chip_flash_size(chip));
}

// What became of a chip: a refusal of the files or the serial number found
// at the first chip is true of every chip, and the batch cannot go on.
enum class ChipOutcome { passed, failed, batch_refused };

// One chip, from identification to its last action.
ChipOutcome run_chip(const Options& options, RunRecord& run, Batch& batch) {
    Programmer& programmer = run.programmer;
    reset_programmer(programmer);
    ChipInfo& chip = run.chip;
    chip = identify_chip(programmer);
    print_identity(chip);
    if (!chip.type && !options.force) {
        chip_error(run, "no supported chip recognised; check that it sits the right way round, "
                        "or give -F to run the actions anyway\n");
        return ChipOutcome::failed;
    }
    if (check_expected_chip(options, run) != 0)
        return ChipOutcome::failed;
    if (options.lock && options.lock_bit3 && is_20pin(chip)) {
        chip_error(run, "uC doesn't have lockbit 3\n");
        return ChipOutcome::failed;
    }
    if (options.dry_run)
        start_estimate(run);
    const ImagesReady images =
        ready_images(options, run, batch.numbered ? &batch.serial : nullptr, batch.chips == 1);
    if (images != ImagesReady::ready)
        return images == ImagesReady::batch_refused ? ChipOutcome::batch_refused
                                                    : ChipOutcome::failed;
    // The first chip's number was taken before the port was opened.
    std::string error;
    if (batch.numbered && !options.dry_run && !batch.serial.reserved &&
        serial_reserve(batch.serial, error) != 0) {
        chip_error(run, "%s\n", error.c_str() + std::strlen("error: "));
        run.record_failed = true;
        return ChipOutcome::failed;
    }
    if (programs(options)) {
        run.crc = image_checksums(run.to_program, chip_flash_size(chip)).crc32;
        run.crc_known = true;
    }

    struct Step {
        int wanted;
        int (*action)(const Options&, RunRecord&);
    };
    const Step steps[] = {
        {options.read, action_read},
        {options.read_hex_file != nullptr, action_read_hex},
        {options.sum, action_sum},
        {options.erase, action_erase},
        {options.blank_check, action_blank_check},
        {options.program, action_program},
        {options.verify, action_verify},
        {options.lock, action_lock},
    };
    // The first action that fails ends the run: a chip that did not take
    // its image must not be locked, nor one that is not blank programmed.
    for (const Step& step : steps)
        if (step.wanted && step.action(options, run) != 0)
            return ChipOutcome::failed;
    return run.action_failed ? ChipOutcome::failed : ChipOutcome::passed;
}

// After a chip: its number is kept once a byte of it may be in the chip,
// and given back otherwise. A number that cannot be given back is skipped,
// and the result line and the log say so.
void settle_serial(RunRecord& run, Batch& batch, bool passed) {
    if (!batch.numbered || !batch.serial.reserved)
        return;
    if (passed || run.flash_written) {
        serial_use(batch.serial);
        return;
    }
    if (serial_give_back(batch.serial, run.serial_note) != 0) {
        chip_error(run, "-serial %s: %s\n", batch.serial.value.c_str(), run.serial_note.c_str());
        run.record_failed = true;
    }
}

// The chip's line in the log. A line that cannot be written is a record
// lost: the chip fails with that reason.
void log_chip(const Options& options, RunRecord& run, Batch& batch, bool passed,
              uint64_t number, const std::string& started, double seconds) {
    if (batch.log.handle < 0)
        return;
    BatchLogLine line;
    line.time = started;
    line.chip = batch.chips;
    line.chip_type = chip_name(run.chip);
    if (run.chip.type || run.chip.signature[0] || run.chip.signature[1])
        line.signature = signature_text(run.chip.signature);
    line.actions = log_actions(batch.argc, batch.argv);
    if (programs(options) && run.inputs_loaded) {
        line.program_file = options.program_file;
        line.program_crc32 = image_checksums(run.to_program, chip_flash_size(run.chip)).crc32;
    }
    if (options.verify && run.inputs_loaded) {
        line.verify_file = options.verify_file;
        line.verify_crc32 = image_checksums(run.to_verify, chip_flash_size(run.chip)).crc32;
    }
    if (batch.numbered)
        line.serial = std::to_string(number);
    line.passed = passed;
    line.error = run.first_error;
    if (!run.serial_note.empty())
        line.error += "; " + run.serial_note;
    line.seconds = seconds;
    std::string error;
    if (batch_log_append(batch.log, line, error) != 0) {
        chip_error(run, "%s\n", error.c_str() + std::strlen("error: "));
        run.record_failed = true;
    }
}

void print_result(const RunRecord& run, const Batch& batch, bool passed, uint64_t number) {
    std::printf("chip %d: %s %s", batch.chips, run.chip.type ? chip_name(run.chip) : "no chip",
                passed ? "passed" : "failed");
    if (!passed)
        std::printf(": %s", run.first_error.c_str());
    if (!run.serial_note.empty())
        std::printf("; %s", run.serial_note.c_str());
    else if (batch.numbered)
        std::printf("; serial %llu", static_cast<unsigned long long>(number));
    if (run.crc_known)
        std::printf("; CRC-32 %08X", static_cast<unsigned>(run.crc));
    std::printf("\n");
}

// Between chips: true for the next one, false when the user is done (q, the
// end of input, or Ctrl-C while waiting).
bool next_chip_wanted(Programmer& programmer) {
    // Only an empty line brings the next chip under power: a word typed by
    // mistake asks again rather than start a chip the user did not mean.
    for (;;) {
        std::printf("Insert the next chip and press Enter (q and Enter to stop)\n");
        std::fflush(stdout);
        std::string line;
        bool got = false;
        char part[256];
        while (std::fgets(part, sizeof part, stdin)) {
            got = true;
            line += part;
            if (!line.empty() && line.back() == '\n')
                break;
        }
        if (os_interrupted()) {
            // The board is off already; Ctrl-C here only ends the batch.
            programmer.stopping = 1;
            return false;
        }
        if (!got)
            return false;
        const size_t first = line.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            return true;
        const std::string word = line.substr(first, line.find_last_not_of(" \t\r\n") + 1 - first);
        if (word == "q" || word == "Q")
            return false;
    }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    if (start == std::chrono::steady_clock::time_point{})
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The run after the command line: the port, the board, then chip after chip.
// What the run keeps besides the chip: the serial number file and its first
// number, the checks on the files a batch numbers, the log. 0, or 1 after
// the message.
int open_records(const Options& options, Releases& releases, Batch& batch) {
    std::string error;
    if (options.serial) {
        if (serial_open(options.serial, programs(options), batch.serial, error) != 0) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        batch.numbered = true;
        releases.add([&batch](int&) { serial_close(batch.serial); });
    }
    if (check_file_roles(options, batch.numbered ? &batch.serial : nullptr) != 0)
        return 1;
    if (options.loop) {
        name_batch_files(options, batch);
        for (const NamedFile& base : batch.backups)
            if (check_backup_base(base, error) != 0) {
                std::printf("%s\n", error.c_str());
                return 1;
            }
        if (check_backups(batch.backups, 1, batch.others, error) != 0) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
    }
    // A dry run writes no file, the log included.
    if (options.log_file && !options.dry_run) {
        if (batch_log_open(options.log_file, batch.log, error) != 0) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        releases.add([&batch](int&) { batch_log_close(batch.log); });
    }
    // The first chip's number is taken before the board is touched; a run
    // that ends before a byte of it reached a chip gives it back.
    if (batch.numbered && !options.dry_run) {
        if (serial_reserve(batch.serial, error) != 0) {
            std::printf("%s\n", error.c_str());
            return 1;
        }
        releases.add([&batch](int& status) {
            std::string note;
            if (serial_give_back(batch.serial, note) != 0) {
                std::printf("error: -serial %s: %s\n", batch.serial.value.c_str(), note.c_str());
                status = 1;
            }
        });
    }
    return 0;
}

// What follows a chip: the next one, the batch's tally, or the end of the
// run with its status.
enum class AfterChip { next_chip, tally, run_ends };
struct ChipEnd {
    AfterChip next;
    int status; // the run's, when it ends
};

// A batch's chip after its run, the board off: the chip out of the socket,
// its log line and result line, and whether the batch asks for another (not
// after the `last`).
ChipEnd end_batch_chip(const Options& options, RunRecord& run, Batch& batch, int status,
                       uint64_t number, const std::string& started, double seconds, bool last) {
    std::string out_error;
    if (port_chip_out(run.connection, out_error) != 0) {
        std::printf("error: %s\n", out_error.c_str());
        if (run.first_error.empty())
            run.first_error = out_error;
        run.record_failed = true;
    }
    log_chip(options, run, batch, status == 0 && !run.record_failed, number, started, seconds);
    // A chip whose record was not kept fails, good as it may be, and the
    // batch asks for no other.
    const bool passed = status == 0 && !run.record_failed;
    passed ? ++batch.passed : ++batch.failed;
    print_result(run, batch, passed, number);
    if (last || run.record_failed || !next_chip_wanted(run.programmer))
        return {AfterChip::tally, 0};
    return {AfterChip::next_chip, 0};
}

// One chip, from finding the board to its result line and log line.
ChipEnd one_chip(const Options& options, const PortRequest& request, RunRecord& run,
                 Releases& releases, Batch& batch) {
    Programmer& programmer = run.programmer;
    ++batch.chips;
    start_chip(options, run, batch.chips);
    // Only the log needs the clock: a run reads none it does not need.
    const bool logged = batch.log.handle >= 0;
    const std::string started = logged ? iso8601_now() : std::string();
    const auto start =
        logged ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    std::string in_error;
    if (batch.chips > 1 && port_chip_in(run.connection, in_error) != 0) {
        std::printf("error: %s\n", in_error.c_str());
        return {AfterChip::run_ends, 1};
    }
    if (detect_programmer(programmer) != 0) {
        std::printf("error: FP51 hardware not found\n");
        std::fputs(port_hint(request, run.connection).c_str(), stdout);
        return {AfterChip::run_ends, 1};
    }
    if (batch.chips == 1) {
        // From here every end of the run leaves the board switched off.
        // A port that stopped answering is touched no more.
        releases.add([&run](int&) {
            if (!run.programmer.stopping && !run.port_lost)
                switch_off_programmer(run.programmer);
        });
    }
    const uint64_t number = batch.serial.next;
    bool ended = false; // by a fault of the board or the port, or an interruption
    ChipOutcome outcome;
    try {
        outcome = run_chip(options, run, batch);
    } catch (const RunStop& stop) {
        print_stop(stop, run);
        run.port_lost = stop.reason == stop_port_failed;
        outcome = ChipOutcome::failed;
        ended = true;
    }
    // Refused at the first chip, the batch has not begun; at a later one,
    // that chip fails and the batch ends with its tally.
    const bool refused = outcome == ChipOutcome::batch_refused;
    if (refused && batch.chips == 1)
        return {AfterChip::run_ends, 1};
    const int status = outcome == ChipOutcome::passed ? 0 : 1;
    settle_serial(run, batch, status == 0);
    if (status == 0 && options.dry_run)
        print_estimate(run);
    if (!options.loop) {
        log_chip(options, run, batch, status == 0 && !run.record_failed, number, started,
                 seconds_since(start));
        return {AfterChip::run_ends, status != 0 || run.record_failed ? 1 : 0};
    }
    // Safe to lift the chip before anything else is said.
    if (!ended)
        switch_off_programmer(programmer);
    return end_batch_chip(options, run, batch, status, number, started, seconds_since(start),
                          ended || refused);
}

int run_actions(const Options& options, RunRecord& run, Releases& releases, Batch& batch) {
    if (open_records(options, releases, batch) != 0)
        return 1;

    const PortRequest request = port_request(options);
    const PortUse use = options.remove_requested ? PortUse::none
                        : options.timing         ? PortUse::counter
                                                 : PortUse::registers;
    releases.add([&run](int& status) {
        std::string message;
        status = port_close(run.connection, status, message);
        std::fputs(message.c_str(), stdout);
    });
    if (options.board_check)
        return run_board_check(request, run);
    // Starting a driver or loading a state file takes a while.
    std::string message;
    const int opened = port_open(request, use, run.connection, message);
    std::fputs(message.c_str(), stdout);
    stop_if_interrupted_now();
    if (opened != 0)
        return 1;
    if (use == PortUse::none)
        return 0;

    run.programmer = programmer_on(run.connection.port, os_interrupt_flag());
    if (options.timing) {
        action_timing(run.programmer);
        return 0;
    }

    std::string error;
    for (;;) {
        if (batch.chips > 0 && options.loop &&
            check_backups(batch.backups, batch.chips + 1, batch.others, error) != 0) {
            std::printf("%s\n", error.c_str());
            batch.stopped = true;
            break;
        }
        const ChipEnd end = one_chip(options, request, run, releases, batch);
        if (end.next == AfterChip::run_ends)
            return end.status;
        if (end.next == AfterChip::tally)
            break;
    }
    std::printf("%d chips: %d passed, %d failed\n", batch.chips, batch.passed, batch.failed);
    return batch.failed == 0 && batch.chips > 0 && !batch.stopped ? 0 : 1;
}

} // namespace

int tarnel_main(int argc, char** argv) {
    // From the start, Ctrl-C ends the run at the next check with every release
    // done, and once the board is found, with the board reset.
    os_watch_interrupts();
    Options options;
    const ParseResult parsed = parse_options(argc, argv, options);
    if (parsed != ParseResult::run) {
        print_usage();
        return finish_output(parsed == ParseResult::help ? 0 : 1);
    }
    if (options.show_version) {
        print_version();
        return finish_output(0);
    }
    if (options.list_ports) {
        // Tests hand the listing a tree laid out as a machine's; nothing else reads it.
        const char* root = std::getenv("TARNEL_ROOT");
        return finish_output(print_port_list(root && *root ? root : "/"));
    }

    // Large (the chip's bytes and two images): on the heap, one per run.
    auto run = std::make_unique<RunRecord>();
    Batch batch{};
    batch.argc = argc;
    batch.argv = argv;
    Releases releases;
    int status = 1;
    try {
        status = run_actions(options, *run, releases, batch);
    } catch (const RunStop& stop) {
        print_stop(stop, *run);
        run->port_lost = stop.reason == stop_port_failed;
        status = 1;
    }
    try {
        status = releases.all(status);
    } catch (const RunStop& stop) {
        // The port failed while the board was being switched off.
        print_stop(stop, *run);
        run->port_lost = true;
        status = releases.all(1);
    }
    return finish_output(status);
}
