// Texture catalogue and portraits, captured from the canvas without a GL context.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base.h"
#include "gfx/canvas.h"
#include "gfx/tex.h"

// Paints the texture catalogue and the portraits without a GL context and checks them pixel by
// pixel. The catalogue tests call generate, which points the tex_upload hook at capture; capture
// stores each finished picture by slot, with the upload order and the random generator's state at
// that moment. The tests then look up single pixels and compare them with a base colour shifted by
// the allowed noise. Portrait tests mostly skip the hook and copy the shared canvas directly. The
// captured arrays are global and hold the latest run, so a test has to generate before it reads
// them.
struct Capture {
    int width, height;
    std::vector<uint8_t> rgba;
};

static Capture shots[TEX_SLOT_COUNT];
// The generator's state just after a slot's recipe has finished, which lets the draws be checked
// one recipe at a time.
static uint32_t rng_at_upload[TEX_SLOT_COUNT];
static int uploads[TEX_SLOT_COUNT];
static std::vector<int> order;
static uint8_t scrawl;  // what the canvas is overwritten with after each capture

// Copies the picture, then spoils the canvas so that a recipe that leaves a
// pixel unpainted gives a different picture in the next generation.
static void capture(int slot) {
    Capture& c = shots[slot];
    c.width = canvas.width;
    c.height = canvas.height;
    // Only the part the current picture uses is copied, four bytes to a pixel, because the canvas
    // buffer is shared by pictures of different sizes.
    c.rgba.assign(canvas.pixels, canvas.pixels + canvas.width * canvas.height * 4);
    rng_at_upload[slot] = rng_state();
    uploads[slot]++;
    order.push_back(slot);
    // The whole buffer is overwritten, not just the current picture, so a larger picture painted
    // next also starts on known bytes.
    memset(canvas.pixels, scrawl, CANVAS_BYTES);
}

static void generate(uint8_t fill) {
    for (int s = 0; s < TEX_SLOT_COUNT; s++) {
        // Emptying the old capture leaves a slot that is not uploaded with width 0 and no pixels,
        // so a picture from an earlier test cannot pass for a new one.
        shots[s] = Capture();
        uploads[s] = 0;
    }
    order.clear();
    scrawl = fill;
    tex_upload = capture;
    tex_generate_all();
    // The hook is a global, so the real uploader is put back for whatever runs next.
    tex_upload = canvas_upload;
}

// Pixels lie row by row, four bytes each. The pointer refers into the capture itself and is valid
// only while that capture lives and is not assigned again; x and y must lie inside the picture.
static const uint8_t* at(const Capture& c, int x, int y) { return &c.rgba[(y * c.width + x) * 4]; }

static uint32_t rgb(const uint8_t* p) { return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }

// Adds d to each channel separately and clamps to 0..255, so no channel carries into its
// neighbour. For example 0x2848A8 with -40 turns 40, 72, 168 into 0, 32, 128, which is 0x002080.
static uint32_t shifted(uint32_t colour, int d) {
    uint32_t out = 0;
    for (int sh = 16; sh >= 0; sh -= 8) {
        int v = (int)((colour >> sh) & 255) + d;
        out |= (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v) << sh;
    }
    return out;
}

