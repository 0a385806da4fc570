// Texture catalogue. Sections: slots and order; hall materials; people's
// materials; outdoors; home room; effects; portraits.
//
// Every recipe walks rows from 0 in the outer loop and columns from 0 in the
// inner one, and draws its random numbers in the order written, so that seed
// 1977 and the fixed order of CATALOGUE give the same pictures on every start.
#include "gfx/tex.h"

#include "core/base.h"
#include "gfx/canvas.h"

// Paints the program's textures from code instead of loading image files. tex_generate_all seeds
// the random generator, then for each table row sizes the shared canvas, runs that row's painter
// and sends the result to its slot; flat placeholders for the advertisements and two portraits
// follow. All painters share one canvas and one random sequence, so each picture must be uploaded
// before the next begins, and an added, removed or reordered random draw changes later pictures
// too. Portraits can also be painted singly, from a person's appearance.
unsigned int TextureSlots[TEX_SLOT_COUNT];
// Every upload here goes through this pointer. Replacing it redirects the finished canvases, and
// null lets the painters run with no upload at all.
TexUploadFn tex_upload = canvas_upload;

// Changing this value changes every picture that uses random numbers.
static const uint32_t TEX_SEED = 1977;

// Gives 0..n-1 and uses up exactly one random number; n must not be 0, because it is the divisor.
static int rand_mod(uint32_t n) { return (int)(rng_next() % n); }

// ---- hall materials --------------------------------------------------------------

static void paint_granite(void) {
    // Four 32 x 32 tiles in a checkerboard. Pixel (40, 10) has 1 + 0, odd, and gets the warm tone;
    // (40, 40) has 1 + 1, even, and gets the grey one.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t c = (((x >> 5) + (y >> 5)) & 1) ? 0xC8C0AA : 0x9C9C96;
            int d = 0;
            // One pixel in seven on average becomes a speck, and only then is a second number
            // drawn for its sign. The draws happen under the grout too, so skipping them there
            // would shift the sequence.
            if (rand_mod(7) == 0) d = (rng_next() & 1) ? 18 : -18;
            px_tint(x, y, c, d);
            if ((x & 31) == 0 || (y & 31) == 0)
                px_tint(x, y, 0x6E695F, 0);  // grout
            else if ((y & 31) == 1 || (x & 31) == 1)
                px_tint(x, y, c, 16);  // tile edge highlight
        }
}

static void paint_wall(void) {
    // Amplitude 1 with step 3 gives shifts of -3, 0 or 3. The fill replaces every pixel, so the
    // seams have to come after it.
    canvas_fill_noise(0xB0BAC0, 1, 3);
    for (int y = 0; y < 64; y++) {
        px_tint(0, y, 0xB0BAC0, -40);  // seam
        px_tint(1, y, 0xB0BAC0, 14);
    }
    for (int x = 0; x < 64; x++) {
        px_tint(x, 63, 0xB0BAC0, -30);
        px_tint(x, 0, 0xB0BAC0, 10);
    }
}

static void paint_stone(void) {
    canvas_fill_noise(0xD8D6CC, 1, 3);
    for (int i = 0; i < 90; i++) {
        // Two separate statements fix which number becomes the row and which the column; inside
        // one call the evaluation order would be up to the compiler.
        uint32_t a = rng_next();
        uint32_t b = rng_next();
        px_tint((int)(b & 63), (int)(a & 63), 0xD8D6CC, -35);  // speck
    }
    // Joints at row and column 0 and, 20 lighter, at 32 divide the picture into four blocks. They
    // cover any specks beneath them.
    for (int i = 0; i < 64; i++) {
        px_tint(i, 0, 0x908E86, 0);
        px_tint(0, i, 0x908E86, 0);
        px_tint(i, 32, 0x908E86, 20);
        px_tint(32, i, 0x908E86, 20);
    }
}

