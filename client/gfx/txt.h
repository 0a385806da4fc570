// Text: the CP1251 code page, the four bitmap fonts, measuring and drawing.
#pragma once

#include <cstdint>

// ---- code page: the one CP1251 <-> Unicode mapping (also serves the protocol) ----
uint16_t txt_cp1251_to_unicode(unsigned char c);  // 0x98 (unassigned) -> U+0020
int txt_unicode_to_cp1251(uint32_t code);         // the byte, or -1 when the page lacks it
// UTF-8 -> CP1251 into a caller buffer (always terminated); characters the page
// lacks become '?'. Returns the number of bytes written.
int txt_utf8_to_cp1251(const char* utf8, char* out, int size);
// The CP1251 form of a UTF-8 string literal, converted once and kept for the
// whole run (keyed by the literal's address). Only for literals: the source
// files are UTF-8 and the program shows CP1251.
const char* txt_local(const char* utf8_literal);
