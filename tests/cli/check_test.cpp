// -check on the simulated board, good and broken in each way a real one
// breaks: which step fails first, what it says, and that an ordinary run on
// the same board fails as it would on the bench. And that the check never
// programs or stresses a chip.
#include "scratch_test.h"
#include "sim_output.h"

#include "chip/check.h"
#include "connect/connect.h"
#include "programmer/programmer.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The names of the six steps on a board whose socket `socket` describes.
std::vector<std::string> step_names(const std::string& sim, const std::string& socket) {
    return {"the port opens: the simulated board (-sim " + sim + ")",
            "the control register reads back bits 0-3",
            "the loop-back: status bit 6 (pin 10) follows control bit 3 (pin 17), inverted",
            socket,
            "the data path: latch 6, data lines 0-7, read channels 4 and 5",
            "the delay loop: a 100 us delay lasts 100 us"};
}

// What the check prints when step `failed` (1 to 6, 0 for none) fails.
std::string check_output(const std::vector<std::string>& names, int failed,
                         const std::string& found, const std::string& hint) {
    std::string out;
    for (size_t step = 1; step <= names.size(); ++step) {
        if (static_cast<int>(step) == failed)
            return out + "check: " + names[step - 1] + " ... failed: " + found + "\nhint: " + hint +
                   "\n";
        out += "check: " + names[step - 1] + " ... ok\n";
    }
    return out;
}

const char* const no_board =
    "no board answers: the cable, the board's power supply, the address (tarnel -ports)";
const char* const wrong_signature =
    "the chip may sit the wrong way round, or be none of the supported types; a broken data or "
    "status line reads so too: with the socket empty, tarnel -check tests each line";
const char* const data_path =
    "the cable's wires on those pins, the socket's contacts and the board's latch and read-back "
    "chips";

class BoardCheck : public ScratchTest {
  protected:
    // -check on `sim`, with a state file of `faults` when there are any.
    RunResult check(const std::string& sim, const std::string& faults) {
        std::vector<std::string> args = {"-check", "-sim", sim};
        if (!faults.empty()) {
            write_file(path("board.sim"), "chip " + sim + "\n" + faults);
            args.insert(args.end(), {"-simstate", "board.sim"});
        }
        return run(args);
    }
};

