// The passport (sign-in) form, the LOGIN request and the handler of the
// server's sign-in and registration refusals.
#pragma once

#include "gfx/ui.h"

const int LOGIN_FIELD_SIZE = 32;
const int LOGIN_FIELD_LIMIT = 16;  // characters per field

// Cleared when the form opens (the officer's mode 2, answer 1).
struct LoginForm {
    char nick[LOGIN_FIELD_SIZE];      // field 0
    char password[LOGIN_FIELD_SIZE];  // field 1
};
extern LoginForm login_form;

// Copies sent with the request in flight; the reply handler words its remarks with them.
struct PendingLogin {
    char nick[20];
    char password[40];
};
extern PendingLogin pending_login;
extern int badpass_count;  // "badpass" replies since the form opened

void login_draw(void);    // the form and its two buttons; 2D pass of SCENE_LOGIN
// The form's board, opaque: login_draw covers all of it (the scene dims only around it).
UiRect login_board(void);
void login_submit(void);  // "Предъявить" and Enter
// ERR LOGIN / ERR REG while a request is pending: request word, code word and
// the server's text (empty when it sent none). Clears AuthPending.
void auth_on_error(const char* request, const char* code, const char* text);