// The pixel is `colour` shifted by one of the deltas, and opaque.
static ::testing::AssertionResult tinted(const uint8_t* p, uint32_t colour, std::vector<int> deltas) {
    if (p[3] != 255) return ::testing::AssertionFailure() << "alpha " << (int)p[3];
    // One delta has to fit all three channels at once and exactly; a pixel whose red and blue were
    // shifted by different amounts fails.
    for (int d : deltas)
        if (rgb(p) == shifted(colour, d)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "0x" << rgb(p) << " is not 0x" << colour << " shifted";
}

TEST(Tex, CatalogueOrderAndSizes) {
    generate(0);
    // The order is not numeric: 21 and 22 are painted between 8 and 9. It matters because the
    // recipes draw from one random sequence, so moving a slot changes the noise of those after it.
    std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 9, 10, 11, 12, 13, 14,
                                 15, 16, 17, 18, 19, 20, 25, 26, 27, 28, 29, 30};
    for (int s = 79; s <= 98; s++) expected.push_back(s);
    expected.push_back(SLOT_OFFICER_FACE);
    expected.push_back(SLOT_PHOTO);
    EXPECT_EQ(order, expected);

    struct Size {
        int slot, w, h;
    } sizes[] = {
        {0, 64, 64},  {1, 64, 64},  {2, 64, 64},  {3, 32, 32},  {4, 64, 64},  {5, 32, 32},
        {6, 32, 32},  {7, 64, 16},  {8, 32, 32},  {9, 64, 64},  {10, 64, 64}, {11, 64, 64},
        {12, 64, 64}, {13, 64, 64}, {14, 64, 64}, {15, 64, 64}, {16, 64, 64}, {17, 64, 64},
        {18, 64, 64}, {19, 64, 64}, {20, 32, 32}, {21, 32, 32}, {22, 32, 32}, {23, 32, 32},
        {24, 32, 32}, {25, 64, 64}, {26, 32, 32}, {27, 64, 64}, {28, 64, 64}, {29, 32, 32},
        {30, 32, 32}, {79, 4, 4},   {98, 4, 4},
    };
    for (const Size& s : sizes) {
        EXPECT_EQ(shots[s.slot].width, s.w) << "slot " << s.slot;
        EXPECT_EQ(shots[s.slot].height, s.h) << "slot " << s.slot;
    }
    // The face slots are left alone by the start-up catalogue, so their upload counts must stay at
    // 0.
    for (int s = SLOT_FACE_FIRST; s < SLOT_FACE_FIRST + SLOT_FACE_COUNT; s++) EXPECT_EQ(uploads[s], 0) << s;
    // All 16 pixels of every advertisement slot must be the same flat, opaque colour.
    for (int s = SLOT_AD_FIRST; s < TEX_SLOT_COUNT; s++)
        for (int i = 0; i < 16; i++) ASSERT_TRUE(tinted(&shots[s].rgba[i * 4], 0x101418, {0})) << s;
}

TEST(Tex, CatalogueIsTheSameOnEveryGeneration) {
    generate(0x00);
    Capture first[TEX_SLOT_COUNT];
    // Copied out because the second generation replaces everything in shots.
    for (int s = 0; s < TEX_SLOT_COUNT; s++) first[s] = shots[s];
    uint32_t rng_after = rng_state();
    // Another seed beforehand and another leftover canvas must change nothing.
    rng_seed(31337);
    // The first run spoils the canvas with 0x00 and this one with 0xFF, so a pixel that a recipe
    // left unpainted would differ between the two.
    generate(0xFF);
    // The states can agree after different seeds beforehand only if the generation sets its own
    // seed.
    EXPECT_EQ(rng_state(), rng_after);
    for (int s = 0; s < TEX_SLOT_COUNT; s++) {
        EXPECT_EQ(shots[s].width, first[s].width) << "slot " << s;
        EXPECT_EQ(shots[s].height, first[s].height) << "slot " << s;
        EXPECT_TRUE(shots[s].rgba == first[s].rgba) << "slot " << s;
    }
    // The slots are distinct pictures, not one canvas uploaded many times.
    EXPECT_FALSE(first[SLOT_GRANITE].rgba == first[SLOT_WALL].rgba);
    EXPECT_FALSE(first[SLOT_HAIR].rgba == first[SLOT_CLOTH].rgba);
}

static void skip(int n) {
    for (int i = 0; i < n; i++) rng_next();
}

