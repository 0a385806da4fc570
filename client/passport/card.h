// The arrival card: the registration form with its live photo, and REG.
#pragma once

#include "core/types.h"
#include "gfx/ui.h"

const int CARD_FIELD_COUNT = 5;
const int CARD_FIELD_SIZE = 32;
enum CardField {
    CARD_NICK = 0,
    CARD_PASSWORD = 1,
    CARD_REPEAT = 2,
    CARD_YEAR = 3,  // digits only
    CARD_CITY = 4,
};
extern const int CARD_FIELD_LIMITS[CARD_FIELD_COUNT];  // characters: 16, 16, 16, 4, 24

struct ArrivalCard {
    char field[CARD_FIELD_COUNT][CARD_FIELD_SIZE];  // CP1251, indexed by CardField
    Appearance appearance;                          // also what SLOT_PHOTO shows
};
extern ArrivalCard card;

void card_open(void);    // empty fields, default looks, SCENE_ARRIVAL_CARD, scene_time = 0
void card_draw(void);    // the card and its controls; 2D pass of SCENE_ARRIVAL_CARD
// The card's board, opaque: card_draw covers all of it (the scene dims only around it).
UiRect card_board(void);
void card_submit(void);  // "Подать анкету" and Enter
void card_repaint_photo(void);  // SLOT_PHOTO from card.appearance
// The server refused a REG (code word): the officer's remark and the focus.
void card_refused(const char* code);