TEST_F(BoardCheck, GoodBoardsPassEveryStep) {
    struct Case {
        const char* sim;
        const char* socket;
    };
    const Case cases[] = {
        {"AT89C1051", "the socket holds an AT89C1051 (signature 1E 11 FF)"},
        {"AT89C2051-5", "the socket holds an AT89C2051-5 (signature 1E 21 05)"},
        {"AT89C4051", "the socket holds an AT89C4051 (signature 1E 41 FF)"},
        {"AT89C51", "the socket holds an AT89C51 (signature 1E 51 FF)"},
        {"AT89C52-5", "the socket holds an AT89C52-5 (signature 1E 52 05)"},
        {"empty", "the socket is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sim);
        const RunResult r = check(c.sim, "");
        EXPECT_EQ(r.out, check_output(step_names(c.sim, c.socket), 0, "", ""));
        EXPECT_EQ(r.status, 0);
    }
}

// Each way a board breaks, on 20- and 40-pin chips at 12 V and -5 and on
// the empty socket: the first step that fails, what it found, its hint,
// and nothing after it.
TEST_F(BoardCheck, BrokenBoardsFailAtTheBrokenPart) {
    struct Case {
        const char* sim;
        const char* faults;
        const char* socket; // the socket step's name when it passes
        int failed;         // the step, 0 for none
        const char* found;
        const char* hint;
    };
    const Case cases[] = {
        {"absent", "", "", 3, "status bit 6 reads 1 with control bit 3 at 1", no_board},
        {"AT89C2051", "fault control_readback\n", "", 2, "0x00 written, 0xFF read back",
         "set the port to SPP or bidirectional (PS/2) mode in the BIOS or the card's settings"},
        {"AT89C52-5", "fault status 6 1\n", "", 3, "status bit 6 reads 1 with control bit 3 at 1",
         no_board},
        {"empty", "fault status 6 0\n", "", 3, "status bit 6 reads 0 with control bit 3 at 0",
         no_board},
        {"AT89C51", "fault no_power\n", "", 3, "status bit 6 reads 1 with control bit 3 at 1",
         no_board},
        {"AT89C4051-5", "fault no_power\nfault status 6 0\n", "", 3,
         "status bit 6 reads 0 with control bit 3 at 0", no_board},
        // A stuck status line or a broken data line garbles the signature.
        {"AT89C2051", "fault status 3 1\n", "", 4, "unrecognised signature 68 84 EE",
         wrong_signature},
        {"AT89C52-5", "fault status 5 1\n", "", 4, "unrecognised signature 1A 12 01",
         wrong_signature},
        {"AT89C51-5", "fault data_line 6 open\n", "", 4, "unrecognised signature 5E 51 45",
         wrong_signature},
        // With the socket empty, or a signature the fault spares, the data
        // path names the line, its data pin and the status pin it came back on.
        {"empty", "fault data_line 3 open\n", "the socket is empty", 5,
         "data line 3 reads 1 when 0 was driven (data D3 on pin 5, read through status bit 6 "
         "on pin 10)",
         data_path},
        {"empty", "fault data_line 7 short\n", "the socket is empty", 5,
         "data line 7 reads 1 when 0 was driven (data D7 on pin 9, read through status bit 6 "
         "on pin 10)",
         data_path},
        {"AT89C1051", "fault data_line 0 short\n",
         "the socket holds an AT89C1051 (signature 1E 11 FF)", 5,
         "data line 0 reads 0 when 1 was driven (data D0 on pin 2, read through status bit 3 "
         "on pin 15)",
         data_path},
        {"empty", "fault status 4 0\n", "the socket is empty", 5,
         "data line 1 reads 1 when 0 was driven (data D1 on pin 3, read through status bit 4 "
         "on pin 13)",
         data_path},
        {"empty", "fault data_line 5 open\nfault data_line 2 open\n", "the socket is empty", 5,
         "data line 2 reads 1 when 0 was driven (data D2 on pin 4, read through status bit 5 "
         "on pin 12)",
         data_path},
        // Status bit 7 carries nothing of the board's.
        {"AT89C2051", "fault status 7 1\n", "the socket holds an AT89C2051 (signature 1E 21 FF)", 0,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sim) + ": " + c.faults);
        const RunResult r = check(c.sim, c.faults);
        EXPECT_EQ(r.out, check_output(step_names(c.sim, c.failed == 4 ? "the socket" : c.socket),
                                      c.failed, c.found, c.hint));
        EXPECT_EQ(r.status, c.failed ? 1 : 0);
    }
}

// A port that cannot be taken is the first step's failure, with the
// system's reason or the error that came before it.
// Opening and closing the port print nothing: the message comes back whole,
// in the order its steps failed, for the run to print.
TEST_F(BoardCheck, PortOpenAndCloseGiveTheirLinesBack) {
    struct Case {
        PortRequest request;
        std::string message;
    };
    const Case cases[] = {
        {{"AT89C99", nullptr, nullptr, nullptr, false, nullptr, false, 0x378, false, false, false},
         "error: unknown chip type 'AT89C99' for -sim.\n"},
        {{"AT89C2051", "no/such/board.sim", nullptr, nullptr, false, nullptr, false, 0x378, false,
          false, false},
         "error: cannot lock state file no/such/board.sim: cannot create "
         "no/such/board.sim.lock: No such file or directory\n"},
        {{"AT89C2051", nullptr, nullptr, "no/such/port.vcd", false, nullptr, false, 0x378, false,
          false, false},
         "error: cannot write trace file no/such/port.vcd: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Connection connection{};
        std::string message;
        testing::internal::CaptureStdout();
        EXPECT_EQ(port_open(c.request, PortUse::registers, connection, message), 1);
        std::string closed;
        EXPECT_EQ(port_close(connection, 1, closed), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        EXPECT_EQ(message.back(), '\n');
        EXPECT_EQ(closed, "");
    }
}

TEST_F(BoardCheck, PortThatCannotBeOpened) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-check", "-dev", path("parport7")},
         "check: the port opens: " + path("parport7") +
             " through ppdev ... failed: No such file or directory"},
        {{"-check", "-sim", "AT89C2051", "-simstate", "no/such/board.sim"},
         "error: cannot lock state file no/such/board.sim: cannot create "
         "no/such/board.sim.lock: No such file or directory\n"
         "check: the port opens: the simulated board (-sim AT89C2051) ... failed: the error "
         "above\nhint: the file the error names (-simstate, -simtrace, -trace)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(r.out.find("check: the control"), std::string::npos);
        EXPECT_EQ(r.status, 1);
    }
}