static void paint_light_panel(void) {
    canvas_fill_noise(0xFFFAE6, 0, 0);
    for (int i = 0; i < 32; i++) {
        px_tint(i, 0, 0x9A9A96, 0);
        px_tint(0, i, 0x9A9A96, 0);
        px_tint(i, 31, 0x9A9A96, 0);
        px_tint(31, i, 0x9A9A96, 0);
    }
    // The grid runs from 1 to 30 to leave the frame on rows and columns 0 and 31 intact.
    for (int i = 1; i <= 30; i++) {
        px_tint(i, 8, 0xE0DCC8, 0);
        px_tint(i, 16, 0xE0DCC8, 0);
        px_tint(i, 24, 0xE0DCC8, 0);
        px_tint(8, i, 0xE0DCC8, 0);
        px_tint(16, i, 0xE0DCC8, 0);
        px_tint(24, i, 0xE0DCC8, 0);
    }
}

static void paint_wood(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // The inner sine bends the horizontal bands into wavy grain. At x = 0 it vanishes: y =
            // 2 gives sin(0.9), about 0.78, a light streak, and y = 9 gives sin(4.05), about
            // -0.79, a dark one.
            float v = math_sin(2.2f * math_sin(0.12f * x) + 0.45f * y);
            int d = v > 0.6f ? 22 : v < -0.5f ? -18 : 0;
            px_tint(x, y, 0x96603A, d);
        }
}

static void paint_metal(void) {
    for (int y = 0; y < 32; y++) {
        // Yields -6, 0 or 6 for the whole row; about one pixel in nine is then raised by 8.
        int e = (rand_mod(3) - 1) * 6;  // one brushing stroke per row
        for (int x = 0; x < 32; x++) {
            int d = rand_mod(9) == 0 ? e + 8 : e;
            px_tint(x, y, 0xA8AAB2, d);
        }
    }
}

static void paint_glass(void) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Constant along each diagonal, which makes slanted reflections. The wrap at 32 equals
            // the picture's size, so they continue across repeated copies.
            int k = (x + y) & 31;
            if (k >= 5 && k <= 7)
                px_set_rgba(x, y, 225, 238, 248, 70);
            else if (k == 10)
                px_set_rgba(x, y, 215, 230, 242, 55);
            else
                px_set_rgba(x, y, 170, 200, 215, 34);
        }
}

static void paint_belt(void) {
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 64; x++) {
            // Dark edges on the two first and two last rows, and a light stripe along the middle
            // two.
            int d = (y < 2 || y > 13) ? -40 : (y == 7 || y == 8) ? 22 : 0;
            px_tint(x, y, 0x2848A8, d);
        }
}

static void paint_plain(void) { canvas_fill_noise(0xEEEEEE, 1, 8); }

static void paint_board_face(void) {
    canvas_fill_noise(0x101012, 0, 0);
    for (int i = 0; i < 32; i++) {
        px_tint(i, 31, 0x2C2C30, 0);
        px_tint(31, i, 0x2C2C30, 0);
        // Written after the edge colour, so the split also cuts through the right edge: (31, 15)
        // is set as edge at i = 15 and overwritten at i = 31.
        px_tint(i, 15, 0x060608, 0);  // the split between the flaps
    }
}

static void paint_door(void) {
    canvas_fill_noise(0xC8D6DE, 1, 4);
    canvas_rect(0, 0, 64, 4, 0x707880, 0);
    canvas_rect(0, 60, 64, 4, 0x707880, 0);
    canvas_rect(0, 0, 4, 64, 0x707880, 0);
    canvas_rect(60, 0, 4, 64, 0x707880, 0);
    // Columns 31 and 32, the exact middle of 64. The two bars below mirror each other around it,
    // at columns 6..27 and 36..57.
    canvas_rect(31, 0, 2, 64, 0x707880, 0);  // where the two leaves meet
    canvas_rect(6, 30, 22, 3, 0x9098A0, 0);
    canvas_rect(36, 30, 22, 3, 0x9098A0, 0);
}

// ---- people's materials ------------------------------------------------------------

static void paint_hair(void) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            int r = rand_mod(5);
            // Because 7 * x and x leave the same remainder by 6, dark strands cluster by column.
            // With r at most 4, columns where x % 6 is 1 never go dark. Dark pixels skip the
            // second draw.
            int d = (7 * x + r) % 6 == 0 ? -40 : rand_mod(3) * 8;
            px_tint(x, y, 0xD8D8D8, d);
        }
}

