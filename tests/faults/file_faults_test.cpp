// Files that cannot serve: folders, FIFOs, unreadable, empty, too big, cut
// or corrupt HEX files, a HEX file of 100 MB, and state files that cannot be
// written. Each through a whole run on the simulated board, with its exact
// output and status, and nothing lost that the run was only asked to read.
#include "access_signal.h"
#include "fault_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using FileFaults = FaultRun;

// One data record of `data` at `address`.
std::string hex_record(unsigned address, const std::string& data) {
    char text[8];
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
    std::snprintf(text, sizeof text, ":%02X%04X", static_cast<unsigned>(data.size()), address);
    std::string line = std::string(text) + "00";
    for (char c : data) {
        const unsigned b = static_cast<unsigned char>(c);
        std::snprintf(text, sizeof text, "%02X", b);
        line += text;
        sum += b;
    }
    std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + text;
}

std::string hex_file(const std::string& data) {
    std::string text;
    for (size_t at = 0; at < data.size(); at += 16)
        text += hex_record(static_cast<unsigned>(at), data.substr(at, 16));
    return text + ":00000001FF\n";
}

const std::string head = chip_lines(at89c2051);

// Runs a shell command line, for what a plain run cannot set up: limits and
// signal dispositions that the tool inherits.
RunResult run_shell(const std::string& command) {
    return run_in_child([&] {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

// The sanitizers reserve more address space than any limit would allow.
#if defined(__SANITIZE_ADDRESS__)
const bool address_space_limit = false;
#else
const bool address_space_limit = true;
#endif

TEST_F(FileFaults, FilesThatCannotBeOpened) {
    mkdir(path("sub").c_str(), 0700);
    struct Case {
        const char* option;
        const char* file;
        const char* header;
        const char* error; // after "error: "
    };
    const Case cases[] = {
        {"-p", "sub", "Programing sub into flash\n", "sub is not a regular file"},
        {"-v", "sub", "Verifying with sub\n", "sub is not a regular file"},
        {"-ph", "sub", "Programing sub into flash\n", "sub is not a regular file"},
        {"-vh", "sub", "Verifying with sub\n", "sub is not a regular file"},
        {"-r", "sub", "Reading flash and writing to sub\n", "cannot open sub: Is a directory"},
        {"-p", "missing.bin", "Programing missing.bin into flash\n", "cannot open missing.bin: No such file or directory"},
        {"-v", "missing.bin", "Verifying with missing.bin\n", "cannot open missing.bin: No such file or directory"},
        {"-ph", "missing.hex", "Programing missing.hex into flash\n", "cannot open missing.hex: No such file or directory"},
        {"-vh", "missing.hex", "Verifying with missing.hex\n", "cannot open missing.hex: No such file or directory"},
        {"-r", "no/such/dir.bin", "Reading flash and writing to no/such/dir.bin\n",
         "cannot open no/such/dir.bin: No such file or directory"},
        {"-r", "/dev/full", "Reading flash and writing to /dev/full\n", "cannot write /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.file);
        const RunResult r = run({"-sim", "AT89C2051", c.option, c.file});
        EXPECT_EQ(r.out, head + c.header + "error: " + c.error + "\n");
        EXPECT_EQ(r.status, 1);
    }
    struct stat st;
    ASSERT_EQ(stat(path("sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FileFaults, UnreadableFile) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file without read permission";
    write_file(path("locked.bin"), "\x01\x02");
    ASSERT_EQ(chmod(path("locked.bin").c_str(), 0), 0);
    for (const char* option : {"-p", "-ph", "-v", "-vh"}) {
        SCOPED_TRACE(option);
        const RunResult r = run({"-sim", "AT89C2051", option, "locked.bin"});
        const std::string header =
            option[1] == 'p' ? "Programing locked.bin into flash\n" : "Verifying with locked.bin\n";
        EXPECT_EQ(r.out, head + header + "error: cannot open locked.bin: Permission denied\n");
        EXPECT_EQ(r.status, 1);
    }
}

// A FIFO is no image file: refused before it is read, so a writer that never
// ends cannot hold the run. A child process writes it, as a shell pipeline
// would.
TEST_F(FileFaults, Fifo) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* option;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {"-p", "Programing fifo into flash\nerror: fifo is not a regular file\n", 1},
        {"-v", "Verifying with fifo\nerror: fifo is not a regular file\n", 1},
        {"-ph", "Programing fifo into flash\nerror: fifo is not a regular file\n", 1},
        {"-vh", "Verifying with fifo\nerror: fifo is not a regular file\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            signal(SIGPIPE, SIG_DFL);
            const int fd = open(path("fifo").c_str(), O_WRONLY);
            const std::string text = hex_file(std::string("\x01\x02\x03", 3));
            _exit(fd >= 0 && write(fd, text.data(), text.size()) > 0 ? 0 : 1);
        }
        const RunResult r = run({"-sim", "AT89C2051", "-simstate", "s.sim", c.option, "fifo"});
        // A writer still waiting for its reader must not outlive the case.
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(r.out, head + c.out);
        EXPECT_EQ(r.status, c.status);
        unlink(path("s.sim").c_str());
    }
}

// A dump into a FIFO waits for its reader; Ctrl-C then stops the run as it
// stops any other, not as a file that cannot be opened.
TEST_F(FileFaults, InterruptedWhileAFifoWaitsForItsReader) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    TarnelRun call;
    call.args = {"-sim", "AT89C2051", "-r", "fifo"};
    call.dir = dir;
    call.signal = SIGINT;
    call.signal_when = waiting; // the read is done; the open waits for a reader
    const RunResult r = run_tarnel(call);
    EXPECT_EQ(r.out, head + "Reading flash and writing to fifo\nerror: interrupted\n");
    EXPECT_EQ(r.status, 1);
}

// A HEX file of 100 MB is loaded after the chip lines, which a terminal
// shows at once: the signal comes while it loads, and its line comes once.
TEST_F(FileFaults, InterruptedWhileAHugeHexFileLoads) {
    {
        const std::string record = ":10000000000102030405060708090A0B0C0D0E0F78\n";
        std::string block;
        while (block.size() < (1u << 20))
            block += record;
        FILE* f = std::fopen(path("huge.hex").c_str(), "wb");
        ASSERT_TRUE(f);
        for (int mb = 0; mb < 100; ++mb)
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
        ASSERT_GE(std::fputs(":00000001FF\n", f), 0);
        ASSERT_EQ(std::fclose(f), 0);
    }
    const RunChip chips[] = {at89c2051, {"AT89C2051-5", "1E 21 5", "AT89C2051", 5, 2048},
                             at89c52, {"AT89C52-5", "1E 52 5", "AT89C52", 5, 8192}};
    for (const RunChip& chip : chips) {
        SCOPED_TRACE(chip.sim);
        TarnelRun call;
        call.args = {"-sim", chip.sim, "-ph", "huge.hex", "-vh", "huge.hex"};
        call.dir = dir;
        call.terminal = true;
        call.signal = SIGINT;
        call.interrupt_after = " bytes \n";
        const RunResult r = run_tarnel(call);
        EXPECT_EQ(r.out, chip_lines(chip) + "error: interrupted\n");
        EXPECT_EQ(r.status, 1);
    }
    unlink(path("huge.hex").c_str());
}

TEST_F(FileFaults, HexFilesAgainstTheFlash) {
    const std::string whole = random_bytes(2048, 3);
    // The loader's reason and the line it stopped at; the run ends there,
    // before the first action.
    auto refused = [](const char* reason, int line) {
        return std::string(reason) + "\nerror: cannot load f.hex (line " + std::to_string(line) +
               ")\n";
    };
    const std::string cut_short = "No end-of-file record";
    struct Case {
        const char* name;
        std::string text;
        std::string program; // after the program action's header
        std::string verify;  // after the verify action's header; none when the load failed
        int status;
    };
    const Case cases[] = {
        // An end-of-file record alone is one erased byte; without it the file
        // was cut short.
        {"end record only", ":00000001FF\n", "filesize: 1\n0%\r\n",
         "flash and file are identical\n", 0},
        {"empty", "", refused("No end-of-file record", 1), "", 1},
        {"exactly the flash", hex_file(whole), "filesize: 2048\n" + percents(2048),
         "flash and file are identical\n", 0},
        {"one byte more",
         hex_record(0, whole.substr(0, 16)) + hex_record(2048, "\x55") + ":00000001FF\n",
         refused("Address out of range: 0x0800, the AT89C2051 ends at 0x07FF", 2), "", 1},
        {"cut in a line", hex_record(0, whole.substr(0, 16)) + ":10001000",
         refused("Checksum error: too short for its length byte", 2), "", 1},
        {"cut after a record", hex_record(0, "\x01\x02\x03"), refused(cut_short.c_str(), 2), "", 1},
        {"NUL in a record",
         std::string(":0300000001\0"
                     "0203F7\n:00000001FF\n",
                     26),
         refused("Checksum error: byte 0x00 is no hex digit", 1), "", 1},
        {"NUL line", hex_record(0, "\x01") + std::string("\0\n:00000001FF\n", 14),
         refused("Checksum error: no ':' at the start of the line", 2), "", 1},
        // A binary file given to -ph: the loader's complaint, then what to use.
        {"binary", std::string("\x02\x00\x30\xFF\n", 5),
         refused("Checksum error: no ':' at the start of the line", 1) +
             "hint: f.hex starts as neither an Intel HEX nor a Motorola S-record file; -p takes "
             "a binary file\n",
         "", 1},
        {"blank lines only", "\r\n \n", refused("Checksum error: blank line", 1), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("f.hex"), c.text);
        unlink(path("s.sim").c_str());
        const RunResult r =
            run({"-sim", "AT89C2051", "-simstate", "s.sim", "-ph", "f.hex", "-vh", "f.hex"});
        const std::string verify = c.verify.empty() ? "" : "Verifying with f.hex\n" + c.verify;
        EXPECT_EQ(r.out, head + "Programing f.hex into flash\n" + c.program + verify);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_file(path("f.hex")), c.text);
    }
}

// 100 MB: loaded or refused while reading it line by line, never held whole.
// (How long it takes is bench/'s business.)
TEST_F(FileFaults, HexFileOf100MB) {
    constexpr size_t size = 100u << 20;
    const std::string data = random_bytes(2048, 9);
    const std::string once = hex_file(data);
    const std::string records = once.substr(0, once.size() - 12); // without the end record
    struct Case {
        const char* name;
        std::string start; // repeated up to 100 MB
        std::string end;
        std::string out;
        int status;
    };
    const Case cases[] = {
        // The whole flash written over and over, then the end record.
        {"records", records, ":00000001FF\n", "filesize: 2048\n" + percents(2048), 0},
        // The end record first: the rest is never read.
        {"after the end", once, "", "filesize: 2048\n" + percents(2048), 0},
        // One line of 100 MB.
        {"one line", "0", "\n",
         "Checksum error: no ':' at the start of the line\nerror: cannot load huge.hex (line 1)\n"
         "hint: huge.hex starts as neither an Intel HEX nor a Motorola S-record file; -p "
         "takes a binary file\n",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FILE* f = std::fopen(path("huge.hex").c_str(), "wb");
            ASSERT_TRUE(f);
            std::string block;
            while (block.size() < (1u << 20))
                block += c.start;
            size_t written = 0;
            for (; written + block.size() <= size; written += block.size())
                ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
            ASSERT_EQ(std::fwrite(c.end.data(), 1, c.end.size(), f), c.end.size());
            ASSERT_EQ(std::fclose(f), 0);
        }
        // 32 MB of address space in all: a file held whole cannot load.
        const std::string limit = address_space_limit ? "prlimit --as=33554432 " : "";
        const RunResult r = run_shell("cd '" + dir + "' && exec " + limit + TARNEL_EXE +
                                      " -sim AT89C2051 -ph huge.hex");
        EXPECT_EQ(r.out, head + "Programing huge.hex into flash\n" + c.out);
        EXPECT_EQ(r.status, c.status);
        unlink(path("huge.hex").c_str());
    }
}

// A run whose file actions fail stops at the first, before any action, and
// leaves every file as it was.
TEST_F(FileFaults, FailedRunKeepsWhatItRead) {
    const std::string big = random_bytes(2049, 5);
    const std::string bad = ":0300000001020 3F7\n:00000001FF\n";
    write_file(path("big.bin"), big);
    write_file(path("bad.hex"), bad);
    const std::string too_big = "error: file too big: big.bin holds 2049 bytes, the AT89C2051 2048\n";
    const std::string checksum =
        "Checksum error: ' ' is no hex digit\nerror: cannot load bad.hex (line 1)\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-p", "big.bin", "-vh", "bad.hex"}, "Programing big.bin into flash\n" + too_big},
        {{"-ph", "bad.hex", "-v", "big.bin"}, "Programing bad.hex into flash\n" + checksum},
        // Checked before the port: no chip lines.
        {{"-v", "big.bin", "-r", "big.bin"}, "\nerror: big.bin is named by both -v and -r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-sim", "AT89C2051"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, c.out[0] == '\n' ? c.out.substr(1) : head + c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("big.bin")), big);
        EXPECT_EQ(read_file(path("bad.hex")), bad);
    }
}

