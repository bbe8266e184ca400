// The dry run's clock: what it charges for the primitives, and the ready
// wait after a write pulse, which it takes in one step.
#include "port/port.h"
#include "programmer/programmer.h"

#include <gtest/gtest.h>

namespace {

struct Clocked {
    BoardClock clock;
    Port port;
    Programmer p;
    explicit Clocked(int64_t write_time_us) {
        port_use_clock(port, clock, write_time_us);
        p = programmer_on(port, nullptr);
    }
};

TEST(BoardClock, ChargesEachAccessAndWait) {
    Clocked c(1500);
    // A select write: three writes, two reads, two waits of 10 us and the
    // counter read each wait starts with.
    write_select(c.p, 0x10);
    EXPECT_EQ(c.clock.now, 5 * 10 + 2 * (100 + 1));
    EXPECT_EQ(read_data_byte(c.p), 0x00);
}

// The ready wait ends at the first poll that comes after the write time, as
// polls back to back would; past 50 ms it gives up.
TEST(BoardClock, ReadyWaitLastsTheWriteTimeAfterThePulse) {
    for (const int64_t write_us : {0, 1, 37, 1200, 1500, 49000, 60000}) {
        SCOPED_TRACE(write_us);
        Clocked c(write_us);
        Programmer& p = c.p;
        write_channel(p, l3_drivers | l3_prog, ch_mode); // write strobe low
        sel_set(p, sel_prog);
        l3_set(p, l3_write_strobe);
        const int64_t busy_until = c.clock.busy_until;
        EXPECT_GT(busy_until, 0);
        const int not_ready = wait_ready(p);
        // The last poll: its read starts 10 counts before the wait's
        // closing select write, which costs 5 accesses and two waits.
        const int64_t last_poll = c.clock.now - (5 * 10 + 2 * (100 + 1)) - 10;
        if (write_us < 50000) {
            EXPECT_EQ(not_ready, 0);
            EXPECT_GE(last_poll, busy_until);
            // The poll before it, a read and a counter read earlier, saw the chip busy.
            if (write_us > 100) {
                EXPECT_LT(last_poll - 11, busy_until);
            }
        } else {
            EXPECT_EQ(not_ready, 1);
            EXPECT_LT(last_poll, busy_until);
        }
    }
}

// A pulse of the select gate alone, as an erase makes, starts no write time.
TEST(BoardClock, OnlyTheWriteStrobeStartsAWrite) {
    Clocked c(1500);
    write_channel(c.p, l3_drivers | l3_prog | l3_write_strobe, ch_mode);
    sel_set(c.p, sel_prog);
    sel_clear(c.p, sel_prog);
    sel_set(c.p, sel_prog);
    EXPECT_EQ(c.clock.busy_until, 0);
}

} // namespace
