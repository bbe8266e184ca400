// Stand-in for InpOut32's inpout32.dll: Inp32 and Out32 at the port's three
// registers reach the simulated board, so the product's InpOut32 path drives a
// simulated chip under Wine. tarnel times its runs on the real clock here, so
// before each access the board's clock is brought up to the real time since
// the first call; the board's own 1 us per access may keep it ahead, which
// only lengthens the pulses and waits it sees.
//
// Environment:
//   TARNEL_INPOUT_CHIP    -sim type of the board (default AT89C2051)
//   TARNEL_INPOUT_STATE   -simstate file, TARNEL_INPOUT_TRACE -simtrace file
//   TARNEL_INPOUT_BASE    the port's base address in hex (default 378)
//   TARNEL_INPOUT_CLOSED  when set, IsInpOutDriverOpen says 0, as before the
//                         driver was ever installed
//   TARNEL_INPOUT_LOG     file that receives the misuses and, at unload, the
//                         accesses counted and the board lines left
#include "board_lines.h"
#include "sim/sim.h"
#include "standin.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const standin_log_variable = "TARNEL_INPOUT_LOG";

struct StandIn {
    int opened = 0; // 1 board open, -1 it failed to open
    SimBoardPtr board;
    unsigned base = 0x378;
    int64_t accesses = 0;
    LARGE_INTEGER frequency{};
    LARGE_INTEGER start{};
    BoardLines lines;
};
StandIn standin;

bool board_open() {
    if (standin.opened == 0) {
        standin.base =
            static_cast<unsigned>(std::strtoul(env_or("TARNEL_INPOUT_BASE", "378"), nullptr, 16));
        QueryPerformanceFrequency(&standin.frequency);
        QueryPerformanceCounter(&standin.start);
        std::string error;
        standin.opened = sim_open(env_or("TARNEL_INPOUT_CHIP", "AT89C2051"),
                                  std::getenv("TARNEL_INPOUT_STATE"),
                                  std::getenv("TARNEL_INPOUT_TRACE"), false, standin.board, error);
        if (standin.opened != 0)
            std::printf("error: %s\n", error.c_str());
        standin.opened = standin.opened == 0 ? 1 : -1;
    }
    return standin.opened == 1;
}

void catch_up_with_real_time() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t real =
        (now.QuadPart - standin.start.QuadPart) * sim_counter_hz / standin.frequency.QuadPart;
    const int64_t behind = real - sim_stats(*standin.board).virtual_counts;
    if (behind > 0)
        sim_counter_wait(*standin.board, behind);
}

// The register offset of `address`, or -1 for a port not on the board.
int offset_of(short address, const char* call) {
    const unsigned offset = static_cast<unsigned short>(address) - standin.base;
    if (offset <= 2)
        return static_cast<int>(offset);
    log_line("%s at %04X, not a port of the board at %04X", call,
             static_cast<unsigned short>(address), standin.base);
    return -1;
}

void board_close() {
    if (standin.opened != 1)
        return;
    const BoardLines& b = standin.lines;
    log_line("unload after %lld accesses", static_cast<long long>(standin.accesses));
    log_line("lines control=%02X select=%02X l1=%02X l2=%02X l3=%02X l6=%02X%s", b.control,
             b.select, b.latch[1], b.latch[2], b.latch[3], b.latch[6],
             board_lines_at_rest(b) ? " at rest" : "");
    if (sim_close(*standin.board) != 0)
        std::fputs(sim_error_lines(*standin.board).c_str(), stdout);
    standin.board.reset();
    standin.opened = 0;
}

} // namespace

extern "C" {

short __stdcall Inp32(short address) {
    if (!board_open())
        return 0xFF; // nothing drives the lines
    const int offset = offset_of(address, "Inp32");
    if (offset < 0)
        return 0xFF;
    catch_up_with_real_time();
    ++standin.accesses;
    return sim_port_read(*standin.board, static_cast<uint16_t>(offset));
}

void __stdcall Out32(short address, short value) {
    if (!board_open())
        return;
    const int offset = offset_of(address, "Out32");
    if (offset < 0)
        return;
    catch_up_with_real_time();
    ++standin.accesses;
    const auto byte = static_cast<uint8_t>(value);
    board_lines_write(standin.lines, static_cast<uint16_t>(offset), byte);
    sim_port_write(*standin.board, static_cast<uint16_t>(offset), byte);
}

BOOL __stdcall IsInpOutDriverOpen() {
    if (std::getenv("TARNEL_INPOUT_CLOSED"))
        return FALSE;
    return board_open() ? TRUE : FALSE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // At FreeLibrary or at the process's end: the chip goes to its state file.
    if (reason == DLL_PROCESS_DETACH)
        board_close();
    return TRUE;
}

} // extern "C"