static void paint_cloth(void) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Alternating pixels form the weave: 6, 10 or 14 on even diagonals, -10, -6 or -2 on
            // odd ones.
            int d = (((x + y) & 1) == 0 ? 6 : -10) + rand_mod(3) * 4;
            px_tint(x, y, 0xE8E8E8, d);
        }
}

// ---- outdoors ------------------------------------------------------------------------

static void paint_plant(void) {
    // The picture starts fully transparent, and px_tint writes alpha 255, so only the leaves
    // become visible.
    static const uint32_t LEAF_COLOURS[3] = {0x2E7A2A, 0x3C9634, 0x245E22};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) px_set_rgba(x, y, 0, 0, 0, 0);
    // Leaves grow from the bottom centre, fan out to +-1.3 rad, droop with
    // length and are widest in their middle; the midrib is lighter.
    for (int i = 0; i < 26; i++) {
        float angle = rng_unit() * 2.6f - 1.3f;
        float len = rng_unit() * 26.0f + 30.0f;
        uint32_t colour = LEAF_COLOURS[i % 3];
        float sa = math_sin(angle), ca = math_cos(angle);
        for (float s = 0.0f; s < len; s += 0.5f) {
            // Walks along the leaf in half-pixel steps to leave no gaps. An upright leaf of length
            // 40 at s = 20 gives py = 63 - 20 + 3.3, row 46, and half = 3, so 9 pixels across.
            // Long slanted leaves run past the edges, where px_tint drops them.
            float px = 32.0f + s * sa;
            float py = 63.0f - s * ca + s * s / 120.0f;
            int half = (int)(3.5f * math_sin(MATH_PI * s / len));
            for (int k = -half - 1; k <= half + 1; k++)
                px_tint((int)px + k, (int)py, colour, k == 0 ? 20 : 0);
        }
    }
}

static void paint_asphalt(void) {
    canvas_fill_noise(0x3C3E44, 1, 6);
    // The dash fills 30 of 64 rows; when the texture repeats, the other 34 become the gap.
    for (int y = 0; y < 30; y++)
        for (int x = 29; x <= 34; x++) px_tint(x, y, 0xCFCFC4, 0);  // centre dash
    for (int y = 0; y < 64; y++) {
        px_tint(2, y, 0xCFCFC4, 0);  // edge lines
        px_tint(3, y, 0xCFCFC4, 0);
        px_tint(61, y, 0xCFCFC4, 0);
        px_tint(60, y, 0xCFCFC4, 0);
    }
}

static void paint_grass(void) { canvas_fill_noise(0x46523E, 2, 6); }

static void paint_sky(void) {
    // Row 0 keeps the base colour and each row below is 2 lighter, reaching 0xA8B8CC at row 31.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) px_tint(x, y, 0x6A7A8E, 2 * y);
}

static void paint_livery(void) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Drawn for every pixel whatever its band, giving a shift of 0 or 3.
            int d = (int)(rng_next() & 1) * 3;
            uint32_t c = x <= 12 ? 0xB8BCC4 : x == 13 ? 0xC02828 : x <= 17 ? 0x1E4AA0 : 0xF2F2F0;
            px_tint(x, y, c, d);
        }
}

// ---- home room -------------------------------------------------------------------------

static void paint_rug(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t c;
            if (x < 4 || y < 4 || x > 59 || y > 59)
                c = 0x1C2450;  // outer border
            else if (x < 6 || y < 6 || x > 57 || y > 57)
                c = 0xD0A040;
            else {
                // Distance counted in steps along x and y, which makes the rings diamonds. The
                // centre has d = 0 and is gold, d = 5 falls in the pale core, and d = 12 has m = 2
                // and is nearly black. From d = 6 on, the gaps are red.
                int d = (x > 32 ? x - 32 : 32 - x) + (y > 32 ? y - 32 : 32 - y);
                int m = d % 10;  // diamond rings around the centre
                c = m <= 1 ? 0xD0A040 : m <= 3 ? 0x101018 : d < 6 ? 0xE0D0B0 : 0x8C1E22;
            }
            px_tint(x, y, c, (rand_mod(3) - 1) * 6);
        }
}

