// The passport-control officer: the dialog record the scene logic drives, the
// dialog box at the bottom of the screen, and his remark under the forms.
#pragma once

const int DIALOG_TEXT_SIZE = 300;
const int OFFICER_REMARK_SIZE = 200;

// Filled only by dialog_set; the text stays until the next dialog_set.
struct DialogState {
    int dialog_mode;              // the step of the conversation: 0, 1, 2, 4, 5 or 6
    char text[DIALOG_TEXT_SIZE];  // the officer's line, CP1251
    int answer_count;             // 1..3
    const char* answers[3];       // CP1251; beyond the count null
    float revealed;               // characters revealed so far
    int last_blip;                // revealed / 2 when the last blip played
    int mouse_answer;             // chosen by a click in this frame's drawing, -1 for none
};
extern DialogState dialog;

extern char OfficerRemark[OFFICER_REMARK_SIZE];  // CP1251; empty when nothing is shown
// 1 while the remark says the link to the server is down; the next connection
// replaces such a remark with one saying the link is back.
extern int officer_remark_offline;

void dialog_set(int mode, const char* text, int count, const char* a1, const char* a2, const char* a3);
void dialog_open(void);  // the greeting: mode 6 for a signed-in resident, else mode 0
// The box with portrait, name, the revealed text and, once it is whole, the
// numbered answers; a click on an answer sets mouse_answer.
void dialog_draw(void);
void officer_say(const char* text);  // a bounded copy into OfficerRemark, and the click sound
void officer_say_offline(const char* text);  // officer_say of a remark about the lost link
void officer_clear(void);                     // no remark (a form opens, a sign-in is accepted)
void remark_draw(int x, int y);      // "Офицер:" and the remark, wrapped
