// The demo advertisements, one function each, in the order they are listed.
// Sizes follow the surfaces' shapes (width : height): screens 1-2 4:3,
// screen 3 3:2, light boxes 2:3, the banner 8:1, the cart plates 2:1.
// Everything is integer arithmetic, so the files are the same on every machine.
#include "demo_ads.h"

#include "demo_draw.h"

namespace vtapack {

namespace {

const uint32_t NAVY = 0x0A1A3A, BLUE = 0x183A8A, GOLD = 0xFFD040, WHITE = 0xFFFFFF, BLACK = 0x000000;
const uint32_t RED = 0xC01818;

// Small fixed generator for flicker that must look random but stay the same.
struct Dice {
    uint32_t s;
    int roll(int n) {
        // The state wraps at 32 bits, which unsigned arithmetic defines, so a seed gives the same
        // rolls everywhere. The result comes from the upper half, as the low bits of such a
        // generator repeat after short periods.
        s = s * 1103515245u + 12345u;
        return (int)((s >> 16) % (uint32_t)n);
    }
};

// sin(k * 15 degrees) * 8, rounded; cosine is the entry six places on.
const int SIN8[24] = {0, 2, 4, 6, 7, 8, 8, 8, 7, 6, 4, 2, 0, -2, -4, -6, -7, -8, -8, -8, -7, -6, -4, -2};

// The whole part of the root, found by counting up: 320 gives 17, as 17 * 17 = 289 and 18 * 18 =
// 324. A negative v gives 0.
int isqrt(int v) {
    int r = 0;
    while ((r + 1) * (r + 1) <= v) r++;
    return r;
}

// A triangle wave of period 16 between -4 and 4, for steam and bobbing.
int wave(int t) {
    // The second % brings a negative t into 0..15: -3 becomes 13, which lies on the falling side
    // and gives 16 - 13 - 4 = -1.
    int m = ((t % 16) + 16) % 16;
    return (m < 8 ? m : 16 - m) - 4;
}

RgbaPicture picture_of(int w, int h) {
    RgbaPicture p;
    p.width = w;
    p.height = h;
    return p;
}

// ---- a prepaid dial-up card whose PIN is scratched free, then a glint ----------

void draw_card(Canvas& c, int x, int y, int w, int h) {
    canvas_vgradient(c, x, y, w, h, 0xFFB02A, 0xFF7A10);
    canvas_frame(c, x, y, w, h, 1, 0xB85A08);
    const int corners[4][2] = {{x, y}, {x + w - 1, y}, {x, y + h - 1}, {x + w - 1, y + h - 1}};
    for (const auto& p : corners) canvas_pixel(c, p[0], p[1], NAVY);  // rounded look on the backdrop
    canvas_text_centred(c, x + w / 2, y + 8, "VINTRA ONLINE", 2, BLUE);
    canvas_text_centred(c, x + w / 2, y + 28, u8"ИНТЕРНЕТ-КАРТА", 1, WHITE);
    canvas_text_shadow(c, x + (w - text_width(u8"10 ЧАСОВ", 3)) / 2, y + 40, u8"10 ЧАСОВ", 3, RED, 0xFFE8B0);
    canvas_text(c, x + 8, y + h - 12, u8"56 КБИТ/С", 1, BLUE);
    canvas_text(c, x + w - 8 - text_width(u8"БЕЗ АБОНПЛАТЫ", 1), y + h - 12, u8"БЕЗ АБОНПЛАТЫ", 1, BLUE);
}

// Frames 0-7 scratch the strip free, 8-12 move the glint and 13 is the long hold. Each frame is
// drawn from nothing, in the order backdrop, card, PIN, foil, glint, so that the foil covers a PIN
// that is already there.
DemoAd dialup_card() {
    const int W = 256, H = 192, CX = 28, CY = 36, CW = 200, CH = 118;
    const int SX = CX + 20, SY = CY + 70, SW = 160, SH = 18;  // the scratch strip
    DemoAd ad{"dialup_card.vta", "air_screen", "1,2", "prepaid dial-up card, its PIN scratched free", picture_of(W, H)};
    Dice dice{7};
    int jag[SH];
    // Rolled once before the frames, so the ragged edge keeps its shape as it moves instead of
    // flickering.
    for (int& j : jag) j = dice.roll(5);
    for (int f = 0; f < 14; f++) {
        Canvas c = canvas_make(W, H, NAVY);
        canvas_vgradient(c, 0, 0, W, H, NAVY, BLUE);
        canvas_text_shadow(c, (W - text_width(u8"ДОСТУП В ИНТЕРНЕТ", 2)) / 2, 10, u8"ДОСТУП В ИНТЕРНЕТ", 2, GOLD, BLACK);
        draw_card(c, CX, CY, CW, CH);
        canvas_rect(c, SX, SY, SW, SH, 0xFFF4D8);
        canvas_text_centred(c, SX + SW / 2, SY + 5, u8"ПИН 4817 2290 5531", 1, BLACK);
        // Silver foil right of the scratched edge; the edge is ragged.
        int edge = f < 8 ? SX + SW * f / 8 : SX + SW;
        for (int r = 0; r < SH; r++) {
            // In frame 3 the edge is at 48 + 160 * 3 / 8 = 108 and each row's foil starts 0 to 4
            // pixels further right; from frame 8 on the edge equals the strip's end and no foil is
            // drawn.
            int from = edge + (edge < SX + SW ? jag[r] : 0);
            for (int x = from; x < SX + SW; x++)
                canvas_pixel(c, x, SY + r, ((x + r) & 3) == 0 ? 0xA8ACB4 : 0xC8CCD4);
        }
        if (f >= 8 && f < 13) {  // a glint crosses the card
            // pos runs from -12 in frame 8 to 228 in frame 12, 60 a frame. Halving the row offset
            // slants the 8-pixel stripe one pixel right every two rows; at 228 it has just passed
            // the card's right side.
            int pos = CX - 40 + (f - 8) * 60;
            for (int yy = CY; yy < CY + CH; yy++)
                for (int xx = CX; xx < CX + CW; xx++) {
                    int d = xx - pos - (yy - CY) / 2;
                    if (d >= 0 && d < 8) {
                        uint8_t* p = &c.rgba[((size_t)yy * W + xx) * 4];
                        uint32_t old = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                        canvas_pixel(c, xx, yy, colour_mix(old, WHITE, 128));
                    }
                }
        }
        canvas_text_centred(c, W / 2, 170, u8"В КИОСКАХ И НА ПОЧТЕ", 1, 0xE0E8FF);
        ad.picture.frames.push_back(canvas_to_frame(c, f < 8 ? 180 : f < 13 ? 60 : 2500));
    }
    return ad;
}

// ---- an external modem dialling, shaking hands, then talking --------------------

DemoAd modem() {
    const int W = 240, H = 160, BX = 20, BY = 40, BW = 200, BH = 64;
    DemoAd ad{"modem.vta", "air_screen", "3", "external 56K modem dialling, its lights blinking", picture_of(W, H)};
    static const char* LABELS[8] = {"HS", "AA", "CD", "OH", "RD", "SD", "TR", "MR"};
    // These index on[] and must keep the order of LABELS, since the drawing loop uses one i for
    // both the light and its label.
    enum { HS, AA, CD, OH, RD, SD, TR, MR };
    Dice dice{56000};
    for (int f = 0; f < 20; f++) {
        int phase = f < 4 ? 0 : f < 8 ? 1 : 2;  // dialling, handshake, connected
        // Sets the steady lights of the phase; RD and SD start dark and are set below: SD blinks
        // while dialling, the two alternate in the handshake, and once connected they follow the
        // dice.
        bool on[8] = {true, phase == 0, phase == 2, true, false, false, true, true};
        if (phase == 0) on[SD] = f % 2 == 0;
        if (phase == 1) {
            on[RD] = f % 2 == 0;
            on[SD] = f % 2 == 1;
        }
        if (phase == 2) {
            on[RD] = dice.roll(3) != 0;
            on[SD] = dice.roll(2) != 0;
        }
        Canvas c = canvas_make(W, H, 0x101828);
        canvas_vgradient(c, 0, 0, W, H, 0x101828, 0x283850);
        canvas_text_shadow(c, (W - text_width(u8"МОДЕМ VINTRA 56К", 2)) / 2, 10, u8"МОДЕМ VINTRA 56К", 2, WHITE,
                           BLACK);
        canvas_rect(c, BX, BY, BW, BH, 0xD8D0B8);
        canvas_rect(c, BX, BY, BW, 3, 0xECE6D4);
        canvas_rect(c, BX, BY + BH - 4, BW, 4, 0x9A937E);
        canvas_text(c, BX + 8, BY + 7, "VINTRA", 1, BLUE);
        canvas_text(c, BX + BW - 8 - text_width("56000", 1), BY + 7, "56000", 1, 0x606060);
        canvas_rect(c, BX + 6, BY + 34, BW - 12, 20, 0x2A2A2A);
        for (int i = 0; i < 8; i++) {
            int lx = BX + 16 + i * 24;
            canvas_text_centred(c, lx, BY + 22, LABELS[i], 1, 0x404040);
            canvas_disc(c, lx, BY + 44, 3, on[i] ? 0xFF3020 : 0x401410);
            if (on[i]) canvas_pixel(c, lx - 1, BY + 43, 0xFFB0A0);
        }
        static const char* STATUS[3] = {u8"НАБОР НОМЕРА", u8"СОЕДИНЕНИЕ...", u8"СВЯЗЬ 56000"};
        canvas_text_centred(c, W / 2, 116, STATUS[phase], 2, 0x60FF60);
        // Steady while dialling and shaking hands, then shown in even frames only, so it blinks
        // once connected.
        if (phase < 2 || f % 2 == 0)
            canvas_text_centred(c, W / 2, 142, u8"ПОДКЛЮЧАЙТЕСЬ К VINTRA!", 1, GOLD);
        ad.picture.frames.push_back(canvas_to_frame(c, phase == 0 ? 250 : phase == 1 ? 200 : f == 19 ? 1500 : 120));
    }
    return ad;
}

// ---- an internet café's neon sign over a brick wall, with a steaming cup -------

void brick_wall(Canvas& c) {
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            // Odd rows are shifted by half a brick: in row 1 the upright joints fall at x = 7, 23
            // and so on, in row 0 at 15, 31. Every third brick along a row gets the lighter tone,
            // one place further back in each next row.
            int row = y / 8, shift = row % 2 ? 8 : 0;
            bool mortar = y % 8 == 7 || (x + shift) % 16 == 15;
            canvas_pixel(c, x, y, mortar ? 0x3A160E : (row + (x + shift) / 16) % 3 ? 0x5A2418 : 0x642A1C);
        }
}

void neon_text(Canvas& c, int cx, int y, const std::string& text, int scale, uint32_t light, uint32_t glow, bool lit) {
    int x = cx - text_width(text, scale) / 2;
    if (lit) {
        static const int AROUND[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : AROUND) canvas_text(c, x + d[0] * 2, y + d[1] * 2, text, scale, glow);
    }
    canvas_text(c, x, y, text, scale, lit ? light : colour_mix(glow, BLACK, 128));
}

void steam(Canvas& c, int f) {
    // As f grows the wave moves up 4 rows a frame and the gaps, 3 rows in every 12, move up 3.
    // Over the 12 frames of cafe() that is 48 and 36 rows, whole multiples of the periods 16 and
    // 12, so the loop has no jump.
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < 34; j++) {
            int x = 64 + k * 11 + wave(j + f * 4 + k * 5) / 2;
            if ((j + f * 3 + k * 7) % 12 < 9) canvas_rect(c, x, 110 + j, 2, 1, 0xC8C8C8);
        }
}