static void paint_plaid(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            uint32_t c = (((x >> 3) + (y >> 3)) & 1) == 0 ? 0x6A8EC0 : 0x3A5E9A;
            // Thin lines every 16 pixels, at 3, 19, 35 and 51, replace the 8-pixel checks beneath.
            if ((x & 15) == 3 || (y & 15) == 3) c = 0xD8D0B0;
            px_tint(x, y, c, rand_mod(3) * 5);
        }
}

static void paint_desktop(void) {
    static const uint32_t ICON_COLOURS[3] = {0xE0E0E0, 0xE8D040, 0x4060E0};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) px_tint(x, y, 0x008080, (y & 1) ? -14 : 0);
    // From here on each shape covers the earlier ones, so backgrounds precede details: the bar
    // before its button, the window before its title strip and page.
    canvas_rect(0, 56, 64, 8, 0xC0C0C0, 0);  // taskbar
    canvas_rect(0, 56, 64, 1, 0xFFFFFF, 0);
    canvas_rect(1, 58, 13, 5, 0xC0C0C0, 0);  // start button
    canvas_rect(1, 58, 13, 1, 0xFFFFFF, 0);
    canvas_rect(2, 59, 3, 3, 0x2040A0, 0);
    canvas_rect(6, 60, 7, 1, 0x000000, 0);
    canvas_rect(52, 58, 11, 5, 0xB0B0B0, -10);  // tray
    for (int k = 0; k < 3; k++) {
        int y = 4 + 14 * k;
        canvas_rect(4, y, 7, 6, ICON_COLOURS[k], 0);
        canvas_rect(3, y + 7, 9, 1, 0xFFFFFF, 0);  // icon label
    }
    canvas_rect(22, 14, 30, 22, 0xC0C0C0, 0);  // window
    canvas_rect(22, 14, 30, 4, 0x000080, 0);
    canvas_rect(24, 21, 26, 13, 0xFFFFFF, 0);
    // Four text lines at rows 23, 26, 29 and 32, 10 to 21 pixels long. The longest ends at column
    // 46, inside the white page that ends at 49. These are this picture's only random draws.
    for (int y = 23; y <= 32; y += 3) canvas_rect(26, y, 10 + rand_mod(12), 1, 0x404040, 0);
}

static void paint_dark_glass(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int s = x + y;
            // Bright streaks on every fourth diagonal, limited to the top left corner. Streak
            // pixels draw no random number; the others get 0 or 3.
            int d = (s <= 29 && (s & 3) == 0) ? 18 : (int)(rng_next() & 1) * 3;
            px_tint(x, y, 0x1C2422, d);
        }
}

static void paint_parquet(void) {
    static const uint32_t PLANK_COLOURS[3] = {0xA8743E, 0x9A6834, 0xB27E46};
    // Planks 8 wide and 32 long, every other column shifted by 16.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            int col = x >> 3;
            // Shifting odd columns by half a plank staggers the end joints. For (10, 20): col = 1,
            // sy = 36, k = 1 + 1 = 2, so the third colour, and neither seam test matches.
            int sy = y + 16 * (col & 1);
            int k = (sy >> 5) + col;
            int d = ((x & 7) == 0 || (sy & 31) == 0) ? -40 : rand_mod(3) * 5;
            px_tint(x, y, PLANK_COLOURS[k % 3], d);
        }
}

static void paint_wallpaper(void) {
    canvas_fill_noise(0xD4C49C, 1, 3);
    for (int r = 0; r < 64; r += 16)
        for (int c = (r == 16 || r == 48) ? 8 : 0; c <= 63; c += 16) {
            px_set(c + 4, r + 3, 150, 90, 70);  // petals
            px_set(c + 3, r + 4, 150, 90, 70);
            px_set(c + 5, r + 4, 150, 90, 70);
            px_set(c + 4, r + 5, 150, 90, 70);
            px_set(c + 4, r + 4, 200, 160, 80);
            px_set(c + 4, r + 6, 100, 130, 80);  // stem
            px_set(c + 4, r + 7, 100, 130, 80);
        }
    for (int y = 0; y < 64; y++) {
        px_tint(0, y, 0xD4C49C, -14);  // paper seams
        px_tint(32, y, 0xD4C49C, -8);
    }
}