// Draws the random numbers a slot's recipe draws, without painting: what
// fixes the pictures of every later slot.
static void draws_of(int slot) {
    switch (slot) {
    case SLOT_GRANITE:
        // The second number is drawn only when the first is divisible by 7, so the total depends
        // on the values themselves and cannot be written as a fixed count.
        for (int i = 0; i < 64 * 64; i++)
            if (rng_next() % 7 == 0) rng_next();
        break;
    case SLOT_STONE: skip(64 * 64 + 2 * 90); break;
    // One number for each of the 32 rows and then one per pixel, 1056 in all.
    case SLOT_METAL: skip(32 + 32 * 32); break;
    case SLOT_HAIR:
        // The first draw of a pixel decides whether there is a second. At x = 2 a remainder of 4
        // gives 14 + 4 = 18, a multiple of 6, and the second is skipped; at x = 1 a remainder of 5
        // would be needed, which % 5 never gives, so that column always takes two.
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                if ((7 * x + (int)(rng_next() % 5)) % 6 != 0) rng_next();
        break;
    case SLOT_PLANT: skip(2 * 26); break;
    case SLOT_DESKTOP: skip(4); break;
    case SLOT_DARK_GLASS:
        // Every fourth diagonal in the top left corner is painted without noise and draws nothing.
        // Pixel (4, 0) has the sum 4 and is such a pixel, which is why the landmark test expects a
        // single delta there.
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if (!(x + y <= 29 && ((x + y) & 3) == 0)) rng_next();
        break;
    case SLOT_PARQUET:
        // Plank borders draw nothing: each column whose x is a multiple of 8, and one row in 32.
        // Odd plank columns are offset by 16 rows, so theirs fall on y = 16 and 48 instead of 0
        // and 32.
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++)
                if ((x & 7) != 0 && ((y + 16 * ((x >> 3) & 1)) & 31) != 0) rng_next();
        break;
    case SLOT_NIGHT_CITY:
        for (int b = 0; b < 6; b++) {
            // Left edge, width and height are drawn in this order, one statement each, and then
            // one number per window. A block 8 wide and 18 high has 3 windows across and 5 down
            // (rows 48 to 60), so it takes 15 more.
            int bx = b * 11 + (int)(rng_next() & 3);
            int bw = 8 + (int)(rng_next() % 5);
            int bh = 18 + (int)(rng_next() % 34);
            // Windows past the right edge still take their number. The last block can start at
            // column 58 and be 12 wide, so a count that stopped at column 63 would come out short.
            for (int wy = 66 - bh; wy <= 61; wy += 3)
                for (int wx = bx + 1; wx < bx + bw - 1; wx += 2) rng_next();
        }
        break;
    case SLOT_LIGHT_PANEL: case SLOT_WOOD: case SLOT_GLASS: case SLOT_BELT: case SLOT_BOARD_FACE:
    case SLOT_SKY: case SLOT_PUDDLES: case SLOT_GLOW:
        break;
    default:
        if (slot >= SLOT_AD_FIRST) break;
        // Reads the size from the captured picture, so generate must have run first. A 32 x 32
        // portrait takes 1024 numbers here.
        skip(shots[slot].width * shots[slot].height);  // one per pixel
        break;
    }
}

TEST(Tex, EachRecipeDrawsItsRandomNumbers) {
    generate(0);
    // The replay has to begin from the seed the catalogue itself starts with, or not even the
    // first slot would match.
    rng_seed(1977);
    for (int slot : order) {
        draws_of(slot);
        // Stops at the first mismatch, because from there on the replayed sequence is out of step
        // and the later slots would tell nothing.
        ASSERT_EQ(rng_state(), rng_at_upload[slot]) << "after slot " << slot;
    }
}

// Noise-only pictures and bands: every pixel is its colour shifted by one of a few deltas.
TEST(Tex, CatalogueNoiseLevels) {
    generate(0);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            ASSERT_TRUE(tinted(at(shots[SLOT_GRASS], x, y), 0x46523E, {-12, -6, 0, 6, 12})) << x << "," << y;
            if (x < 32 && y < 32) {
                ASSERT_TRUE(tinted(at(shots[SLOT_PLAIN], x, y), 0xEEEEEE, {-8, 0, 8})) << x << "," << y;
                // A checkerboard: even sums are lightened by 6 and odd ones darkened by 10, with
                // noise of 0, 4 or 8 on top. Even pixels thus get 6, 10 or 14 and odd ones -10, -6
                // or -2.
                int base = ((x + y) & 1) == 0 ? 6 : -10;
                ASSERT_TRUE(tinted(at(shots[SLOT_CLOTH], x, y), 0xE8E8E8, {base, base + 4, base + 8}));
                ASSERT_TRUE(tinted(at(shots[SLOT_SKY], x, y), 0x6A7A8E, {2 * y}));
            }
        }
    // Metal: one stroke delta e per row, some pixels 8 lighter.
    for (int y = 0; y < 32; y++) {
        int rows_matching = 0;
        // The stroke delta is not recorded, so each candidate is tried on the whole row. The pairs
        // {-6, 2}, {0, 8} and {6, 14} have no value in common, so a row cannot pass by mixing two
        // strokes.
        for (int e : {-6, 0, 6}) {
            int all = 1;
            for (int x = 0; x < 32; x++) all &= (int)tinted(at(shots[SLOT_METAL], x, y), 0xA8AAB2, {e, e + 8});
            rows_matching += all;
        }
        EXPECT_GE(rows_matching, 1) << "row " << y;
    }
}

