// Arrivals board: initial rows, schedule changes with their random draws in
// order, delays past midnight, flap timers and the clatter.
#include <gtest/gtest.h>

#include <string>

#include "audio/snd.h"
#include "core/base.h"
#include "gfx/txt.h"
#include "world/board.h"

namespace {

std::string cp(const char* utf8) {
    char buf[128];
    txt_utf8_to_cp1251(utf8, buf, sizeof buf);
    return buf;
}

std::string target(int r) { return std::string(board.target[r], BOARD_COLS); }
std::string shown(int r) { return std::string(board.shown[r], BOARD_COLS); }

// The draws of one schedule change, in the board's order: timer, row, step, delay.
struct ChangeDraws {
    int row;
    int step;   // 1 or 2
    int delay;  // minutes, when the new status is "delayed"
};
ChangeDraws draws_for_seed(uint32_t seed, int status_of_row[BOARD_ROWS]) {
    rng_seed(seed);
    rng_unit();
    ChangeDraws d;
    d.row = (int)(rng_next() % 6);
    d.step = 1 + (int)(rng_next() & 1);
    d.delay = 0;
    if ((status_of_row[d.row] + d.step) % 5 == 2) d.delay = (int)(rng_next() & 3) * 5 + 15;
    return d;
}

// First seed whose change picks `row` and advances it by `step` (and, when
// wanted, delays it by `delay` minutes) with the given statuses.
uint32_t find_seed(int row, int step, int delay, int status_of_row[BOARD_ROWS]) {
    for (uint32_t s = 1; s < 200000; s++) {
        ChangeDraws d = draws_for_seed(s, status_of_row);
        if (d.row == row && d.step == step && (delay == 0 || d.delay == delay)) return s;
    }
    ADD_FAILURE() << "no seed found";
    return 1;
}

// Runs the board up to the first schedule change: 2.99 s of quiet, then a
// 0.01 s frame in which the change happens.
void run_to_first_change(uint32_t seed) {
    board_update(2.99f);
    rng_seed(seed);
    board_update(0.01f);
}

}  // namespace

TEST(Board, InitialRowsLineUpUnderTheHeader) {
    board_init();
    // Columns: flight 0..6, city 8..19, time 21..25, status 27..35.
    const char* rows[BOARD_ROWS] = {
        u8"VT-2001 МОСКВА       14:05 ПРИБЫЛ   ",
        u8"AM-0056 ЕРЕВАН       14:30 ПОСАДКА  ",
        u8"NR-1998 С.-ПЕТЕРБУРГ 14:55 ЗАДЕРЖАН ",
        u8"DU-5600 НОВОСИБИРСК  15:10 ОЖИДАЕТСЯ",
        u8"FD-5020 КИЕВ         15:30 ПО ПЛАНУ ",
        u8"ICQ-123 МИНСК        15:55 ОЖИДАЕТСЯ",
    };
    for (int r = 0; r < BOARD_ROWS; r++) {
        std::string want = cp(rows[r]);
        ASSERT_EQ(want.size(), (size_t)BOARD_COLS) << r;
        EXPECT_EQ(target(r), want) << "row " << r;
        EXPECT_EQ(shown(r), want) << "the board starts at rest, row " << r;
        EXPECT_EQ(board.target[r][BOARD_COLS], 0);
        for (int j = 0; j < BOARD_COLS; j++) EXPECT_EQ(board.flip[r][j], 0.0f);
    }
    EXPECT_FLOAT_EQ(board.next_change, 3.0f);
}

TEST(Board, LongFieldsAreCutAtTheirWidth) {
    board_init();
    board.minutes[0] = 23 * 60 + 59;
    board.status[0] = 99;  // out of range: no status text at all
    board_format_row(0);
    EXPECT_EQ(target(0), cp(u8"VT-2001 МОСКВА       23:59          "));
    board_format_row(-1);  // ignored, no crash
    board_format_row(BOARD_ROWS);
}

TEST(Board, NothingChangesBeforeThreeSeconds) {
    board_init();
    rng_seed(5);
    uint32_t before = rng_state();
    board_update(1.5f);
    board_update(1.49f);
    EXPECT_EQ(rng_state(), before) << "no draw while the board is at rest";
    for (int r = 0; r < BOARD_ROWS; r++) EXPECT_EQ(shown(r), target(r));
}