static void paint_night_city(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) px_tint(x, y, 0x1E2638, y / 6);
    // Six buildings from left to right, each drawn over the previous where they overlap. The last
    // may reach past column 63 and is cut off by the canvas.
    for (int base = 0; base <= 55; base += 11) {
        int bx = base + (int)(rng_next() & 3);
        int bw = 8 + rand_mod(5);
        int bh = 18 + rand_mod(34);
        canvas_rect(bx, 64 - bh, bw, bh, 0x12161E, 0);
        // Windows start two rows below the roof: bh = 18 puts the roof at row 46 and the first
        // windows at 48. A number is drawn for each window, even one that falls outside the
        // canvas.
        for (int wy = 66 - bh; wy <= 61; wy += 3)
            for (int wx = bx + 1; wx < bx + bw - 1; wx += 2)
                if (rand_mod(3) == 0) px_set(wx, wy, 230, 200, 110);
    }
}

static void paint_poster(void) {
    canvas_fill_noise(0xECE8DC, 1, 2);
    for (int i = 0; i < 64; i++) {
        px_tint(i, 0, 0xB0ACA0, 0);
        px_tint(i, 63, 0xB0ACA0, 0);
        px_tint(0, i, 0xB0ACA0, 0);
        px_tint(63, i, 0xB0ACA0, 0);
    }
    // Tape comes after the border because it lies across the corners.
    canvas_rect(0, 0, 8, 6, 0xE0D8A8, 0);  // tape
    canvas_rect(56, 0, 8, 6, 0xE0D8A8, 0);
    canvas_rect(0, 58, 8, 6, 0xE0D8A8, 0);
    canvas_rect(56, 58, 8, 6, 0xE0D8A8, 0);
}

// ---- effects ---------------------------------------------------------------------------

static void paint_puddles(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Two sine waves, each bent by the other axis, make irregular blobs without random
            // numbers. The alpha steps give a puddle body, a fainter rim and fully transparent
            // ground between.
            float v = math_sin(1.7f * math_sin(0.13f * y) + 0.19f * x) +
                      math_sin(1.3f * math_sin(0.11f * x) + 0.23f * y);
            int a = v > 0.55f ? 200 : v > 0.35f ? 90 : 0;
            px_set_rgba(x, y, 70, 82, 100, a);
        }
}

static void paint_snow(void) {
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // Smooth waves form the drifts, and one random part per pixel frays their edges; the
            // two thresholds give solid, thin and no snow.
            float v = 0.5f * math_sin(2.1f * math_sin(0.21f * y) + 0.31f * x) +
                      0.5f * math_sin(0.05f * x + 0.27f * y) + 0.5f * rng_unit();
            int a = v > 0.15f ? 255 : v > -0.1f ? 150 : 0;
            px_set_rgba(x, y, 235, 240, 248, a);
        }
}

static void paint_glow(void) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Distances are measured from 15.5, the point between the middle pixels, so the spot
            // is symmetrical. Squaring g makes it fall off softly: (15, 15) gives g of about 0.954
            // and c = 232, and the corners give 0. Alpha stays 255, so the surroundings are black
            // rather than transparent.
            float dx = (x - 15.5f) / 15.5f, dy = (y - 15.5f) / 15.5f;
            float g = 1.0f - math_sqrt(dx * dx + dy * dy);
            int c = g > 0.0f ? (int)(255.0f * g * g) : 0;
            px_set_rgba(x, y, c, c, c, 255);
        }
}

// ---- slots and order -----------------------------------------------------------------

struct CatalogueEntry {
    int slot;
    // Must match the size the painter's fixed coordinates assume; writes beyond it are silently
    // dropped.
    int width, height;
    // Expects the canvas to be sized already and does not upload.
    void (*paint)(void);
};

