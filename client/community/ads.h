// Advertising surfaces of the hall: the slots registered by the hall builder,
// the AD messages that choose their pictures, the VTA1 cache files (checked,
// decoded, downloaded again when they fail), animation, tiled texture uploads,
// the built-in placeholders and the ADSEEN report after one second in view.
// Main thread only; the download worker writes the cache files.
#pragma once

#include <cstdint>

const int ADS_MAX_SLOTS = 16;     // further registrations are ignored
const int AD_MAX_TILES = 4;       // 256-pixel-wide texture tiles per picture
const int AD_TILE = 256;
const int AD_TEX_FIRST = 79;      // advertising texture slots 79..98
const int AD_TEX_COUNT = 20;
const int AD_MAX_WIDTH = 1024;
const int AD_MAX_HEIGHT = 512;
const int AD_MAX_FRAMES = 64;
const float AD_RETRY_FAILED = 20.0f;  // seconds after a failed download
const float AD_RETRY_BAD = 30.0f;     // seconds after a downloaded file failed the check
const float AD_SEEN_TIME = 1.0f;      // seconds in view before ADSEEN

// A decoded picture: palette indices, one byte per pixel and frame, row 0 on top.
struct AdImage {
    int width, height;       // 1..1024, 1..512
    int frame_count;         // 1..64
    int palette_size;        // 1..256
    uint32_t palette[256];   // RGBA bytes in memory order r, g, b, a; alpha always 255
    uint8_t* frames[AD_MAX_FRAMES];  // width * height indices each (mem_alloc)
    uint16_t delays[AD_MAX_FRAMES];  // milliseconds, already at least 20
};

struct AdSlot {
    char name[16];           // slot kind, e.g. "air_screen"
    int32_t number;          // within its kind, from 1
    float p[4][3];           // p0..p3 around the quad; p0->p1 along u, p0->p3 up along v
    int base_texture;        // first reserved texture slot; 0 until assigned
    int reserved;            // texture slots held from base_texture on (0..4)
    int tiles;               // tiles in use for the current picture (0..4)
    int tile_tex_width[AD_MAX_TILES], tile_width[AD_MAX_TILES];
    int tex_height, used_height;
    int uploaded;            // the textures exist for the current picture
    uint32_t ad_id;          // shown or wanted; 0 none
    uint32_t report_serial;
    uint32_t size, checksum; // expected cache file length and fnv1a32
    char key[20];            // 16 lower-case hex digits
    char path[64];           // download path, begins with "/"
    AdImage* image;          // none: the placeholder
    uint32_t image_ad_id;    // the ad whose picture image holds; an older one stays while a new ad loads
    int frame;
    int shown_frame;         // frame in the textures; -1 none
    float frame_clock;       // milliseconds on the current frame
    int job;                 // download job; -1 none
    float seen_time;         // seconds in view since the last report or the last new ad
    int64_t reported_serial; // report_serial of the last ADSEEN; -1 at start
    float retry_time;        // seconds until the download is tried again; <= 0 none
};

// Registered at start-up, kept for the whole run.
struct AdTable {
    AdSlot slots[ADS_MAX_SLOTS];
    int count;
    int next_texture;        // advertising texture slots handed out so far (0..20)
};

extern AdTable ads;

// p0..p3: three floats each (x, y, z), world units.
void ads_register_slot(const char* name, int number, const float* p0, const float* p1,
                       const float* p2, const float* p3);
void ads_on_ad(const char* const* fields, int count);  // AD, at least 9 fields
void ads_update(float dt);    // every frame, after presence_update
void ads_draw(void);          // 3D pass of the hall, before the figures
int ads_load_cached(int slot);                 // 1: the cache file was valid and is now shown
void ads_cache_path(const char* key, char* out);  // out holds PATH_SIZE bytes
void quad_point(int slot, float u, float v, float out[3]);

// Pure VTA1 decoder over a byte buffer (fuzzed). On success *out is a new
// image to free with ads_free_image; on failure nothing is left allocated.
int ads_decode(const uint8_t* data, int size, AdImage** out);
void ads_free_image(AdImage* img);

// One tile of a frame as RGBA rows (tile_width x rows, top row first).
void ads_fill_tile(const AdImage* img, int frame, int tile, int tile_width, int rows, uint8_t* rgba);

// Where tile uploads go: null (the program) uploads with OpenGL into
// TextureSlots[tex_slot]; a test records them. allocate: first upload of the
// picture, the texture is (re)made tex_w x tex_h; then the w x h region is replaced.
typedef void (*AdUploadFn)(int tex_slot, int allocate, int tex_w, int tex_h, int w, int h,
                           const uint8_t* rgba);
extern AdUploadFn ads_upload;

// Placeholder of a surface without a picture: colours and up to three lines,
// each standing at quad_point(0, v) moved offset along (dx, dz), height tall.
struct AdPlaceholderLine {
    const char* text;  // CP1251
    float v, offset, height;
};
struct AdPlaceholder {
    uint32_t background, colour;  // 0xRRGGBB
    float dx, dz;                 // unit direction p0 -> p1 on the floor plane
    int lines;
    AdPlaceholderLine line[3];
};
int ads_placeholder(int slot, AdPlaceholder* out);  // returns the line count

// The surface counts as seen this frame (camera recorded by the 3D pass).
int ads_in_view(int slot);