// A cup on its saucer, centred on x = 75, rim at y = 148.
void cup(Canvas& c) {
    canvas_ring(c, 97, 160, 9, 3, 0xF0F0F0);  // handle; the body covers its left half
    for (int y = 148; y < 178; y++) {
        // Half the cup's width at this row: 22 at the rim and 16 at y = 173; then the last four
        // rows lose a further 2 each to round the foot, ending at 7.
        int hw = 22 - (y - 148) / 4 - (y >= 174 ? (y - 173) * 2 : 0);
        canvas_rect(c, 75 - hw, y, 2 * hw + 1, 1, y < 151 ? 0x4A2A14 : 0xF0F0F0);
    }
    canvas_text(c, 70, 156, "@", 2, 0x7A4A24);
    canvas_rect(c, 45, 178, 61, 4, 0xD8D8D8);
    canvas_rect(c, 51, 182, 49, 2, 0xB0B0B0);
}

DemoAd cafe() {
    const int W = 160, H = 240;
    DemoAd ad{"cafe.vta", "air_lightbox", "1,2", "internet cafe neon sign with a steaming cup", picture_of(W, H)};
    for (int f = 0; f < 12; f++) {
        Canvas c = canvas_make(W, H, 0x5A2418);
        brick_wall(c);
        canvas_rect(c, 10, 14, 140, 80, 0x14080C);
        canvas_frame(c, 10, 14, 140, 80, 2, 0x303030);
        // The sign flickers: a word goes dark now and then.
        neon_text(c, W / 2, 26, u8"ИНТЕРНЕТ", 2, 0xFF4FD8, 0x7A1E66, f != 7);
        // The words go dark in different frames, the upper one in 7 and this one in 5 and 9, so at
        // least one is lit in every frame.
        neon_text(c, W / 2, 52, u8"КАФЕ", 4, 0x40F0FF, 0x145A66, f != 5 && f != 9);
        steam(c, f);
        cup(c);
        canvas_rect(c, 20, 192, 120, 42, 0x14080C);
        canvas_text_centred(c, W / 2, 198, u8"24 ЧАСА", 2, GOLD);
        canvas_text_centred(c, W / 2, 218, u8"1 ЧАС — 30 РУБ.", 1, WHITE);
        ad.picture.frames.push_back(canvas_to_frame(c, 120));
    }
    return ad;
}

