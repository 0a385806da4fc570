// The split-flap arrivals board on the hall's east wall: six flights whose
// status (and, when delayed, time) changes every 5 to 11 seconds, the changed
// flaps running through random capitals before they settle. The housing and
// face are static hall geometry; this module owns the state, its formatting,
// the per-frame update and the characters drawn in world space.
#pragma once

#include <cstdint>

const int BOARD_ROWS = 6;
const int BOARD_COLS = 36;
const int BOARD_STATUSES = 5;

enum BoardStatus {
    BOARD_ARRIVED = 0,   // "ПРИБЫЛ"
    BOARD_LANDING = 1,   // "ПОСАДКА"
    BOARD_DELAYED = 2,   // "ЗАДЕРЖАН"
    BOARD_EXPECTED = 3,  // "ОЖИДАЕТСЯ"
    BOARD_ON_TIME = 4,   // "ПО ПЛАНУ"
};

// One global instance; set to its initial rows by board_init at start-up and
// updated while the user is in the airport. Texts are CP1251.
struct ArrivalsBoard {
    int flight[BOARD_ROWS];      // row k always shows flight k
    int32_t minutes[BOARD_ROWS]; // scheduled time, minutes since midnight (grows past 24 h on delays)
    int status[BOARD_ROWS];      // a BoardStatus
    char target[BOARD_ROWS][BOARD_COLS + 1];  // what the board should show
    char shown[BOARD_ROWS][BOARD_COLS + 1];   // what the flaps show now
    float flip[BOARD_ROWS][BOARD_COLS];       // seconds of flapping left; 0 = at rest
    float next_change;                        // seconds until the next schedule change
};
extern ArrivalsBoard board;

void board_init(void);             // initial rows, shown = target, next change in 3 s
void board_format_row(int row);    // writes target[row]; rows outside 0..5 are ignored
void board_update(float dt);       // once per frame while in the airport (not on the dial-up screen)
void board_draw(void);             // inside the hall pass, alpha test on