// Pixels the recipes fix without randomness (or with a known set of deltas).
TEST(Tex, CatalogueLandmarks) {
    generate(0);
    // A single delta means the pixel has no noise and must match exactly; several deltas list the
    // noise values allowed at that spot.
    struct Landmark {
        int slot, x, y;
        uint32_t colour;
        std::vector<int> deltas;
    } marks[] = {
        {SLOT_GRANITE, 0, 7, 0x6E695F, {0}},           // grout column
        {SLOT_GRANITE, 40, 32, 0x6E695F, {0}},         // grout row
        {SLOT_GRANITE, 1, 40, 0xC8C0AA, {16}},         // edge highlight of a beige tile
        {SLOT_GRANITE, 10, 10, 0x9C9C96, {-18, 0, 18}},
        {SLOT_WALL, 0, 20, 0xB0BAC0, {-40}},
        {SLOT_WALL, 20, 63, 0xB0BAC0, {-30}},
        {SLOT_STONE, 32, 5, 0x908E86, {20}},
        {SLOT_LIGHT_PANEL, 0, 0, 0x9A9A96, {0}},
        {SLOT_LIGHT_PANEL, 8, 5, 0xE0DCC8, {0}},
        {SLOT_LIGHT_PANEL, 4, 4, 0xFFFAE6, {0}},
        {SLOT_BELT, 10, 0, 0x2848A8, {-40}},
        {SLOT_BELT, 10, 14, 0x2848A8, {-40}},
        {SLOT_BELT, 10, 8, 0x2848A8, {22}},
        {SLOT_BELT, 10, 4, 0x2848A8, {0}},
        {SLOT_ASPHALT, 30, 10, 0xCFCFC4, {0}},
        {SLOT_ASPHALT, 61, 50, 0xCFCFC4, {0}},
        {SLOT_ASPHALT, 30, 40, 0x3C3E44, {-6, 0, 6}},
        {SLOT_RUG, 0, 0, 0x1C2450, {-6, 0, 6}},
        {SLOT_RUG, 4, 30, 0xD0A040, {-6, 0, 6}},
        {SLOT_PLAID, 3, 40, 0xD8D0B0, {0, 5, 10}},
        {SLOT_DESKTOP, 30, 56, 0xFFFFFF, {0}},
        {SLOT_DESKTOP, 8, 60, 0x000000, {0}},
        {SLOT_DESKTOP, 30, 15, 0x000080, {0}},
        {SLOT_DESKTOP, 5, 18, 0xE8D040, {0}},
        {SLOT_DESKTOP, 55, 60, 0xB0B0B0, {-10}},
        {SLOT_DESKTOP, 40, 5, 0x008080, {-14}},
        {SLOT_DARK_GLASS, 4, 0, 0x1C2422, {18}},
        {SLOT_PARQUET, 0, 30, 0xA8743E, {-40}},  // plank side
        {SLOT_WALLPAPER, 4, 4, 0xC8A050, {0}},   // flower centre (200, 160, 80)
        {SLOT_WALLPAPER, 12, 20, 0xC8A050, {0}},
        {SLOT_WALLPAPER, 12, 23, 0x648250, {0}}, // stem
        {SLOT_NIGHT_CITY, 10, 6, 0x1E2638, {1}},  // sky above the tallest building (row 13)
        {SLOT_NIGHT_CITY, 50, 12, 0x1E2638, {2}},
        {SLOT_POSTER, 2, 2, 0xE0D8A8, {0}},
        {SLOT_BOARD_FACE, 5, 15, 0x060608, {0}},
        {SLOT_BOARD_FACE, 31, 5, 0x2C2C30, {0}},
        {SLOT_DOOR, 31, 40, 0x707880, {0}},
        {SLOT_DOOR, 10, 31, 0x9098A0, {0}},
        {SLOT_SKY, 3, 10, 0x6A7A8E, {20}},
        {SLOT_GLOW, 0, 0, 0x000000, {0}},
        {SLOT_GLOW, 15, 15, 0xE8E8E8, {0}},  // trunc(255 * (1 - 0.0456)^2) = 232
        {SLOT_LIVERY, 13, 9, 0xC02828, {0, 3}},
        {SLOT_LIVERY, 15, 9, 0x1E4AA0, {0, 3}},
        {SLOT_LIVERY, 18, 9, 0xF2F2F0, {0, 3}},
        {SLOT_LIVERY, 12, 9, 0xB8BCC4, {0, 3}},
    };
    for (const Landmark& m : marks)
        EXPECT_TRUE(tinted(at(shots[m.slot], m.x, m.y), m.colour, m.deltas))
            << "slot " << m.slot << " at " << m.x << "," << m.y;
    // Parquet column 1 starts 16 rows down: k = ((y + 16) >> 5) + 1.
    EXPECT_TRUE(tinted(at(shots[SLOT_PARQUET], 9, 10), 0x9A6834, {0, 5, 10}));
    // Row 10 gives 26 >> 5 = 0 and k = 1, while row 16 gives 32 >> 5 = 1 and k = 2. The plank
    // colour therefore changes here, and the first row of the new plank is the darkened joint.
    EXPECT_TRUE(tinted(at(shots[SLOT_PARQUET], 9, 16), 0xB27E46, {-40}));  // plank end
    EXPECT_TRUE(tinted(at(shots[SLOT_PARQUET], 9, 20), 0xB27E46, {0, 5, 10}));

    struct Alpha {
        int slot, x, y, r, g, b, a;
    } alphas[] = {
        {SLOT_GLASS, 5, 0, 225, 238, 248, 70},
        {SLOT_GLASS, 3, 7, 215, 230, 242, 55},
        {SLOT_GLASS, 0, 0, 170, 200, 215, 34},
    };
    // These pixels are translucent, so colour and alpha are compared directly; tinted accepts
    // nothing but alpha 255.
    for (const Alpha& a : alphas) {
        const uint8_t* p = at(shots[a.slot], a.x, a.y);
        EXPECT_EQ(rgb(p), (uint32_t)(a.r << 16 | a.g << 8 | a.b)) << a.slot;
        EXPECT_EQ(p[3], a.a) << a.slot;
    }
    // Weather overlays use only their three alpha levels.
    for (int i = 0; i < 64 * 64; i++) {
        uint8_t pa = shots[SLOT_PUDDLES].rgba[i * 4 + 3], sa = shots[SLOT_SNOW].rgba[i * 4 + 3];
        ASSERT_TRUE(pa == 0 || pa == 90 || pa == 200) << i;
        ASSERT_TRUE(sa == 0 || sa == 150 || sa == 255) << i;
    }
}