// ---- free e-mail: a letter flies in, "you've got mail" blinks --------------------

void envelope(Canvas& c, int x, int y) {
    const int w = 70, h = 46;
    canvas_rect(c, x, y, w, h, WHITE);
    canvas_frame(c, x, y, w, h, 1, 0x5060A0);
    canvas_line(c, x, y, x + w / 2, y + 24, 0x5060A0);
    canvas_line(c, x + w - 1, y, x + w / 2, y + 24, 0x5060A0);
    canvas_rect(c, x + w - 14, y + 4, 10, 12, 0xE04040);
    canvas_frame(c, x + w - 14, y + 4, 10, 12, 1, 0xFFFFFF);
}

DemoAd mail() {
    const int W = 160, H = 240;
    DemoAd ad{"mail.vta", "air_lightbox", "3,4", "free e-mail box, a letter flies in", picture_of(W, H)};
    for (int f = 0; f < 12; f++) {
        Canvas c = canvas_make(W, H, 0xDCEBFF);
        canvas_vgradient(c, 0, 0, W, H, 0xDCEBFF, 0x8FB4E8);
        canvas_text_centred(c, W / 2, 12, u8"ПОЧТА", 3, BLUE);
        canvas_text_centred(c, W / 2, 40, "VINTRA", 2, RED);
        // The letter starts wholly off the left side, at -70, its own width, and moves 23 a frame
        // to x = 45, which centres 70 in 160. The bobbing is 0 in frame 5, so it comes to rest
        // without a jump.
        int x = f < 6 ? -70 + f * 23 : 45, y = 82 + (f < 6 ? wave(f * 4) : 0);
        if (f < 6)  // speed lines behind the flying letter
            for (int k = 0; k < 3; k++) canvas_rect(c, x - 30, y + 10 + k * 12, 24, 2, WHITE);
        envelope(c, x, y);
        if (f >= 6 && f % 2 == 0) canvas_text_centred(c, W / 2, 144, u8"ВАМ ПИСЬМО!", 2, RED);
        canvas_text_centred(c, W / 2, 180, u8"ЯЩИК 10 МБ", 2, BLUE);
        canvas_text_centred(c, W / 2, 204, u8"БЕСПЛАТНО!", 2, RED);
        ad.picture.frames.push_back(canvas_to_frame(c, f == 11 ? 1500 : 110));
    }
    return ad;
}