// In painting order: the order fixes which random numbers each picture gets.
static const CatalogueEntry CATALOGUE[] = {
    {SLOT_GRANITE, 64, 64, paint_granite},
    {SLOT_WALL, 64, 64, paint_wall},
    {SLOT_STONE, 64, 64, paint_stone},
    {SLOT_LIGHT_PANEL, 32, 32, paint_light_panel},
    {SLOT_WOOD, 64, 64, paint_wood},
    {SLOT_METAL, 32, 32, paint_metal},
    {SLOT_GLASS, 32, 32, paint_glass},
    {SLOT_BELT, 64, 16, paint_belt},
    {SLOT_PLAIN, 32, 32, paint_plain},
    {SLOT_HAIR, 32, 32, paint_hair},
    {SLOT_CLOTH, 32, 32, paint_cloth},
    {SLOT_PLANT, 64, 64, paint_plant},
    {SLOT_ASPHALT, 64, 64, paint_asphalt},
    {SLOT_GRASS, 64, 64, paint_grass},
    {SLOT_RUG, 64, 64, paint_rug},
    {SLOT_PLAID, 64, 64, paint_plaid},
    {SLOT_DESKTOP, 64, 64, paint_desktop},
    {SLOT_DARK_GLASS, 64, 64, paint_dark_glass},
    {SLOT_PARQUET, 64, 64, paint_parquet},
    {SLOT_WALLPAPER, 64, 64, paint_wallpaper},
    {SLOT_NIGHT_CITY, 64, 64, paint_night_city},
    {SLOT_POSTER, 64, 64, paint_poster},
    {SLOT_BOARD_FACE, 32, 32, paint_board_face},
    {SLOT_DOOR, 64, 64, paint_door},
    {SLOT_SKY, 32, 32, paint_sky},
    {SLOT_PUDDLES, 64, 64, paint_puddles},
    {SLOT_SNOW, 64, 64, paint_snow},
    {SLOT_GLOW, 32, 32, paint_glow},
    {SLOT_LIVERY, 32, 32, paint_livery},
};
// A new row means raising this number. Even a row added at the end moves the portraits' random
// numbers if its painter draws any.
static_assert(sizeof(CATALOGUE) / sizeof(CATALOGUE[0]) == 29, "slots 0..22 and 25..30");

static void upload(int slot) {
    if (tex_upload) tex_upload(slot);
}

void tex_generate_all(void) {
    // The 99 texture names come from the first canvas_upload, i.e. slot 0 below.
    rng_seed(TEX_SEED);
    for (const CatalogueEntry& e : CATALOGUE) {
        canvas_begin(e.width, e.height);
        e.paint();
        upload(e.slot);
    }
    // Amplitude 0 draws no random numbers, so the number of advertisement slots has no influence
    // on the portraits below.
    for (int slot = SLOT_AD_FIRST; slot < SLOT_AD_FIRST + SLOT_AD_COUNT; slot++) {
        canvas_begin(4, 4);
        canvas_fill_noise(0x101418, 0, 0);  // placeholder until the picture arrives
        upload(slot);
    }
    // Everything but the sex stays zero: the first skin tone, hair colour and hairstyle. The
    // officer's portrait ignores these values altogether.
    Appearance photo = {};
    photo.sex = 1;
    tex_paint_portrait(SLOT_OFFICER_FACE, photo, 1);
    tex_paint_portrait(SLOT_PHOTO, photo, 0);
}

// ---- portraits -----------------------------------------------------------------------

// Skin tone by face & 3, hair colour by hair colour mod 5.
static const uint32_t SKIN_TONES[4] = {0xF0C8A0, 0xE0B080, 0xC08860, 0x8A5A3A};
static const uint32_t HAIR_COLOURS[5] = {0x2A1E16, 0x6A4022, 0xD8B060, 0xA03A1A, 0x3A3A44};
static const uint32_t OFFICER_SKIN = 0xE8B890;
static const uint32_t OFFICER_HAIR = 0x4A3020;

