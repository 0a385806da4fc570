// Texture slots and the procedural catalogue painted into them at start-up,
// with the portrait painter reused at run time for photos and faces.
#pragma once

#include <cstdint>

#include "core/types.h"

const int TEX_SLOT_COUNT = 99;

// OpenGL texture names (GLuint), created once by the first canvas_upload and
// never deleted; code that draws binds TextureSlots[slot]. 0 until created.
extern unsigned int TextureSlots[TEX_SLOT_COUNT];

// Slot numbers. Pictures are fixed here; which surface uses one is the user's choice.
enum TexSlot {
    SLOT_GRANITE = 0,        // 64x64 granite floor tiles with grout
    SLOT_WALL = 1,           // 64x64 blue-grey wall panel
    SLOT_STONE = 2,          // 64x64 pale stone tiles with specks
    SLOT_LIGHT_PANEL = 3,    // 32x32 cream 4x4 ceiling light panel
    SLOT_WOOD = 4,           // 64x64 wavy wood grain
    SLOT_METAL = 5,          // 32x32 brushed metal
    SLOT_GLASS = 6,          // 32x32 translucent glass with glints (alpha)
    SLOT_BELT = 7,           // 64x16 blue queue belt band
    SLOT_PLAIN = 8,          // 32x32 near-white, for vertex-colour tinting
    SLOT_PLANT = 9,          // 64x64 foliage on transparency (alpha)
    SLOT_ASPHALT = 10,       // 64x64 asphalt with centre dash and edge lines
    SLOT_GRASS = 11,         // 64x64 grass
    SLOT_RUG = 12,           // 64x64 oriental rug
    SLOT_PLAID = 13,         // 64x64 blue plaid
    SLOT_DESKTOP = 14,       // 64x64 computer desktop screen
    SLOT_DARK_GLASS = 15,    // 64x64 switched-off screen glass
    SLOT_PARQUET = 16,       // 64x64 staggered parquet planks
    SLOT_WALLPAPER = 17,     // 64x64 beige flowered wallpaper
    SLOT_NIGHT_CITY = 18,    // 64x64 night skyline with lit windows
    SLOT_POSTER = 19,        // 64x64 paper sheet with tape
    SLOT_BOARD_FACE = 20,    // 32x32 split-flap face
    SLOT_HAIR = 21,          // 32x32 light grey streaks, tinted with the hair colour
    SLOT_CLOTH = 22,         // 32x32 light grey weave, tinted with the clothing colour
    SLOT_OFFICER_FACE = 23,  // 32x32 the officer's portrait
    SLOT_PHOTO = 24,         // 32x32 the forms' and the passport's photo
    SLOT_DOOR = 25,          // 64x64 glazed double door
    SLOT_SKY = 26,           // 32x32 grey-blue gradient, light at the bottom
    SLOT_PUDDLES = 27,       // 64x64 puddle blobs (alpha)
    SLOT_SNOW = 28,          // 64x64 snow patches (alpha)
    SLOT_GLOW = 29,          // 32x32 radial glow, for additive halos
    SLOT_LIVERY = 30,        // 32x32 aircraft livery bands
    SLOT_FACE_FIRST = 31,    // 48 portraits of other users, 31..78, painted on demand
    SLOT_FACE_COUNT = 48,
    SLOT_AD_FIRST = 79,      // 20 advertisement pictures, 79..98, 4x4 placeholders at start-up
    SLOT_AD_COUNT = 20,
};
static_assert(SLOT_AD_FIRST + SLOT_AD_COUNT == TEX_SLOT_COUNT, "slot ranges cover the table");
static_assert(SLOT_FACE_FIRST + SLOT_FACE_COUNT == SLOT_AD_FIRST, "face and ad slots meet");

// Where a painted canvas goes: called with the slot once its picture is on
// `canvas`. canvas_upload in the program; a test points it at a function that
// copies the canvas, so the catalogue runs without a GL context.
typedef void (*TexUploadFn)(int slot);
extern TexUploadFn tex_upload;

// Once at start-up, after the GL context and before the fonts: rng_seed(1977),
// then every catalogue slot in its fixed order (0..8, 21, 22, 9..20, 25..30,
// 79..98, 23, 24), each canvas_begin, recipe, tex_upload. The same pictures on
// every start; the generator continues from where the catalogue leaves it.
void tex_generate_all(void);

// Paints a 32x32 portrait of `a` (or the officer, whose fixed looks ignore `a`)
// and passes it to tex_upload for `slot`; draws 1,024 random numbers (its skin
// noise). Start-up (23, 24), the arrival card and stamp (24), presence (31..78).
void tex_paint_portrait(int slot, const Appearance& a, int officer);
// The same portrait on the canvas only, without uploading.
void tex_portrait_canvas(const Appearance& a, int officer);