// ---- the city's banner: a turning globe and a light running over the name -----

void globe(Canvas& c, int cx, int cy, int r, int turn) {
    canvas_disc(c, cx, cy, r, 0x2A6AD0);
    for (int m = 0; m < 24; m += 4) {  // a meridian every 60 degrees, front half only
        // Turn steps are 15 degrees and meridians 60 apart, so the globe looks the same after
        // every 4 turns; the banner's 12 frames therefore loop smoothly.
        int k = (m + turn) % 24;
        if (SIN8[(k + 6) % 24] < 0) continue;
        // The sphere's half width in this row, scaled by the sine: with r = 24, k = 2 and y = 0
        // that is 24 * 4 / 8 = 12 pixels right of centre.
        for (int y = -r; y <= r; y++) canvas_pixel(c, cx + isqrt(r * r - y * y) * SIN8[k] / 8, cy + y, 0x9AD0FF);
    }
    for (int lat = -2; lat <= 2; lat++) {
        // With r = 24 the parallels lie at -16, -8, 0, 8 and 16, and the outer ones reach
        // isqrt(576 - 256) = 17 to either side.
        int y = lat * r / 3, half = isqrt(r * r - y * y);
        canvas_rect(c, cx - half, cy + y, 2 * half + 1, 1, 0x9AD0FF);
    }
    canvas_ring(c, cx, cy, r, 1, 0xD0E8FF);
}

