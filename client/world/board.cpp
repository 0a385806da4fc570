// Arrivals board: state machine (pure, drawn from the one random stream) and
// its drawing as 3D text on the hall's east wall.
#include "world/board.h"

#include <GL/gl.h>

#include "audio/snd.h"
#include "core/base.h"
#include "gfx/txt.h"

ArrivalsBoard board;

// Flight, city (UTF-8 source; CP1251 at run time), scheduled minutes, status.
struct BoardFlight {
    const char* flight;
    const char* city;
    int32_t minutes;
    int status;
};
static const BoardFlight BOARD_FLIGHTS[BOARD_ROWS] = {
    {"VT-2001", u8"МОСКВА",       845, BOARD_ARRIVED},
    {"AM-0056", u8"ЕРЕВАН",       870, BOARD_LANDING},
    {"NR-1998", u8"С.-ПЕТЕРБУРГ", 895, BOARD_DELAYED},
    {"DU-5600", u8"НОВОСИБИРСК",  910, BOARD_EXPECTED},
    {"FD-5020", u8"КИЕВ",         930, BOARD_ON_TIME},
    {"ICQ-123", u8"МИНСК",        955, BOARD_EXPECTED},
};

static const char* const BOARD_STATUS_TEXT[BOARD_STATUSES] = {
    u8"ПРИБЫЛ", u8"ПОСАДКА", u8"ЗАДЕРЖАН", u8"ОЖИДАЕТСЯ", u8"ПО ПЛАНУ",
};

static const char* const BOARD_TITLE = u8"ПРИЛЁТ  /  ARRIVALS";
static const char* const BOARD_HEADER = u8"РЕЙС    ОТКУДА       ВРЕМЯ СТАТУС";

// Field columns of a row: first column and width.
const int COL_FLIGHT = 0, W_FLIGHT = 7;
const int COL_CITY = 8, W_CITY = 12;
const int COL_TIME = 21, W_TIME = 5;
const int COL_STATUS = 27, W_STATUS = 9;

static void put_field(char* row, int col, int width, const char* text) {
    for (int i = 0; i < width && text[i]; i++) row[col + i] = text[i];
}

void board_format_row(int k) {
    if (k < 0 || k >= BOARD_ROWS) return;
    char* row = board.target[k];
    for (int j = 0; j < BOARD_COLS; j++) row[j] = ' ';
    row[BOARD_COLS] = 0;
    int f = board.flight[k];
    if (f < 0 || f >= BOARD_ROWS) f = k;
    put_field(row, COL_FLIGHT, W_FLIGHT, BOARD_FLIGHTS[f].flight);
    put_field(row, COL_CITY, W_CITY, txt_local(BOARD_FLIGHTS[f].city));

    // Delays only add minutes, so the count stays positive; reduce it anyway
    // so that no value can print outside 00:00..23:59.
    int32_t m = board.minutes[k];
    int hh = (int)(((m / 60) % 24 + 24) % 24);
    int mm = (int)((m % 60 + 60) % 60);
    char time[6] = {(char)('0' + hh / 10), (char)('0' + hh % 10), ':', (char)('0' + mm / 10),
                    (char)('0' + mm % 10), 0};
    put_field(row, COL_TIME, W_TIME, time);

    int s = board.status[k];
    if (s >= 0 && s < BOARD_STATUSES) put_field(row, COL_STATUS, W_STATUS, txt_local(BOARD_STATUS_TEXT[s]));
}

void board_init(void) {
    for (int k = 0; k < BOARD_ROWS; k++) {
        board.flight[k] = k;
        board.minutes[k] = BOARD_FLIGHTS[k].minutes;
        board.status[k] = BOARD_FLIGHTS[k].status;
        board_format_row(k);
        mem_copy(board.shown[k], board.target[k], BOARD_COLS + 1);
        for (int j = 0; j < BOARD_COLS; j++) board.flip[k][j] = 0.0f;
    }
    board.next_change = 3.0f;
}