// The same boards in an ordinary run: the fault shows as it would on the
// bench, not as a check's words.
TEST_F(BoardCheck, BrokenBoardsFailOrdinaryRuns) {
    write_file(path("fw.bin"), random_bytes(64, 7));
    struct Case {
        const char* sim;
        const char* faults;
        std::vector<std::string> args;
        std::string out; // what the output ends with
        int status;
    };
    const Case cases[] = {
        {"AT89C51", "fault no_power\n", {"-i"}, "error: FP51 hardware not found\n", 1},
        {"AT89C2051-5",
         "fault status 6 1\n",
         {"-r", "d.bin"},
         "error: FP51 hardware not found\n",
         1},
        {"AT89C2051", "fault control_readback\n", {"-i"}, not_recognised, 1},
        {"AT89C52", "fault status 4 0\n", {"-i"}, not_recognised, 1},
        {"AT89C4051-5", "fault data_line 6 open\n", {"-e", "-p", "fw.bin"}, not_recognised, 1},
        // A signature the fault spares, and the byte it does not.
        {"AT89C51",
         "fault data_line 1 short\n",
         {"-e", "-p", "fw.bin"},
         "error: programing not successful\n",
         1},
        {"AT89C2051-5",
         "fault status 7 1\n",
         {"-e", "-p", "fw.bin", "-v", "fw.bin"},
         "flash and file are identical\n",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sim) + ": " + c.faults);
        write_file(path("board.sim"), std::string("chip ") + c.sim + "\n" + c.faults);
        std::vector<std::string> args = {"-sim", c.sim, "-simstate", "board.sim"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        ASSERT_GE(r.out.size(), c.out.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out) << r.out;
        EXPECT_EQ(r.status, c.status);
    }
}

// The check's board steps in process, on the board model: the data path
// drives every line, yet no PROG line falls and no 12 V comes on while it
// runs, whatever chip sits in the socket, and none at all in the whole check.
TEST(BoardCheckSteps, DataPathNeverProgramsOrStressesTheChip) {
    for (const char* sim :
         {"AT89C1051", "AT89C2051", "AT89C4051-5", "AT89C51", "AT89C52-5", "empty"}) {
        SCOPED_TRACE(sim);
        SimBoardPtr board;
        std::string error;
        ASSERT_EQ(sim_open(sim, nullptr, nullptr, false, board, error), 0) << error;
        Port port{};
        port_use_sim(port, *board);
        Programmer p = programmer_on(port, nullptr);
        EXPECT_EQ(check_control_readback(p).failed, 0);
        EXPECT_EQ(check_loop_back(p, 8).failed, 0);
        const SocketCheck socket = check_socket(p);
        EXPECT_EQ(socket.empty, std::string(sim) == "empty");
        const SimStats before = sim_stats(*board);
        EXPECT_EQ(before.vpp_12v_switches, 0);
        EXPECT_EQ(sim_lines(*board).prog, 0);
        EXPECT_EQ(check_data_path(p).failed, 0);
        const SimStats after = sim_stats(*board);
        EXPECT_EQ(after.prog_falls, before.prog_falls);
        EXPECT_EQ(after.vpp_12v_switches, 0);
        const SimLines lines = sim_lines(*board);
        EXPECT_EQ(lines.prog, 0);
        EXPECT_EQ(lines.vcc, 0); // left unpowered
        EXPECT_GT(after.port_writes - before.port_writes, 16 * 3);
        for (int a = 0; a < sim_flash_size(*board); ++a)
            ASSERT_EQ(sim_flash(*board)[a], 0xFF) << a;
        EXPECT_EQ(sim_close(*board), 0);
    }
}

} // namespace