DemoAd banner() {
    const int W = 512, H = 64;
    DemoAd ad{"banner.vta", "air_banner", "1", "Vintra City banner with a turning globe", picture_of(W, H)};
    const std::string name = "VINTRA CITY";
    for (int f = 0; f < 12; f++) {
        Canvas c = canvas_make(W, H, BLUE);
        canvas_vgradient(c, 0, 0, W, H, BLUE, NAVY);
        canvas_rect(c, 0, 0, W, 2, GOLD);
        canvas_rect(c, 0, H - 2, W, 2, GOLD);
        globe(c, 36, 32, 24, f);
        // The name has 11 characters, so frame 6 lights the space and shows all letters gold, as
        // does frame 11, the long hold, where no index matches.
        for (size_t i = 0; i < name.size(); i++)  // one letter lights up per frame
            canvas_text_shadow(c, 76 + (int)i * 24, 18, name.substr(i, 1), 4, (int)i == f ? WHITE : GOLD, 0x000814);
        canvas_text(c, 352, 17, u8"ГОРОД В СЕТИ", 2, WHITE);
        canvas_text(c, 352 + (text_width(u8"ГОРОД В СЕТИ", 2) - text_width(u8"ВСЕГДА НА СВЯЗИ", 1)) / 2, 39,
                    u8"ВСЕГДА НА СВЯЗИ", 1, 0x9AD0FF);
        ad.picture.frames.push_back(canvas_to_frame(c, f == 11 ? 1200 : 110));
    }
    return ad;
}

// ---- the luggage carts' plates -----------------------------------------------------

DemoAd cart() {
    const int W = 128, H = 64;
    DemoAd ad{"cart.vta", "air_cart", "1,2,3", "VINTRA plate, \"internet for everyone\"", picture_of(W, H)};
    static const char* LINES[2] = {u8"ИНТЕРНЕТ", u8"ДЛЯ ВСЕХ"};
    for (int f = 0; f < 2; f++) {
        Canvas c = canvas_make(W, H, 0xF0F0F0);
        canvas_frame(c, 0, 0, W, H, 3, BLUE);
        canvas_text_centred(c, W / 2, 10, "VINTRA", 3, BLUE);
        canvas_text_centred(c, W / 2, 40, LINES[f], 2, RED);
        ad.picture.frames.push_back(canvas_to_frame(c, 1500));
    }
    return ad;
}

}  // namespace

// The ads share no state: those that roll dice seed their own, so one can be added or moved
// without changing the pixels of the rest.
std::vector<DemoAd> demo_ads_make() {
    std::vector<DemoAd> ads;
    ads.push_back(dialup_card());
    ads.push_back(modem());
    ads.push_back(cafe());
    ads.push_back(mail());
    ads.push_back(banner());
    ads.push_back(cart());
    return ads;
}

}  // namespace vtapack