TEST(Tex, PlantIsTransparentAboveTheLeaves) {
    generate(0);
    const Capture& p = shots[SLOT_PLANT];
    // The highest a 56-long upright leaf reaches is row 63 - 56 + 56^2 / 120 = 33.
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 64; x++) ASSERT_EQ(at(p, x, y)[3], 0) << x << "," << y;
    EXPECT_EQ(rgb(at(p, 0, 0)), 0u);
    EXPECT_EQ(at(p, 63, 0)[3], 0);
    int opaque = 0;
    for (int i = 0; i < 64 * 64; i++) {
        uint8_t a = p.rgba[i * 4 + 3];
        ASSERT_TRUE(a == 0 || a == 255) << i;
        if (a == 255) {
            opaque++;
            uint32_t c = rgb(&p.rgba[i * 4]);
            // Each opaque pixel must be one of three leaf greens, either plain or 20 lighter.
            ASSERT_TRUE(tinted(&p.rgba[i * 4], 0x2E7A2A, {0, 20}) || tinted(&p.rgba[i * 4], 0x3C9634, {0, 20}) ||
                        tinted(&p.rgba[i * 4], 0x245E22, {0, 20}))
                << std::hex << c;
        } else {
            // A transparent pixel must have zero colour as well as zero alpha.
            ASSERT_EQ(rgb(&p.rgba[i * 4]), 0u) << i;
        }
    }
    // Without a lower bound an entirely transparent picture would pass the checks in the loop.
    EXPECT_GT(opaque, 300);
    EXPECT_EQ(at(p, 32, 63)[3], 255);  // every leaf starts at the bottom centre
}