// One schedule change. Draw order: timer, row, step, delay.
static void board_change(void) {
    board.next_change = rng_unit() * 6.0f + 5.0f;
    int r = (int)(rng_next() % BOARD_ROWS);
    board.status[r] = (board.status[r] + 1 + (int)(rng_next() & 1)) % BOARD_STATUSES;
    if (board.status[r] == BOARD_DELAYED) board.minutes[r] += (int32_t)(rng_next() & 3) * 5 + 15;
    board_format_row(r);
    int changed = 0;
    for (int j = 0; j < BOARD_COLS; j++) {
        if (board.target[r][j] != board.shown[r][j]) {
            board.flip[r][j] = 0.25f + 0.025f * (float)j;  // cells to the right start later and run longer
            changed = 1;
        }
    }
    if (changed) snd_play(SND_FLAPS, 0.35f);
}

void board_update(float dt) {
    board.next_change -= dt;
    if (board.next_change <= 0.0f) board_change();
    for (int r = 0; r < BOARD_ROWS; r++) {
        for (int j = 0; j < BOARD_COLS; j++) {
            if (board.flip[r][j] <= 0.0f) continue;
            board.flip[r][j] -= dt;
            if (board.flip[r][j] > 0.0f) {
                board.shown[r][j] = (char)(0xC0 + (rng_next() & 0x1F));  // a random capital А..Я
            } else {
                board.flip[r][j] = 0.0f;
                board.shown[r][j] = board.target[r][j];
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Drawing: on the east wall's face at x = 9.69, text running toward +z so that
// it reads left to right for a viewer facing the wall.

const float BOARD_X = 9.69f;
const float BOARD_Z0 = -4.0f;
const float BOARD_CELL_W = 0.18f;
const float BOARD_CELL_H = 0.22f;
const float BOARD_GLYPH_H = 0.16f;

// One character alone, centred in its flap cell of column j.
static void board_char(unsigned char c, int j, float y, uint32_t colour) {
    if (font_mono.line_height <= 0) return;
    char one[2] = {(char)c, 0};
    float advance = (float)font_mono.advance[c];
    float z = BOARD_Z0 + BOARD_CELL_W * (float)j +
              (BOARD_CELL_W - BOARD_GLYPH_H * advance / (float)font_mono.line_height) * 0.5f;
    txt_draw_3d(&font_mono, one, BOARD_X, y, z, 0.0f, 1.0f, BOARD_GLYPH_H, colour);
}

static uint32_t board_cell_colour(int r, int j) {
    if (board.flip[r][j] > 0.0f) return 0xB0B0A0;
    if (j < COL_STATUS) return 0xF0F0E0;
    if (board.status[r] == BOARD_ARRIVED) return 0x70FF70;
    if (board.status[r] == BOARD_DELAYED) return 0xFF6040;
    return 0xFFE070;
}

void board_draw(void) {
    glEnable(GL_ALPHA_TEST);
    txt_draw_3d(&font_bold, txt_local(BOARD_TITLE), BOARD_X, 3.95f, BOARD_Z0, 0.0f, 1.0f, 0.2f, 0xFFD040);
    const char* header = txt_local(BOARD_HEADER);
    for (int i = 0; header[i]; i++) {
        if (header[i] != ' ') board_char((unsigned char)header[i], i, 3.7f, 0x9AA0B0);
    }
    for (int r = 0; r < BOARD_ROWS; r++) {
        float y = 2.38f + (float)(BOARD_ROWS - 1 - r) * BOARD_CELL_H;
        for (int j = 0; j < BOARD_COLS; j++) {
            unsigned char c = (unsigned char)board.shown[r][j];
            if (c != ' ' && c != 0) board_char(c, j, y, board_cell_colour(r, j));
        }
    }
    glDisable(GL_ALPHA_TEST);
}