TEST(Board, StatusFourAdvancedByTwoBecomesOne) {
    board_init();
    int statuses[BOARD_ROWS];
    for (int r = 0; r < BOARD_ROWS; r++) statuses[r] = board.status[r];
    ASSERT_EQ(statuses[4], BOARD_ON_TIME);
    uint32_t seed = find_seed(4, 2, 0, statuses);

    uint32_t flaps = snd_mixer.requested_by_id[SND_FLAPS];
    run_to_first_change(seed);

    EXPECT_EQ(board.status[4], BOARD_LANDING);
    EXPECT_EQ(board.minutes[4], 930) << "only a delay changes the time";
    EXPECT_EQ(target(4), cp(u8"FD-5020 КИЕВ         15:30 ПОСАДКА  "));
    EXPECT_GE(board.next_change, 5.0f);
    EXPECT_LE(board.next_change, 11.0f);
    EXPECT_EQ(snd_mixer.requested_by_id[SND_FLAPS], flaps + 1) << "one clatter per change";
    EXPECT_EQ(snd_mixer.last_id, SND_FLAPS);

    // Only the status cells that differ flip; the rest of the row stays put.
    for (int j = 0; j < BOARD_COLS; j++) {
        bool differs = j >= 27 && cp(u8"ПО ПЛАНУ ")[j - 27] != cp(u8"ПОСАДКА  ")[j - 27];
        if (differs) {
            EXPECT_NEAR(board.flip[4][j], 0.25f + 0.025f * j - 0.01f, 1e-5) << j;
            unsigned char c = (unsigned char)board.shown[4][j];
            EXPECT_TRUE(c >= 0xC0 && c <= 0xDF) << "a random capital while flipping, column " << j;
        } else {
            EXPECT_EQ(board.flip[4][j], 0.0f) << j;
            EXPECT_EQ(board.shown[4][j], board.target[4][j]) << j;
        }
    }
    for (int r = 0; r < BOARD_ROWS; r++) {
        if (r != 4) {
            EXPECT_EQ(shown(r), target(r)) << "other rows untouched, row " << r;
        }
    }
}

TEST(Board, DrawsComeInTheStatedOrder) {
    board_init();
    int statuses[BOARD_ROWS];
    for (int r = 0; r < BOARD_ROWS; r++) statuses[r] = board.status[r];
    uint32_t seed = find_seed(4, 2, 0, statuses);  // 4 -> 1: no delay draw
    run_to_first_change(seed);
    int flipping = 0;
    for (int j = 0; j < BOARD_COLS; j++) flipping += board.flip[4][j] > 0.0f;

    uint32_t after = rng_state();

    // Timer, row, step, then one draw per flipping cell of this frame.
    rng_seed(seed);
    for (int i = 0; i < 3 + flipping; i++) rng_next();
    EXPECT_EQ(after, rng_state());
}

TEST(Board, DelayPastMidnightWrapsToTheSmallHours) {
    board_init();
    int statuses[BOARD_ROWS];
    for (int r = 0; r < BOARD_ROWS; r++) statuses[r] = BOARD_LANDING;  // one step makes any row delayed
    uint32_t seed = find_seed(1, 1, 30, statuses);
    for (int r = 0; r < BOARD_ROWS; r++) board.status[r] = BOARD_LANDING;
    board.minutes[1] = 23 * 60 + 50;  // 23:50 + 30 min
    board_format_row(1);
    for (int j = 0; j < BOARD_COLS + 1; j++) board.shown[1][j] = board.target[1][j];

    run_to_first_change(seed);
    EXPECT_EQ(board.status[1], BOARD_DELAYED);
    EXPECT_EQ(target(1), cp(u8"AM-0056 ЕРЕВАН       00:20 ЗАДЕРЖАН "));
}

TEST(Board, DelayAddsFifteenToThirtyMinutes) {
    // Each of the four delay values from its own seed; row 2 from 1 to 2.
    for (int delay = 15; delay <= 30; delay += 5) {
        board_init();
        int statuses[BOARD_ROWS];
        for (int r = 0; r < BOARD_ROWS; r++) statuses[r] = board.status[r];
        statuses[2] = BOARD_LANDING;
        uint32_t seed = find_seed(2, 1, delay, statuses);
        board.status[2] = BOARD_LANDING;
        run_to_first_change(seed);
        EXPECT_EQ(board.minutes[2], 895 + delay) << delay;
    }
}

TEST(Board, FlapsOfColumnZeroAndThirtyFiveSettleOnTime) {
    board_init();
    int statuses[BOARD_ROWS];
    for (int r = 0; r < BOARD_ROWS; r++) statuses[r] = board.status[r];
    uint32_t seed = find_seed(3, 1, 0, statuses);  // "ОЖИДАЕТСЯ" -> "ПО ПЛАНУ": column 35 changes
    // Column 0 never changes by itself; a stale flap there must flip too.
    board.shown[3][0] = 'X';
    run_to_first_change(seed);  // the change frame already took 0.01 s off

    ASSERT_NEAR(board.flip[3][0], 0.24f, 1e-5);
    ASSERT_NEAR(board.flip[3][35], 1.115f, 1e-5);
    board_update(0.23f);  // 0.24 s after the change
    EXPECT_GT(board.flip[3][0], 0.0f);
    EXPECT_NE(board.shown[3][0], board.target[3][0]);
    board_update(0.02f);  // 0.26 s
    EXPECT_EQ(board.flip[3][0], 0.0f);
    EXPECT_EQ(board.shown[3][0], 'D');  // "DU-5600"
    EXPECT_GT(board.flip[3][35], 0.0f);

    board_update(0.85f);  // 1.11 s
    EXPECT_GT(board.flip[3][35], 0.0f);
    board_update(0.03f);  // 1.14 s
    EXPECT_EQ(board.flip[3][35], 0.0f);
    EXPECT_EQ(shown(3), target(3)) << "the whole row has settled";
}