// A state file the board refuses is kept, and so is every other file.
TEST_F(FileFaults, RefusedStateFileIsKept) {
    const std::string states[] = {
        "chip AT89C2051\nflash\n:0300000001020",      // cut in a record
        "chip AT89C2051\nflash\n:03000000010203F7\n", // no end record
        std::string("chip AT89C2051\n\0\n", 17),      // a NUL byte
        "lock 1\nchip AT89C2051\n",                   // chip not first
        "chip AT89C51\nflash\n:0100000042BD\n:00000001FF\n", // another chip
        random_bytes(300, 1),
    };
    write_file(path("keep.bin"), "keep");
    for (const std::string& state : states) {
        SCOPED_TRACE(testing::PrintToString(state));
        write_file(path("s.sim"), state);
        const RunResult r = run_sim(at89c2051, {"-r", "keep.bin", "-e"});
        EXPECT_EQ(r.out.rfind("error: state file s.sim", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(path("s.sim")), state);
        EXPECT_EQ(read_file(path("keep.bin")), "keep");
    }
}

// The simulated board's own files: a state file that cannot be read ends
// the run before the board; one that cannot be written, or a trace file,
// fails the run at its end.
TEST_F(FileFaults, BoardFilesThatCannotBeUsed) {
    mkdir(path("sub").c_str(), 0700);
    write_file(path("empty.sim"), "");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-simstate", "sub"}, "error: state file sub is not a regular file\n"},
        {{"-simstate", "empty.sim"}, "error: state file empty.sim: no 'chip NAME' item\n"},
        {{"-simstate", "no/s.sim"},
         "error: cannot lock state file no/s.sim: cannot create "
         "no/s.sim.lock: No such file or directory\n"},
        {{"-simtrace", "/dev/full"},
         head + "Erasing flash\nerror: cannot write trace file /dev/full: No space left on device\n"},
        {{"-simtrace", "no/t.vcd"}, "error: cannot write trace file no/t.vcd: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"-sim", "AT89C2051", "-e"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(read_file(path("empty.sim")), "");
}

// The state file is replaced whole or not at all: a write that fails (here
// at a file size limit) keeps the old one, and so does a run killed while
// writing it.
TEST_F(FileFaults, StateFileReplacedWholeOrNotAtAll) {
    write_file(path("old.bin"), random_bytes(2048, 1));
    write_file(path("new.bin"), random_bytes(2048, 2));
    ASSERT_EQ(run_sim(at89c2051, {"-p", "old.bin"}).status, 0);
    const std::string old_state = read_file(path("s.sim"));
    ASSERT_GT(old_state.size(), 4096u);

    struct Case {
        const char* xfsz; // the shell's trap for SIGXFSZ
        std::string out;
        int status;
    };
    const std::string programmed = head +
                                   "Erasing flash\nPrograming new.bin into flash\n"
                                   "filesize: 2048\n" +
                                   percents(2048);
    const Case cases[] = {
        {"''", programmed + "error: cannot write state file s.sim: File too large\n", 1},
        {"-", programmed, 128 + SIGXFSZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xfsz);
        const RunResult r =
            run_shell("cd '" + dir + "' && trap " + c.xfsz + " XFSZ && exec prlimit --fsize=4096 " +
                      TARNEL_EXE + " -sim AT89C2051 -simstate s.sim -e -p new.bin");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_file(path("s.sim")), old_state);
        unlink(path("s.sim.tmp").c_str());
    }
    // The old state still loads.
    const RunResult r = run_sim(at89c2051, {"-v", "old.bin"});
    EXPECT_EQ(r.out, head + "Verifying with old.bin\nflash and file are identical\n");
}

// What cannot be a state file is refused before the run, and left as it was:
// a device would feed the load without end, a FIFO would hold it.
TEST_F(FileFaults, StateFilesThatAreNoFiles) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero-link").c_str()), 0);
    const std::string big = std::string("chip AT89C2051\n") + std::string(5u << 20, '#');
    write_file(path("big.sim"), big);
    struct Case {
        const char* file;
        const char* problem;
    };
    const Case cases[] = {
        {"/dev/zero", "is not a regular file"},
        {"fifo", "is not a regular file"},
        {"zero-link", "is not a regular file"},
        {"big.sim", "is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RunResult r = run({"-sim", "AT89C2051", "-simstate", c.file, "-e"});
        EXPECT_EQ(r.out, std::string("error: state file ") + c.file + " " + c.problem + "\n");
        EXPECT_EQ(r.status, 1);
    }
    struct stat st {};
    EXPECT_TRUE(lstat(path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(lstat(path("zero-link").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(path("big.sim")), big);
    EXPECT_NE(lstat("/dev/zero.lock", &st), 0);
}

// The write-back replaces what the state file names, as it was: a link
// stays a link to its new target, the permission bits stay, and a file by
// any temporary name is someone else's.
TEST_F(FileFaults, StateFileReplacedInPlaceOfTheOld) {
    write_file(path("image.bin"), random_bytes(2048, 6));
    mkdir(path("real").c_str(), 0700);
    ASSERT_EQ(run_sim(at89c2051, {"-e"}).status, 0);
    ASSERT_EQ(rename(path("s.sim").c_str(), path("real/chip.sim").c_str()), 0);
    ASSERT_EQ(chmod(path("real/chip.sim").c_str(), 0600), 0);
    ASSERT_EQ(symlink("real/chip.sim", path("s.sim").c_str()), 0);
    write_file(path("s.sim.tmp"), "someone's");
    write_file(path("real/chip.sim.tmp"), "someone else's");

    ASSERT_EQ(run_sim(at89c2051, {"-p", "image.bin"}).status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(path("s.sim").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path("real/chip.sim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(path("s.sim.tmp")), "someone's");
    EXPECT_EQ(read_file(path("real/chip.sim.tmp")), "someone else's");
    const RunResult r = run_sim(at89c2051, {"-v", "image.bin"});
    EXPECT_EQ(r.out, head + "Verifying with image.bin\nflash and file are identical\n");
    // Nothing else is left beside either: no temporary file, no lock file.
    const std::string listing = run_shell("ls -A '" + dir + "' '" + dir + "/real'").out;
    EXPECT_EQ(listing, dir + ":\nimage.bin\nreal\ns.sim\ns.sim.tmp\n\n" + dir +
                           "/real:\nchip.sim\nchip.sim.tmp\n");
}

// A folder the run may not write into: it could never write the chip back,
// so it stops before the board, the file as it was.
TEST_F(FileFaults, StateFileInAReadOnlyFolder) {
    mkdir(path("ro").c_str(), 0755);
    write_file(path("ro/s.sim"), "chip AT89C2051\nflash\n:00000001FF\n");
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Root writes anywhere; the run goes as nobody then.
    const std::string as_user =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const RunResult r = run_shell("cd '" + dir + "' && exec " + as_user + TARNEL_EXE +
                                  " -sim AT89C2051 -simstate ro/s.sim -e");
    EXPECT_EQ(r.out, "error: cannot lock state file ro/s.sim: cannot create ro/s.sim.lock: "
                     "Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("ro/s.sim")), "chip AT89C2051\nflash\n:00000001FF\n");
}

// Runs at once on one state file: each completes or stops before the board
// because another holds the file, and the file is what one completed run
// left, whole.
TEST_F(FileFaults, ConcurrentRunsOnOneStateFile) {
    constexpr int runs = 8;
    for (int k = 0; k < runs; ++k)
        write_file(path("image" + std::to_string(k) + ".bin"),
                   random_bytes(2048, static_cast<unsigned>(10 + k)));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        run_shell("cd '" + dir + "' && for k in $(seq 0 " + std::to_string(runs - 1) + "); do (" +
                  TARNEL_EXE +
                  " -sim AT89C2051 -simstate s.sim -e -p image$k.bin >out$k; echo $? >status$k) "
                  "& done; wait");
        std::vector<int> completed;
        for (int k = 0; k < runs; ++k) {
            const std::string out = read_file(path("out" + std::to_string(k)));
            const std::string status = read_file(path("status" + std::to_string(k)));
            if (status == "0\n") {
                completed.push_back(k);
                continue;
            }
            EXPECT_EQ(out, "error: state file s.sim is in use by another run\n");
            EXPECT_EQ(status, "1\n");
        }
        ASSERT_FALSE(completed.empty());
        int matches = 0;
        for (const int k : completed) {
            const RunResult v = run_sim(at89c2051, {"-v", "image" + std::to_string(k) + ".bin"});
            // Verified, identical or not: more than one run may complete,
            // one after the other, where the runs start slowly.
            ASSERT_NE(v.out.find("flash and file"), std::string::npos) << v.out;
            matches += v.out.find("are identical") != std::string::npos;
        }
        EXPECT_EQ(matches, 1);
    }
}

// Standard streams closed at the start go to the null device, so no file of
// the run takes their place; output that cannot be written fails the run.
TEST_F(FileFaults, StandardStreams) {
    write_file(path("image.bin"), random_bytes(2048, 4));
    const std::string run_line = "cd '" + dir + "' && exec " + TARNEL_EXE +
                                 " -sim AT89C2051 -simstate s.sim -simtrace t.vcd -e ";
    const std::string full = "error: cannot write standard output";
    struct Case {
        const char* redirections;
        std::string out; // standard error, where the shell gives it to us
        int status;
    };
    const Case cases[] = {
        {">&-", "", 0},
        {"<&- >&- 2>&-", "", 0},
        {"2>&1 >/dev/full", full + ": No space left on device\n", 1},
        // The progress lines are flushed as they go and fail there; the
        // reason is gone by the end.
        {"-p image.bin 2>&1 >/dev/full", full + "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirections);
        unlink(path("s.sim").c_str());
        const RunResult r = run_shell(run_line + c.redirections);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, c.status);
        const std::string trace = read_file(path("t.vcd"));
        EXPECT_EQ(trace.rfind("$version", 0), 0u) << trace.substr(0, 200);
        EXPECT_EQ(trace.find("Erasing"), std::string::npos);
        EXPECT_EQ(read_file(path("s.sim")).rfind("chip AT89C2051\n", 0), 0u);
    }
}

} // namespace

namespace {

// The sockets the trace tests run on: 20 and 40 pins, 12 V and 5 V.
const char* const trace_chips[] = {"AT89C2051", "AT89C52-5"};

bool is_whole_trace(const std::string& trace) {
    return trace.rfind("$version tarnel simulated FP51 board $end\n", 0) == 0 &&
           trace.find("$enddefinitions $end\n") != std::string::npos && !trace.empty() &&
           trace.back() == '\n';
}

// What the scratch folder holds besides the named files: a new file the
// safe writer left behind, say.
std::string others_in(const std::string& dir, const std::vector<std::string>& names) {
    std::string listing = run_shell("ls -A '" + dir + "'").out;
    for (const std::string& name : names) {
        const size_t at = listing.find(name + "\n");
        if (at != std::string::npos)
            listing.erase(at, name.size() + 1);
    }
    return listing;
}

} // namespace

// The trace is a new file renamed over the old one at the end: another name
// of the old trace keeps the old bytes, and nothing is left beside it.
TEST_F(FileFaults, TraceReplacesTheOldOne) {
    for (const char* chip : trace_chips) {
        SCOPED_TRACE(chip);
        write_file(path("t.vcd"), "old trace\n");
        unlink(path("link.vcd").c_str());
        ASSERT_EQ(link(path("t.vcd").c_str(), path("link.vcd").c_str()), 0);
        const RunResult r = run({"-sim", chip, "-e", "-simtrace", "t.vcd"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(is_whole_trace(read_file(path("t.vcd"))));
        EXPECT_EQ(read_file(path("link.vcd")), "old trace\n");
        EXPECT_EQ(others_in(dir, {"t.vcd", "link.vcd"}), "");
    }
}

// A trace that cannot be written whole leaves the old one as it was, whether
// the run reports the failed write or is killed by it; the next run clears
// away the new file a killed one left.
TEST_F(FileFaults, TraceThatCannotBeWrittenKeepsTheOld) {
    struct Case {
        const char* xfsz; // the shell's trap for SIGXFSZ
        std::string end;  // how the output ends; killed, it has nothing flushed
        int status;
    };
    const Case cases[] = {
        {"''", "error: cannot write trace file t.vcd: File too large\n", 1},
        {"-", "", 128 + SIGXFSZ},
    };
    for (const char* chip : trace_chips)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(chip) + " trap " + c.xfsz);
            write_file(path("t.vcd"), "old trace\n");
            const RunResult r = run_shell("cd '" + dir + "' && trap " + c.xfsz +
                                          " XFSZ && exec prlimit --fsize=4096 " + TARNEL_EXE +
                                          " -sim " + chip + " -e -simtrace t.vcd");
            ASSERT_GE(r.out.size(), c.end.size());
            EXPECT_EQ(r.out.substr(r.out.size() - c.end.size()), c.end);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(read_file(path("t.vcd")), "old trace\n");
            ASSERT_EQ(run({"-sim", chip, "-simtrace", "t.vcd"}).status, 0);
            EXPECT_TRUE(is_whole_trace(read_file(path("t.vcd"))));
            EXPECT_EQ(others_in(dir, {"t.vcd"}), "");
        }
}

// Interrupted while programming (half way through the run's port
// accesses, which programming fills): the new trace replaces the old,
// whole up to the interruption, and says where it came.
TEST_F(FileFaults, InterruptedRunLeavesTheTraceWholeToThatPoint) {
    write_file(path("r.bin"), random_bytes(2048, 30));
    for (const char* chip : trace_chips) {
        SCOPED_TRACE(chip);
        TarnelRun call;
        call.args = {"-sim", chip, "-e", "-p", "r.bin", "-simtrace", "t.vcd"};
        call.dir = dir;
        ASSERT_EQ(run_signalled_at_access(call, SIGINT, 0).status, 0);
        write_file(path("t.vcd"), "old trace\n");
        const RunResult r = run_signalled_at_access(call, SIGINT, accesses_of_last_run() / 2);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("error: interrupted while programming byte"), std::string::npos)
            << r.out;
        const std::string trace = read_file(path("t.vcd"));
        EXPECT_TRUE(is_whole_trace(trace));
        const std::string mark = "$comment the run was interrupted here $end\n";
        ASSERT_GE(trace.size(), mark.size());
        EXPECT_EQ(trace.substr(trace.size() - mark.size()), mark);
        EXPECT_EQ(others_in(dir, {"t.vcd", "r.bin"}), "");
    }
}

// A FIFO and a device take the trace in place, as they take a dump.
TEST_F(FileFaults, TraceIntoAFifoOrADevice) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    for (const char* chip : trace_chips) {
        SCOPED_TRACE(chip);
        const pid_t reader = fork();
        ASSERT_GE(reader, 0);
        if (reader == 0) {
            const int fd = open(path("fifo").c_str(), O_RDONLY);
            std::string text;
            char buffer[4096];
            for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<size_t>(n));
            write_file(path("got.vcd"), text);
            _exit(fd >= 0 ? 0 : 1);
        }
        const RunResult r = run({"-sim", chip, "-e", "-simtrace", "fifo"});
        int status = -1;
        waitpid(reader, &status, 0);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(is_whole_trace(read_file(path("got.vcd"))));
        struct stat st {};
        EXPECT_TRUE(lstat(path("fifo").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        EXPECT_EQ(run({"-sim", chip, "-e", "-simtrace", "/dev/null"}).status, 0);
        EXPECT_EQ(others_in(dir, {"fifo", "got.vcd"}), "");
    }
}