TEST(Tex, RugRingsByDistanceFromTheCentre) {
    generate(0);
    // The distance is |dx| + |dy|, so the rings are diamonds: (27, 34) is 5 + 2 = 7 from the
    // centre at (32, 32). The last row rules out a plain period of 10, under which d = 14 would
    // repeat the cream of d = 4.
    struct Case {
        int x, y;
        uint32_t colour;
    } cases[] = {
        {32, 32, 0xD0A040},  // d = 0 gold
        {34, 32, 0x101018},  // d = 2 black
        {36, 32, 0xE0D0B0},  // d = 4 cream
        {38, 32, 0x8C1E22},  // d = 6 red
        {32, 42, 0xD0A040},  // d = 10 gold again
        {27, 34, 0x8C1E22},  // d = 7
        {40, 35, 0xD0A040},  // d = 11: the next gold ring
        {42, 36, 0x8C1E22},  // d = 14: red, not cream
    };
    for (const Case& c : cases)
        EXPECT_TRUE(tinted(at(shots[SLOT_RUG], c.x, c.y), c.colour, {-6, 0, 6})) << c.x << "," << c.y;
}

// ---- portraits ----

static Capture portrait(Appearance a, int officer, uint32_t seed) {
    // Seeding comes first because the skin noise is drawn while painting; two calls with the same
    // seed and looks give identical bytes. Nothing is uploaded, and the result is a copy, so the
    // next call may reuse the canvas.
    rng_seed(seed);
    tex_portrait_canvas(a, officer);
    Capture c;
    c.width = canvas.width;
    c.height = canvas.height;
    c.rgba.assign(canvas.pixels, canvas.pixels + canvas.width * canvas.height * 4);
    return c;
}

static Appearance looks(int face, int style, int hair, int sex) {
    // Everything not set below stays zero, clothing and trousers included.
    Appearance a = {};
    a.face = (uint8_t)face;
    a.hairstyle = (uint8_t)style;
    a.hair_colour = (uint8_t)hair;
    a.sex = (uint8_t)sex;
    return a;
}

TEST(Tex, PortraitTablesWrapOutOfRangeBytes) {
    // Both portraits use seed 77, so their noise is the same and the whole pictures can be
    // compared: face 5 must be painted as face 1, and hair colour 7 as colour 2.
    Capture odd = portrait(looks(5, 0, 7, 1), 0, 77);
    Capture plain = portrait(looks(1, 0, 2, 1), 0, 77);
    EXPECT_TRUE(odd.rgba == plain.rgba);
    EXPECT_TRUE(tinted(at(odd, 5, 2), 0xD8B060, {0}));       // hair colour 7 mod 5 = 2
    EXPECT_TRUE(tinted(at(odd, 15, 17), 0xE0B080, {-22}));   // nose: skin tone 1
    EXPECT_TRUE(tinted(at(odd, 5, 25), 0xE0B080, {-4, 0, 4}));
    // Hairstyle 6 is style 2; clothing and trousers change nothing.
    Appearance dressed = looks(1, 6, 2, 1);
    dressed.clothing = 5;
    dressed.trousers = 3;
    EXPECT_TRUE(portrait(dressed, 0, 77).rgba == portrait(looks(1, 2, 2, 1), 0, 77).rgba);
    EXPECT_EQ(odd.width, 32);
    EXPECT_EQ(odd.height, 32);
}

