// The records a run keeps besides the chip: the serial number file, the log,
// the state file and the backups. One that cannot be written ends the run
// with status 1, in a batch after that chip's result line, which says failed
// and why; a serial number is never given twice; a backup replaces nothing.
// Root writes anything, so the runs drop to an unprivileged user where the
// test runs as root, and a full disk is a small tmpfs of the test's own.
#include "access_signal.h"
#include "image/checksum.h"
#include "scratch_test.h"
#include "session.h"
#include "sim_output.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char prompt[] = "Insert the next chip and press Enter (q and Enter to stop)\n";

// A 20-pin and a 40-pin chip, each at 12 V and as a -5 variant.
const RunChip chips[] = {
    {"AT89C2051", "1E 21 FF", "AT89C2051", 12, 2048},
    {"AT89C4051-5", "1E 41 5", "AT89C4051", 5, 4096},
    {"AT89C52", "1E 52 FF", "AT89C52", 12, 8192},
    {"AT89C51-5", "1E 51 5", "AT89C51", 5, 4096},
};

class Records : public ScratchTest {
  protected:
    const std::string fw = random_bytes(100, 3);
    bool mounted = false;

    void SetUp() override {
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
        // A copy the unprivileged user can reach, wherever the build lies.
        fs::copy_file(TARNEL_EXE, path("tarnel"));
        ASSERT_EQ(chmod(path("tarnel").c_str(), 0755), 0);
        shared("fw.bin", fw);
    }
    void TearDown() override {
        if (mounted)
            umount2(path("full").c_str(), MNT_DETACH);
        ScratchTest::TearDown();
    }
    // A file the unprivileged user may write.
    void shared(const std::string& name, const std::string& bytes) const {
        write_file(path(name), bytes);
        ASSERT_EQ(chmod(path(name).c_str(), 0666), 0);
    }
    // A folder `full` on a file system of its own, to be filled up.
    bool mount_small_disk() {
        if (geteuid() != 0)
            return false;
        fs::create_directory(path("full"));
        mounted = mount("tmpfs", path("full").c_str(), "tmpfs", 0, "size=256k,mode=0777") == 0;
        return mounted;
    }
    // Writes until the disk takes no more.
    void fill_disk() const {
        const int fd = open(path("full/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }
    static void drop_root() {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
    }
    RunResult run_as_user(const std::vector<std::string>& args, const char* input = nullptr) const {
        TarnelRun call;
        call.args = args;
        call.dir = dir;
        call.program = path("tarnel");
        call.setup = drop_root;
        call.input = input;
        return run_tarnel(call);
    }
    // The image with serial number `n` at 0x7FE, most significant byte first.
    std::string image(const RunChip& chip, unsigned n) const {
        std::string bytes(static_cast<size_t>(chip.size), '\xFF');
        bytes.replace(0, fw.size(), fw);
        bytes[0x7FE] = static_cast<char>(n >> 8);
        bytes[0x7FF] = static_cast<char>(n & 0xFF);
        return bytes;
    }
    // What the simulated chip holds now, read by a run of its own.
    std::string chip_now(const RunChip& chip, const std::string& state) const {
        fs::remove(path("peek.bin"));
        const RunResult r = run_tarnel({"-sim", chip.sim, "-simstate", state, "-r", "peek.bin", "-F"}, dir);
        EXPECT_EQ(r.status, 0) << r.out;
        return read_file(path("peek.bin"));
    }
    // The log's chip lines, each starting with its time.
    static std::vector<std::string> chip_lines_of(const std::string& text) {
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            if (text[at] >= '0' && text[at] <= '9')
                lines.push_back(text.substr(at, end - at));
        return lines;
    }
};

std::string crc_of(const std::string& bytes) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X",
                  crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    return text;
}

enum class Record { serial, log, state, backup };
enum class Fault {
    unwritable,  // no write permission for this user
    full_disk,   // no space left
    reader_left, // the log is a FIFO whose reader has gone
    device_full, // the log is /dev/full, where no tmpfs can be made
};

// How a run ends when the record fails: refused before any chip (`chip`
// 0), or chip `chip` failed. `text` is the error line (a single run) or the
// result line's reason (a batch).
struct Outcome {
    int chip;
    const char* text;
    unsigned serial;   // the number the serial file holds after the run
    unsigned held;     // the number the chip in the socket holds; 0: blank
    size_t log_lines;  // chip lines in the log after the run
    bool last_failed;  // the log's last line is the failed chip's, with `reason`
    const char* reason; // the failed chip's reason in the log
};

struct RecordCase {
    const char* name;
    Record record;
    Fault fault;
    Outcome single, batch;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

#define DENIED "Permission denied"
#define FULL "No space left on device"
#define FOLDER " (its folder takes no new file)"

// A batch's first chip passes and takes 1000; the record fails at the second.
const RecordCase record_cases[] = {
    {"SerialUnwritable", Record::serial, Fault::unwritable,
     {0, "error: -serial 7FE:2:serial.txt: cannot write serial.txt: " DENIED, 1000, 0, 0, false, ""},
     {2, "-serial 7FE:2:serial.txt: cannot write serial.txt: " DENIED, 1001, 1000, 2, true,
      "-serial 7FE:2:serial.txt: cannot write serial.txt: " DENIED}},
    {"SerialOnAFullDisk", Record::serial, Fault::full_disk,
     {0, "error: -serial 7FE:2:full/serial.txt: cannot write full/serial.txt: " FULL, 1000, 0, 0,
      false, ""},
     {2, "-serial 7FE:2:full/serial.txt: cannot write full/serial.txt: " FULL, 1001, 1000, 2, true,
      "-serial 7FE:2:full/serial.txt: cannot write full/serial.txt: " FULL}},
    // An open log takes its lines whatever its permissions now: refused at the open.
    {"LogUnwritable", Record::log, Fault::unwritable,
     {0, "error: -log log.csv: cannot open it for appending: " DENIED, 1000, 0, 0, false, ""},
     {0, "error: -log log.csv: cannot open it for appending: " DENIED, 1000, 0, 0, false, ""}},
    {"LogOnAFullDisk", Record::log, Fault::full_disk,
     {1, "error: -log full/log.csv: cannot write the line of chip 1: " FULL, 1001, 1000, 0, false,
      ""},
     {2, "-log full/log.csv: cannot write the line of chip 2: " FULL, 1002, 1001, 1, false, ""}},
    {"LogOnDevFull", Record::log, Fault::device_full,
     {1, "error: -log /dev/full: cannot write the line of chip 1: " FULL, 1001, 1000, 0, false, ""},
     {1, "-log /dev/full: cannot write the line of chip 1: " FULL, 1001, 1000, 0, false, ""}},
    {"LogFifoWhoseReaderLeft", Record::log, Fault::reader_left,
     {0, "error: -log log.fifo: cannot open it for appending: a pipe that nothing reads", 1000, 0,
      0, false, ""},
     {2, "-log log.fifo: cannot write the line of chip 2: Broken pipe", 1002, 1001, 1, false, ""}},
    {"StateUnwritable", Record::state, Fault::unwritable,
     {0, "error: cannot write state file s.sim: " DENIED, 1000, 0, 0, false, ""},
     {2, "cannot write state file s.sim: " DENIED, 1002, 1000, 2, true,
      "cannot write state file s.sim: " DENIED}},
    // The check before the chip makes an empty file, which a full disk
    // takes; the single run's log is written before the state, at its end.
    {"StateOnAFullDisk", Record::state, Fault::full_disk,
     {1, "error: cannot write state file full/s.sim: " FULL, 1001, 0, 1, false, ""},
     {2, "cannot write state file full/s.sim: " FULL, 1002, 1000, 2, true,
      "cannot write state file full/s.sim: " FULL}},
    // A backup is read before the erase: the chip keeps what it had.
    {"BackupUnwritable", Record::backup, Fault::unwritable,
     {1, "error: cannot open ro/old.bin: " DENIED FOLDER, 1000, 0, 1, true,
      "cannot write ro/old.bin: " DENIED FOLDER},
     {2, "cannot write ro/old-2.bin: " DENIED FOLDER, 1001, 1000, 2, true,
      "cannot write ro/old-2.bin: " DENIED FOLDER}},
    {"BackupOnAFullDisk", Record::backup, Fault::full_disk,
     {1, "error: cannot write full/old.bin: " FULL, 1000, 0, 1, true,
      "cannot write full/old.bin: " FULL},
     {2, "cannot write full/old-2.bin: " FULL, 1001, 1000, 2, true,
      "cannot write full/old-2.bin: " FULL}},
};

struct Files {
    std::string serial = "serial.txt", log = "log.csv", state = "s.sim", backup = "old.bin";
};

Files files_of(const RecordCase& c) {
    Files f;
    const bool full = c.fault == Fault::full_disk;
    if (c.record == Record::serial && full)
        f.serial = "full/serial.txt";
    if (c.record == Record::log)
        f.log = full                           ? "full/log.csv"
                : c.fault == Fault::reader_left ? "log.fifo"
                : c.fault == Fault::device_full ? "/dev/full"
                                                : "log.csv";
    if (c.record == Record::state && full)
        f.state = "full/s.sim";
    if (c.record == Record::backup)
        f.backup = full ? "full/old.bin" : "ro/old.bin";
    return f;
}

class RecordFails : public Records,
                    public testing::WithParamInterface<std::tuple<RecordCase, bool, RunChip>> {};

TEST_P(RecordFails, StatusOneAndTheReasonAndNoNumberTwice) {
    const auto& [c, batch, chip] = GetParam();
    const Outcome& want = batch ? c.batch : c.single;
    const Files f = files_of(c);
    const bool full = c.fault == Fault::full_disk;
    if (full && !mount_small_disk())
        GTEST_SKIP() << "a full disk needs a tmpfs, which only root may mount";
    ASSERT_EQ(mkdir(path("ro").c_str(), 0777), 0);
    ASSERT_EQ(chmod(path("ro").c_str(), 0777), 0);
    shared(f.serial, "1000\n");
    shared(f.state, std::string("chip ") + chip.sim + "\n");
    if (f.log == "log.csv" || f.log == "full/log.csv")
        shared(f.log, "");
    int reader = -1;
    if (c.fault == Fault::reader_left) {
        ASSERT_EQ(mkfifo(path(f.log).c_str(), 0666), 0);
        ASSERT_EQ(chmod(path(f.log).c_str(), 0666), 0);
        if (batch)
            reader = open(path(f.log).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // An earlier run's text that ends near the end of a page, so that the
    // failing chip's line (some 200 bytes) needs a page the full disk does
    // not give: a single run's first line, a batch's second.
    if (c.record == Record::log && full) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t before = page - (batch ? 300 : 60);
        shared(f.log, "earlier run" + std::string(before - 13, '.') + "\r\n");
    }
    const auto break_record = [&] {
        if (full) {
            fill_disk();
        } else if (c.fault == Fault::unwritable) {
            const std::string& target = c.record == Record::serial ? f.serial
                                        : c.record == Record::log  ? f.log
                                        : c.record == Record::state ? f.state
                                                                    : std::string("ro");
            ASSERT_EQ(chmod(path(target).c_str(), c.record == Record::backup ? 0555 : 0444), 0);
        }
    };
    std::vector<std::string> args = {"-sim",  chip.sim, "-simstate", f.state,
                                      "-r",   f.backup, "-e",        "-p",
                                      "fw.bin", "-v",   "fw.bin",    "-serial",
                                      "7FE:2:" + f.serial, "-log", f.log};
    std::string log_text;
    RunResult r;
    if (!batch) {
        break_record();
        r = run_as_user(args);
        EXPECT_NE(r.out.find(std::string(want.text) + "\n"), std::string::npos) << r.out;
        if (want.chip == 0) {
            EXPECT_EQ(r.out, std::string(want.text) + "\n");
        }
    } else {
        args.push_back("-loop");
        // The log is refused at the open, before any chip.
        if (want.chip == 0)
            break_record();
        Session tarnel(args, dir, path("tarnel"), drop_root);
        std::string out;
        if (want.chip == 2) {
            out = tarnel.until(prompt);
            ASSERT_NE(out.find("chip 1: " + std::string(chip.name) + " passed; serial 1000"),
                      std::string::npos)
                << out;
            if (reader >= 0) {
                char buffer[8192];
                for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
                    log_text.append(buffer, static_cast<size_t>(n));
                close(reader);
                reader = -1;
            }
            break_record();
            tarnel.type("\n");
        }
        r = tarnel.end();
        r.out = out += r.out;
        if (want.chip == 0) {
            EXPECT_EQ(out, std::string(want.text) + "\n");
        } else {
            const unsigned taken = 999u + static_cast<unsigned>(want.chip);
            const std::string number = std::to_string(taken);
            // A number not taken leaves nothing to put in the chip, and no CRC.
            const std::string crc = c.record == Record::serial
                                        ? ""
                                        : "; CRC-32 " + crc_of(image(chip, taken));
            const std::string result = "chip " + std::to_string(want.chip) + ": " + chip.name +
                                       " failed: " + want.text + "; serial " + number + crc + "\n";
            const size_t at = out.find(result);
            ASSERT_NE(at, std::string::npos) << out;
            // No other chip is asked for.
            const std::string tally = std::to_string(want.chip) + " chips: " +
                                      std::to_string(want.chip - 1) + " passed, 1 failed\n";
            EXPECT_EQ(out.substr(at + result.size()), tally) << out;
        }
    }
    if (reader >= 0)
        close(reader);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(read_file(path(f.serial)), std::to_string(want.serial) + "\n");
    const std::string blank(static_cast<size_t>(chip.size), '\xFF');
    const std::string held = chip_now(chip, f.state);
    EXPECT_TRUE(held == (want.held ? image(chip, want.held) : blank))
        << "the chip holds " << (held == blank ? "nothing" : held == image(chip, 1000) ? "1000"
                                 : held == image(chip, 1001) ? "1001" : "something else");

    if (c.fault != Fault::reader_left && c.fault != Fault::device_full)
        log_text = read_file(path(f.log));
    const std::vector<std::string> lines = chip_lines_of(log_text);
    ASSERT_EQ(lines.size(), want.log_lines) << log_text;
    if (want.log_lines > 0) {
        const std::string& last = lines.back();
        const std::string chip_field = "," + std::to_string(want.log_lines) + "," + chip.name + ",";
        EXPECT_NE(last.find(chip_field), std::string::npos) << last;
        if (want.last_failed)
            EXPECT_NE(last.find(",failed," + std::string(want.reason) + ","), std::string::npos)
                << last;
        else
            EXPECT_NE(last.find(",passed,,"), std::string::npos) << last;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , RecordFails,
    testing::Combine(testing::ValuesIn(record_cases), testing::Bool(), testing::ValuesIn(chips)),
    [](const testing::TestParamInfo<std::tuple<RecordCase, bool, RunChip>>& param_info) {
        std::string chip = std::get<2>(param_info.param).sim;
        for (char& ch : chip)
            if (ch == '-')
                ch = '_';
        return std::string(std::get<0>(param_info.param).name) +
               (std::get<1>(param_info.param) ? "_Batch_" : "_Single_") + chip;
    });

} // namespace

namespace {

// The files of a batch, as Records sets them up for one chip type.
class RecordFiles : public Records {
  protected:
    void put(const RunChip& chip) const {
        shared("serial.txt", "1000\n");
        shared("s.sim", std::string("chip ") + chip.sim + "\n");
    }
    std::vector<std::string> batch(const RunChip& chip, std::vector<std::string> more) const {
        std::vector<std::string> args = {"-sim", chip.sim, "-simstate", "s.sim", "-loop"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

const std::string never_replaces =
    " exists; a batch never replaces a backup (move the earlier batch's files away)\n";

// A chip's numbered backup is refused, before that chip is touched, where a
// file of its name exists or where it would be another of the run's files.
TEST_F(RecordFiles, ABackupReplacesNothing) {
    ASSERT_EQ(mkdir(path("folder").c_str(), 0777), 0);
    struct Case {
        const char* what;
        std::vector<std::string> files; // made before the run, each holding "7\n"
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {"an earlier batch's backup", {"old-1.bin"}, {"-r", "old.bin", "-e", "-p", "fw.bin"},
         "error: old-1.bin" + never_replaces},
        {"the HEX backup too", {"old-1.hex"}, {"-r", "old.bin", "-rh", "old.hex", "-e", "-p", "fw.bin"},
         "error: old-1.hex" + never_replaces},
        {"the program file", {"fw-1.bin"}, {"-r", "fw.bin", "-e", "-p", "fw-1.bin"},
         "error: fw-1.bin is named by both -r fw.bin (the backup of chip 1) and -p\n"},
        {"the verify file", {"v-1.bin"}, {"-r", "v.bin", "-e", "-p", "fw.bin", "-v", "v-1.bin"},
         "error: v-1.bin is named by both -r v.bin (the backup of chip 1) and -v\n"},
        {"the serial number file", {"x-1.txt"},
         {"-r", "x.txt", "-e", "-p", "fw.bin", "-serial", "7FE:2:x-1.txt"},
         "error: x-1.txt is named by both -r x.txt (the backup of chip 1) and -serial\n"},
        {"the log", {"L-1.csv"}, {"-r", "L.csv", "-e", "-p", "fw.bin", "-log", "L-1.csv"},
         "error: L-1.csv is named by both -r L.csv (the backup of chip 1) and -log\n"},
        // Neither is there yet: the same path is enough.
        {"the state file", {}, {"-r", "s.sim", "-e", "-p", "fw.bin", "-simstate", "s-1.sim"},
         "error: s-1.sim is named by both -r s.sim (the backup of chip 1) and -simstate\n"},
        {"the trace", {}, {"-r", "t.vcd", "-e", "-p", "fw.bin", "-simtrace", "t-1.vcd"},
         "error: t-1.vcd is named by both -r t.vcd (the backup of chip 1) and -simtrace\n"},
        {"the port trace", {}, {"-r", "t.vcd", "-e", "-p", "fw.bin", "-trace", "t-1.vcd"},
         "error: t-1.vcd is named by both -r t.vcd (the backup of chip 1) and -trace\n"},
        // A device or a folder would get a regular file beside it.
        {"a device", {}, {"-r", "/dev/null", "-e", "-p", "fw.bin"},
         "error: /dev/null is not a regular file; in a batch -r needs a regular file or a name "
         "that does not exist\n"},
        {"a folder", {}, {"-rh", "folder", "-e", "-p", "fw.bin"},
         "error: folder is not a regular file; in a batch -rh needs a regular file or a name "
         "that does not exist\n"},
    };
    for (const RunChip& chip : {chips[0], chips[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(chip.sim) + ", " + c.what);
            put(chip);
            for (const std::string& file : c.files)
                shared(file, "7\n");
            // A chip already programmed, which the run must leave as it is.
            ASSERT_EQ(run_tarnel({"-sim", chip.sim, "-simstate", "s.sim", "-e", "-p", "fw.bin"}, dir)
                          .status,
                      0);
            const std::string before = read_file(path("s.sim"));
            std::vector<std::string> args = batch(chip, c.args);
            if (std::find(args.begin(), args.end(), "-simstate") != args.end() &&
                c.out.find("-simstate") != std::string::npos)
                args.erase(args.begin() + 2, args.begin() + 4);
            const RunResult r = run_as_user(args, "\nq\n");
            EXPECT_EQ(r.out, c.out);
            EXPECT_EQ(r.status, 1);
            for (const std::string& file : c.files)
                EXPECT_EQ(read_file(path(file)), "7\n") << file;
            EXPECT_EQ(read_file(path("s.sim")), before);
            EXPECT_FALSE(fs::exists("/dev/null-1"));
            for (const std::string& file : c.files)
                fs::remove(path(file));
        }
    }
}

// A backup met at a later chip stops the batch before that chip, which
// keeps what it holds; the chips before it keep their numbers.
TEST_F(RecordFiles, ABatchStopsBeforeTheChipWhoseBackupExists) {
    struct Case {
        const char* what;
        const char* file;
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {"an earlier backup", "old-2.bin", {"-r", "old.bin"}, "error: old-2.bin" + never_replaces},
        {"the program file", "fw-2.bin", {"-r", "fw.bin"},
         "error: fw-2.bin is named by both -r fw.bin (the backup of chip 2) and -p\n"},
    };
    for (const RunChip& chip : chips) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(chip.sim) + ", " + c.what);
            put(chip);
            const std::string program = c.file == std::string("fw-2.bin") ? "fw-2.bin" : "fw.bin";
            shared(c.file, program == "fw-2.bin" ? fw : "keep");
            std::vector<std::string> more = c.args;
            more.insert(more.end(), {"-e", "-p", program, "-serial", "7FE:2:serial.txt"});
            Session tarnel(batch(chip, more), dir, path("tarnel"), drop_root);
            EXPECT_NE(tarnel.until(prompt).find("chip 1: " + std::string(chip.name) +
                                                " passed; serial 1000"),
                      std::string::npos);
            const std::string after_first = read_file(path("s.sim"));
            tarnel.type("\n");
            const RunResult r = tarnel.end();
            EXPECT_EQ(r.out, c.error + "1 chips: 1 passed, 0 failed\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(read_file(path(c.file)), program == "fw-2.bin" ? fw : "keep");
            EXPECT_EQ(read_file(path("s.sim")), after_first);
            EXPECT_EQ(read_file(path("serial.txt")), "1001\n");
            fs::remove(path(c.file));
            fs::remove(path(program == "fw-2.bin" ? "fw-1.bin" : "old-1.bin"));
        }
    }
}

// Locked by one name, a file could be counted or changed through another:
// the serial number file, the log and the state file must have one name.
TEST_F(RecordFiles, AFileWithTwoNamesIsRefused) {
    const RunChip& chip = chips[0];
    const struct {
        const char* file;
        std::vector<std::string> args;
    } cases[] = {
        {"serial.txt", {"-serial", "7FE:2:serial.txt"}},
        {"log.csv", {"-log", "log.csv"}},
        {"s.sim", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        put(chip);
        shared("log.csv", "");
        const std::string before = read_file(path(c.file));
        ASSERT_EQ(link(path(c.file).c_str(), path("other-name").c_str()), 0);
        std::vector<std::string> args = batch(chip, {"-e", "-p", "fw.bin"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_as_user(args, "q\n");
        EXPECT_EQ(r.out, "error: " + std::string(c.file) +
                             " has 2 names (hard links); tarnel needs a file with one name\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path(c.file)), before);
        EXPECT_EQ(read_file(path("s.sim")), std::string("chip ") + chip.sim + "\n");
        EXPECT_EQ(read_file(path("serial.txt")), "1000\n");
        fs::remove(path("other-name"));
    }
}

// The number is taken before the chip is touched: a run killed at any
// moment leaves a number at worst skipped, never one given twice. The
// moments are the board's own, its port accesses: eighths of a whole run's,
// and its last.
TEST_F(RecordFiles, AKilledRunSkipsANumberAtWorst) {
    struct Case {
        const char* what;
        const char* input; // a batch's answers at its prompts; null for a single run
        int first_eighth;  // the kills from here to the end
        const char* serial; // what the file holds after each
    };
    const Case cases[] = {
        {"a single run", nullptr, 1, "1001\n"},
        // The second chip takes the second half of the accesses, and its
        // number once it is identified.
        {"a batch, in its second chip", "\nq\n", 5, "1002\n"},
    };
    for (const RunChip& chip : chips) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(chip.sim) + ", " + c.what);
            TarnelRun call;
            call.args = {"-sim", chip.sim, "-simstate", "s.sim", "-r", "old.bin", "-e", "-p",
                         "fw.bin", "-serial", "7FE:2:serial.txt"};
            if (c.input)
                call.args.push_back("-loop");
            call.dir = dir;
            call.input = c.input ? c.input : "";
            const auto run_killed_at = [&](int64_t at) {
                put(chip);
                fs::remove(path("old-1.bin"));
                fs::remove(path("old-2.bin"));
                return run_signalled_at_access(call, SIGKILL, at);
            };
            const RunResult whole = run_killed_at(0);
            ASSERT_EQ(whole.status, 0) << whole.out;
            const int64_t accesses = accesses_of_last_run();
            std::vector<int64_t> moments;
            for (int eighth = c.first_eighth; eighth < 8; ++eighth)
                moments.push_back(accesses * eighth / 8);
            moments.push_back(accesses);
            for (const int64_t at : moments) {
                SCOPED_TRACE("killed at access " + std::to_string(at) + " of " +
                             std::to_string(accesses));
                const RunResult r = run_killed_at(at);
                EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
                EXPECT_EQ(read_file(path("serial.txt")), c.serial);
            }
        }
    }
}

// A chip that failed before any byte of its number reached it gives the
// number back: the next chip gets it.
TEST_F(RecordFiles, ANumberNoChipTookGoesToTheNext) {
    for (const RunChip& chip : chips) {
        SCOPED_TRACE(chip.sim);
        put(chip);
        shared("log.csv", "");
        // Without an erase, -b finds the first chip's program in the second.
        Session tarnel(batch(chip, {"-b", "-p", "fw.bin", "-serial", "7FE:2:serial.txt", "-log",
                                    "log.csv"}),
                       dir, path("tarnel"), drop_root);
        const std::string name = chip.name;
        EXPECT_NE(tarnel.until(prompt).find("chip 1: " + name + " passed; serial 1000"),
                  std::string::npos);
        tarnel.type("\n");
        const std::string second = tarnel.until(prompt);
        EXPECT_NE(second.find("chip 2: " + name + " failed: flash is not blank: "), std::string::npos)
            << second;
        EXPECT_NE(second.find("; serial 1001; CRC-32 "), std::string::npos) << second;
        EXPECT_EQ(read_file(path("serial.txt")), "1001\n");
        shared("s.sim", std::string("chip ") + chip.sim + "\n");
        tarnel.type("\n");
        EXPECT_NE(tarnel.until(prompt).find("chip 3: " + name + " passed; serial 1001"),
                  std::string::npos);
        tarnel.type("q\n");
        const RunResult r = tarnel.end();
        EXPECT_EQ(r.out, "3 chips: 2 passed, 1 failed\n");
        EXPECT_EQ(read_file(path("serial.txt")), "1002\n");
        EXPECT_EQ(chip_now(chip, "s.sim"), image(chip, 1001));
        const std::vector<std::string> lines = chip_lines_of(read_file(path("log.csv")));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[1].find(",1001,failed,\"flash is not blank: "), std::string::npos) << lines[1];
        EXPECT_NE(lines[2].find(",1001,passed,,"), std::string::npos) << lines[2];
    }
}

// A program file that names bytes where the number goes refuses the batch
// at whichever chip first loads it: after a chip that did not answer, the
// second chip fails with that reason, in its result line and the log, the
// batch ends with its tally, and no other chip is asked for, none touched.
TEST_F(RecordFiles, AFileWithoutRoomForTheNumberEndsTheBatchAtItsFirstLoad) {
    shared("full.bin", std::string(0x20, '\x12'));
    for (const RunChip& chip : chips) {
        SCOPED_TRACE(chip.sim);
        put(chip);
        shared("s.sim", std::string("chip ") + chip.sim + "\nfault data_line 0 open\n");
        shared("log.csv", "");
        Session tarnel(batch(chip, {"-e", "-p", "full.bin", "-serial", "10:2:serial.txt", "-log",
                                    "log.csv"}),
                       dir, path("tarnel"), drop_root);
        const std::string first = tarnel.until(prompt);
        EXPECT_NE(first.find("chip 1: no chip failed"), std::string::npos) << first;
        shared("s.sim", std::string("chip ") + chip.sim + "\n");
        tarnel.type("\n");
        const RunResult r = tarnel.end();
        const std::string reason =
            "-serial 10:2:serial.txt: full.bin has 0x12 at 0x0010, where the serial number goes";
        EXPECT_NE(r.out.find("error: " + reason + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("chip 2: " + std::string(chip.name) + " failed: " + reason),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("2 chips: 0 passed, 2 failed\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(prompt), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = chip_lines_of(read_file(path("log.csv")));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find("failed,\"" + reason), std::string::npos) << lines[1];
        EXPECT_EQ(read_file(path("serial.txt")), "1000\n");
        EXPECT_EQ(read_file(path("s.sim")), std::string("chip ") + chip.sim + "\n");
    }
}

// Runs that start on one new log at once give it one header.
TEST_F(RecordFiles, RunsSharingANewLogWriteOneHeader) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        fs::remove(path("new.csv"));
        std::vector<std::unique_ptr<Session>> runs;
        for (int i = 0; i < 4; ++i)
            runs.push_back(std::make_unique<Session>(
                std::vector<std::string>{"-sim", "AT89C2051", "-i", "-log", "new.csv"}, dir));
        for (auto& run : runs)
            EXPECT_EQ(run->end().status, 0);
        const std::string text = read_file(path("new.csv"));
        EXPECT_EQ(text.rfind("time,chip,", 0), 0u) << text;
        EXPECT_EQ(text.find("time,chip,", 1), std::string::npos) << text;
        EXPECT_EQ(chip_lines_of(text).size(), 4u) << text;
        EXPECT_FALSE(fs::exists(path("new.csv.lock")));
    }
}

// A dry run writes no file: no trace either, new or old.
TEST_F(RecordFiles, ADryRunWritesNoTrace) {
    put(chips[0]);
    const RunResult r =
        run_tarnel({"-sim", "AT89C2051", "-n", "-e", "-p", "fw.bin", "-simtrace", "t.vcd"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(path("t.vcd")));
    shared("t.vcd", "an earlier trace");
    EXPECT_EQ(run_tarnel({"-sim", "AT89C2051", "-n", "-e", "-simtrace", "t.vcd"}, dir).status, 0);
    EXPECT_EQ(read_file(path("t.vcd")), "an earlier trace");
}

} // namespace

namespace {

// Where the file cannot be set back, the number is skipped, never given
// twice, and the chip's lines say so. The run is held at its start by a
// trace FIFO no one reads yet, its number taken; then the file is made
// read-only, and the reader comes.
TEST_F(RecordFiles, ANumberThatCannotBeGivenBackIsSkipped) {
    for (const RunChip& chip : {chips[0], chips[3]}) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::string(chip.sim) + (loop ? ", a batch" : ", a single run"));
            put(chip);
            shared("log.csv", "");
            fs::remove(path("t.fifo"));
            ASSERT_EQ(mkfifo(path("t.fifo").c_str(), 0666), 0);
            ASSERT_EQ(chmod(path("t.fifo").c_str(), 0666), 0);
            // Another type: the chip fails before a byte of its number reaches it.
            std::vector<std::string> args = {"-sim", chip.sim, "-simtrace", "t.fifo", "-c",
                                             "AT89C1051", "-e", "-p", "fw.bin", "-serial",
                                             "7FE:2:serial.txt", "-log", "log.csv"};
            if (loop)
                args.push_back("-loop");
            Session tarnel(args, dir, path("tarnel"), drop_root);
            // However long it takes: the run waits for the FIFO's reader.
            while (read_file(path("serial.txt")) != "1001\n" && tarnel.running())
                usleep(100);
            ASSERT_EQ(read_file(path("serial.txt")), "1001\n");
            ASSERT_EQ(chmod(path("serial.txt").c_str(), 0444), 0);
            const int reader = open(path("t.fifo").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(reader, 0);
            char buffer[65536];
            while (read(reader, buffer, sizeof buffer) > 0) {
            }
            close(reader);
            const RunResult r = tarnel.end();
            const std::string held =
                std::string(chip.name) + (chip.volts == 5 ? "-5" : "");
            const std::string reason =
                "the socket holds an " + held + ", not the AT89C1051 named by -c";
            const std::string skipped = "serial 1000 not given back: Permission denied";
            EXPECT_NE(r.out.find("error: -serial 7FE:2:serial.txt: " + skipped + "\n"),
                      std::string::npos)
                << r.out;
            if (loop) {
                EXPECT_NE(r.out.find("chip 1: " + std::string(chip.name) + " failed: " + reason +
                                     "; " + skipped + "\n1 chips: 0 passed, 1 failed\n"),
                          std::string::npos)
                    << r.out;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(read_file(path("serial.txt")), "1001\n");
            const std::vector<std::string> lines = chip_lines_of(read_file(path("log.csv")));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(",1000,failed,\"" + reason + "; " + skipped + "\","),
                      std::string::npos)
                << lines[0];
            ASSERT_EQ(chmod(path("serial.txt").c_str(), 0666), 0);
        }
    }
}

} // namespace