// Paints on the current canvas, over the shaded skin; styles other than 0..2 take the last case.
static void portrait_hair(int style, uint32_t hair) {
    switch (style) {
    case 0:
        canvas_rect(0, 0, 32, 5, hair, 0);
        canvas_rect(0, 5, 3, 5, hair, -10);
        canvas_rect(29, 5, 3, 5, hair, -10);
        break;
    case 1:
        canvas_rect(0, 0, 32, 3, hair, 0);
        for (int x = 0; x < 32; x++)  // fringe
            if (x & 2) px_tint(x, 3, hair, 0);
        break;
    case 2:
        canvas_rect(0, 0, 32, 7, hair, 0);
        // Side strands reach from row 7 down to the bottom edge, covering the face shading there.
        canvas_rect(0, 7, 4, 25, hair, -10);
        canvas_rect(28, 7, 4, 25, hair, -10);
        break;
    default:
        canvas_rect(0, 0, 32, 4, hair, 0);
        // Each row is 3 pixels shorter than the one above, from 22 at row 4 to 4 at row 10, giving
        // a slanted edge.
        for (int i = 4; i <= 10; i++) canvas_rect(0, i, 34 - 3 * i, 1, hair, 0);  // swept fringe
        break;
    }
}

// Leaves a finished 32 x 32 portrait on the canvas without uploading it. Later strokes cover
// earlier ones: skin, edge shading, hair, then features.
void tex_portrait_canvas(const Appearance& a, int officer) {
    // The mask and the remainder keep unexpected values inside the tables: face 5 becomes 1, hair
    // colour 7 becomes 2.
    uint32_t skin = officer ? OFFICER_SKIN : SKIN_TONES[a.face & 3];
    uint32_t hair = officer ? OFFICER_HAIR : HAIR_COLOURS[a.hair_colour % 5];
    int style = officer ? 0 : (a.hairstyle & 3);
    int female = !officer && a.sex == 2;

    canvas_begin(32, 32);
    canvas_fill_noise(skin, 1, 4);
    for (int y = 0; y < 32; y++) {  // face shading
        px_tint(0, y, skin, -30);
        px_tint(31, y, skin, -30);
        px_tint(1, y, skin, -15);
        px_tint(30, y, skin, -15);
    }
    for (int x = 2; x <= 29; x++) {
        px_tint(x, 31, skin, -25);
        px_tint(x, 30, skin, -10);
    }
    // Has to follow the shading, whose dark side columns would otherwise streak the hair.
    portrait_hair(style, hair);
    int brow = officer ? 2 : 1;
    canvas_rect(7, 10, 6, brow, hair, -20);
    canvas_rect(19, 10, 6, brow, hair, -20);
    canvas_rect(8, 13, 5, 3, 0xF4F4F0, 0);  // eyes
    canvas_rect(19, 13, 5, 3, 0xF4F4F0, 0);
    canvas_rect(10, 13, 2, 3, 0x30251E, 0);
    canvas_rect(21, 13, 2, 3, 0x30251E, 0);
    if (female) {
        canvas_rect(7, 12, 7, 1, 0x201810, 0);  // lashes
        canvas_rect(18, 12, 7, 1, 0x201810, 0);
    }
    canvas_rect(15, 16, 2, 4, skin, -22);  // nose
    px_set(14, 20, 120, 80, 60);
    px_set(17, 20, 120, 80, 60);
    uint32_t lips = 0x9A5040;
    if (female) {
        canvas_rect(6, 20, 3, 2, 0xE89090, 0);  // cheeks
        canvas_rect(23, 20, 3, 2, 0xE89090, 0);
        lips = 0xC04050;
    }
    canvas_rect(12, 24, 8, 2, lips, 0);
    // Puts skin colour back on the two upper ends of the mouth, so it must follow the lips.
    px_tint(12, 24, skin, -10);  // rounded corners
    px_tint(19, 24, skin, -10);
    if (officer) canvas_rect(10, 22, 12, 2, 0x5A3A24, 0);  // moustache
}

// Replaces whatever the canvas held, so it must not be called between another picture's painting
// and its upload.
void tex_paint_portrait(int slot, const Appearance& a, int officer) {
    tex_portrait_canvas(a, officer);
    upload(slot);
}