TEST(Tex, PortraitHairstyles) {
    const uint32_t hair = 0x6A4022;  // colour 1
    struct Case {
        int style, x, y;
        int hair_delta;  // 99: skin, not hair
    } cases[] = {
        {0, 10, 4, 0},   {0, 10, 5, 99}, {0, 1, 8, -10}, {0, 30, 9, -10}, {0, 3, 8, 99},
        {1, 10, 2, 0},   {1, 2, 3, 0},   {1, 3, 3, 0},   {1, 5, 3, 99},   {1, 4, 3, 99}, {1, 10, 4, 99},
        {2, 10, 6, 0},   {2, 2, 25, -10}, {2, 29, 20, -10}, {2, 4, 20, 99}, {2, 10, 7, 99},
        {3, 21, 4, 0},   {3, 22, 4, 99}, {3, 3, 10, 0},   {3, 4, 10, 99},  {3, 30, 3, 0},
    };
    for (const Case& c : cases) {
        Capture p = portrait(looks(0, c.style, 1, 1), 0, 5);
        // The pointer leads into p, so the portrait has to be held in a local variable until the
        // checks are done.
        const uint8_t* px = at(p, c.x, c.y);
        if (c.hair_delta == 99)
            EXPECT_TRUE(tinted(px, 0xF0C8A0, {-4, 0, 4})) << "style " << c.style << " at " << c.x << "," << c.y;
        else
            EXPECT_TRUE(tinted(px, hair, {c.hair_delta})) << "style " << c.style << " at " << c.x << "," << c.y;
    }
}

TEST(Tex, PortraitFemaleDetails) {
    // All three share a seed, so a difference between them can come only from the sex byte.
    Capture f = portrait(looks(0, 0, 0, 2), 0, 9);
    Capture m = portrait(looks(0, 0, 0, 1), 0, 9);
    Capture unset = portrait(looks(0, 0, 0, 0), 0, 9);
    EXPECT_TRUE(m.rgba == unset.rgba);  // only sex 2 is female
    EXPECT_TRUE(tinted(at(f, 7, 12), 0x201810, {0}));   // lashes
    EXPECT_TRUE(tinted(at(f, 24, 12), 0x201810, {0}));
    EXPECT_TRUE(tinted(at(f, 6, 20), 0xE89090, {0}));   // cheeks
    EXPECT_TRUE(tinted(at(f, 25, 21), 0xE89090, {0}));
    EXPECT_TRUE(tinted(at(f, 13, 24), 0xC04050, {0}));  // red mouth
    EXPECT_TRUE(tinted(at(f, 12, 24), 0xF0C8A0, {-10}));  // rounded corner
    EXPECT_TRUE(tinted(at(f, 1, 7), 0x2A1E16, {-10}));  // hairstyle 0 kept
    EXPECT_TRUE(tinted(at(m, 13, 24), 0x9A5040, {0}));
    EXPECT_TRUE(tinted(at(m, 7, 12), 0xF0C8A0, {-4, 0, 4}));
    EXPECT_TRUE(tinted(at(m, 6, 20), 0xF0C8A0, {-4, 0, 4}));
    // Shared features.
    EXPECT_TRUE(tinted(at(m, 9, 14), 0xF4F4F0, {0}));   // eye white
    EXPECT_TRUE(tinted(at(m, 11, 15), 0x30251E, {0}));  // pupil
    EXPECT_TRUE(tinted(at(m, 14, 20), 0x78503C, {0}));  // nostrils (120, 80, 60)
    EXPECT_TRUE(tinted(at(m, 17, 20), 0x78503C, {0}));
    EXPECT_TRUE(tinted(at(m, 0, 20), 0xF0C8A0, {-30}));  // face shading
    EXPECT_TRUE(tinted(at(m, 30, 20), 0xF0C8A0, {-15}));
    EXPECT_TRUE(tinted(at(m, 10, 31), 0xF0C8A0, {-25}));
    EXPECT_TRUE(tinted(at(m, 10, 30), 0xF0C8A0, {-10}));
    EXPECT_TRUE(tinted(at(m, 1, 31), 0xF0C8A0, {-15}));  // the sides run the full height
}

TEST(Tex, OfficerBrowsAndMoustache) {
    // The looks passed here differ from an all-zero Appearance in face, hairstyle, hair colour and
    // sex, so equal pictures mean the officer flag overrides all four.
    Capture o = portrait(looks(3, 3, 4, 2), 1, 11);
    EXPECT_TRUE(o.rgba == portrait(Appearance{}, 1, 11).rgba);  // fixed looks
    const uint32_t hair = 0x4A3020, skin = 0xE8B890;
    for (int x = 7; x < 13; x++) {
        EXPECT_TRUE(tinted(at(o, x, 10), hair, {-20})) << x;
        EXPECT_TRUE(tinted(at(o, x, 11), hair, {-20})) << x;  // 2 pixels thick
    }
    // The right brow mirrors the left on the 32-pixel face: columns 7 to 12 become 31 - 12 = 19 to
    // 31 - 7 = 24.
    for (int x = 19; x < 25; x++) EXPECT_TRUE(tinted(at(o, x, 11), hair, {-20})) << x;
    for (int y = 22; y < 24; y++)
        for (int x = 10; x < 22; x++) EXPECT_TRUE(tinted(at(o, x, y), 0x5A3A24, {0})) << x << "," << y;
    EXPECT_TRUE(tinted(at(o, 10, 3), hair, {0}));   // hairstyle 0
    EXPECT_TRUE(tinted(at(o, 15, 17), skin, {-22}));
    EXPECT_TRUE(tinted(at(o, 13, 24), 0x9A5040, {0}));  // male mouth, no lashes
    EXPECT_TRUE(tinted(at(o, 7, 12), skin, {-4, 0, 4}));

    // A civilian with the same seed is the contrast: the brows take the colour of the chosen hair,
    // and row 11 below them is already skin.
    Capture civil = portrait(looks(0, 0, 4, 1), 0, 11);
    EXPECT_TRUE(tinted(at(civil, 8, 10), 0x3A3A44, {-20}));
    EXPECT_TRUE(tinted(at(civil, 8, 11), 0xF0C8A0, {-4, 0, 4}));  // 1-pixel brows
    EXPECT_TRUE(tinted(at(civil, 15, 22), 0xF0C8A0, {-4, 0, 4}));  // no moustache
}

TEST(Tex, PortraitDrawsOneNumberPerPixelAndUploadsItsSlot) {
    rng_seed(123);
    // Advances the generator by exactly 1024 steps to get the expected end state. The portrait
    // painted below is female, so lashes, cheeks and mouth must draw no numbers of their own.
    for (int i = 0; i < 32 * 32; i++) rng_next();
    uint32_t expected = rng_state();
    for (int s = 0; s < TEX_SLOT_COUNT; s++) uploads[s] = 0;
    order.clear();
    tex_upload = capture;
    // The counting loop has moved the generator on, so it is set back to the same start before
    // painting.
    rng_seed(123);
    tex_paint_portrait(40, looks(2, 1, 3, 2), 0);
    tex_upload = canvas_upload;
    EXPECT_EQ(rng_state(), expected);
    EXPECT_EQ(order, std::vector<int>{40});
    // The portrait call repaints the canvas, but the capture of slot 40 is a separate copy and is
    // not affected.
    EXPECT_TRUE(shots[40].rgba == portrait(looks(2, 1, 3, 2), 0, 123).rgba);
}

TEST(Tex, StartupPortraits) {
    generate(0);
    // Slot 24 is a male with every other byte zero: skin 0, hair colour 0, style 0.
    const Capture& photo = shots[SLOT_PHOTO];
    EXPECT_TRUE(tinted(at(photo, 10, 2), 0x2A1E16, {0}));
    EXPECT_TRUE(tinted(at(photo, 15, 17), 0xF0C8A0, {-22}));
    EXPECT_TRUE(tinted(at(photo, 13, 24), 0x9A5040, {0}));
    const Capture& officer = shots[SLOT_OFFICER_FACE];
    EXPECT_TRUE(tinted(at(officer, 12, 23), 0x5A3A24, {0}));
}
