// Text module. Sections: code page; literal conversion; fonts; upload and
// start-up; measuring and layout; drawing. The glyph rasteriser
// (txt_raster_atlas) is txt_ft.cpp on Linux and txt_gdi.cpp on Windows.
#include "gfx/txt.h"

#include <GL/gl.h>

#include <atomic>

#include "core/base.h"
#include "core/display.h"
#include "platform/plat_net.h"
#include "platform/platform.h"

// ---- code page ---------------------------------------------------------------

// Bytes 0x80..0xBF of Windows-1251; 0x98 is unassigned and shown as a space.
static const uint16_t CP1251_HIGH[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0020, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

uint16_t txt_cp1251_to_unicode(unsigned char c) {
    if (c < 0x80) return c;
    if (c >= 0xC0) return (uint16_t)(c + 0x350);
    return CP1251_HIGH[c - 0x80];
}

int txt_unicode_to_cp1251(uint32_t code) {
    if (code < 0x80) return (int)code;
    if (code >= 0x410 && code <= 0x44F) return (int)(code - 0x350);
    for (int i = 0; i < 64; i++)
        if (CP1251_HIGH[i] == code && i != 0x18) return 0x80 + i;
    return -1;
}

// Decodes one UTF-8 sequence at s; returns its length (at least 1) and the code
// point, or U+FFFD for a malformed one.
static int utf8_next(const unsigned char* s, uint32_t* code) {
    unsigned char c = s[0];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0) {
        *code = 0xFFFD;
        return 1;
    }
    uint32_t v = len == 1 ? c : (uint32_t)(c & (0x7F >> len));
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *code = 0xFFFD;
            return i;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    *code = v;
    return len;
}

int txt_utf8_to_cp1251(const char* utf8, char* out, int size) {
    const unsigned char* s = (const unsigned char*)utf8;
    int n = 0;
    while (*s && n < size - 1) {
        uint32_t code;
        s += utf8_next(s, &code);
        int b = txt_unicode_to_cp1251(code);
        out[n++] = (char)(b < 0 ? '?' : b);
    }
    out[n] = 0;
    return n;
}

// ---- literal conversion ---------------------------------------------------------

// Open-addressed by the literal's address. Capacities fit every literal of the
// program with room to spare; a full table returns the unconverted text.
const int LOCAL_SLOTS = 4096;
const int LOCAL_POOL = 256 * 1024;

static struct {
    const char* key[LOCAL_SLOTS];
    const char* value[LOCAL_SLOTS];
    char pool[LOCAL_POOL];
    int used;
} local_cache;

const char* txt_local(const char* utf8_literal) {
    uintptr_t h = ((uintptr_t)utf8_literal >> 3) * 2654435761u;
    for (int probe = 0; probe < LOCAL_SLOTS; probe++) {
        int i = (int)((h + (uintptr_t)probe) % LOCAL_SLOTS);
        if (local_cache.key[i] == utf8_literal) return local_cache.value[i];
        if (local_cache.key[i]) continue;
        int room = LOCAL_POOL - local_cache.used;
        int need = str_len(utf8_literal) + 1;  // CP1251 is never longer than UTF-8
        if (need > room) return utf8_literal;
        char* out = local_cache.pool + local_cache.used;
        local_cache.used += txt_utf8_to_cp1251(utf8_literal, out, need) + 1;
        local_cache.key[i] = utf8_literal;
        local_cache.value[i] = out;
        return out;
    }
    return utf8_literal;
}

// ---- fonts ---------------------------------------------------------------------------

FontAtlas font_normal, font_bold, font_large, font_mono;
TxtGlyphSink txt_sink;

static int pow2_at_least(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

void txt_set_metrics(FontAtlas* font, int line_height, const int width[256]) {
    int widest = 1;  // the unclamped width sizes the cell
    for (int c = 0; c < 256; c++) {
        int w = c < 32 || width[c] < 0 ? 0 : width[c];
        font->advance[c] = (uint8_t)(w < TXT_ADVANCE_MAX ? w : TXT_ADVANCE_MAX);
        if (w > widest) widest = w;
    }
    font->line_height = line_height;
    font->cell = (line_height > widest ? line_height : widest) + 1;
    font->atlas_width = pow2_at_least(16 * font->cell);
    font->atlas_height = pow2_at_least(14 * font->cell);
}

// ---- upload and start-up --------------------------------------------------------------

// The texture image of a rastered atlas: white, with the bitmap as alpha, bitmap
// row r as texture row atlas_height - 1 - r so that t = 1 is the top edge.
// Frees the bitmap; null (and the font cleared) when there is no memory.
static unsigned char* atlas_image(FontAtlas* font, unsigned char* bits) {
    int bw = font->atlas_width, bh = font->atlas_height;
    unsigned char* rgba = (unsigned char*)mem_alloc(bw * bh * 4);
    if (!rgba) {
        mem_free(bits);
        mem_fill(font, 0, sizeof *font);
        return nullptr;
    }
    for (int r = 0; r < bh; r++) {
        const unsigned char* src = bits + (ptrdiff_t)r * bw;
        unsigned char* dst = rgba + (ptrdiff_t)(bh - 1 - r) * bw * 4;
        for (int c = 0; c < bw; c++) {
            dst[c * 4 + 0] = 255;
            dst[c * 4 + 1] = 255;
            dst[c * 4 + 2] = 255;
            dst[c * 4 + 3] = src[c];
        }
    }
    mem_free(bits);
    return rgba;
}

// Uploads an atlas image as the font's texture and frees the image.
static int atlas_upload(FontAtlas* font, unsigned char* rgba) {
    if (!rgba) return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, font->atlas_width, font->atlas_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba);
    font->texture = name;
    mem_free(rgba);
    return 1;
}

int txt_build_atlas(FontAtlas* font, const char* face, int height_px, int weight) {
    unsigned char* bits = nullptr;
    if (!txt_raster_atlas(font, face, height_px, weight, &bits)) return 0;
    return atlas_upload(font, atlas_image(font, bits));
}

// The four fonts in start-up order: record, face, em in pixels, weight.
static const struct {
    FontAtlas* font;
    const char* face;
    int height_px, weight;
} FONTS[4] = {
    {&font_normal, "Tahoma", 13, 400},
    {&font_bold, "Tahoma", 13, 700},
    {&font_large, "Tahoma", 30, 700},
    {&font_mono, "Courier New", 16, 700},
};

// The worker's results (the atlases' texture images, ready to upload),
// published by done (release) and read once the main thread has seen it
// (acquire); lives for the start-up.
static struct {
    int started;
    int ok[4];
    unsigned char* image[4];
    std::atomic<int> done;
} raster_job;

static void raster_fonts(void*) {
    for (int i = 0; i < 4; i++) {
        unsigned char* bits = nullptr;
        raster_job.ok[i] =
            txt_raster_atlas(FONTS[i].font, FONTS[i].face, FONTS[i].height_px, FONTS[i].weight, &bits);
        if (!raster_job.ok[i]) break;  // the first failure means no font can be had at all
        raster_job.image[i] = atlas_image(FONTS[i].font, bits);
    }
    raster_job.done.store(1, std::memory_order_release);
}

void txt_raster_fonts_start(void) {
    if (raster_job.started) return;
    raster_job.started = 1;
    if (!plat_thread_start(raster_fonts, nullptr)) raster_fonts(nullptr);
}

int txt_init_fonts(void) {
    if (!raster_job.started) {
        for (int i = 0; i < 4; i++)
            if (!txt_build_atlas(FONTS[i].font, FONTS[i].face, FONTS[i].height_px, FONTS[i].weight)) return 0;
        return 1;
    }
    while (!raster_job.done.load(std::memory_order_acquire)) plat_sleep_ms(1);
    raster_job.started = 0;  // a later call builds afresh
    raster_job.done.store(0, std::memory_order_relaxed);
    int all = 1;
    for (int i = 0; i < 4; i++) {
        if (all && raster_job.ok[i]) {
            all = atlas_upload(FONTS[i].font, raster_job.image[i]);
        } else {
            mem_free(raster_job.image[i]);
            all = 0;
        }
        raster_job.ok[i] = 0;
        raster_job.image[i] = nullptr;
    }
    return all;
}

// ---- measuring and layout -----------------------------------------------------------------

void txt_glyph_uv(const FontAtlas* font, unsigned char c, float* u0, float* u1, float* t_top,
                  float* t_bottom) {
    int col = (c - 32) % 16, row = (c - 32) / 16;
    float aw = (float)font->atlas_width, ah = (float)font->atlas_height;
    *u0 = (float)(col * font->cell) / aw;
    *u1 = (float)(col * font->cell + font->advance[c]) / aw;
    *t_top = 1.0f - (float)(row * font->cell) / ah;
    *t_bottom = 1.0f - (float)(row * font->cell + font->line_height) / ah;
}

int txt_width(const FontAtlas* font, const char* text) {
    int w = 0;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++)
        if (*s >= 32) w += font->advance[*s];
    return w;
}

// The wrapping walk shared by drawing and tests. The limit is tested before
// glyphs only; newlines and spaces are consumed without a test.
int txt_layout_wrapped(const FontAtlas* font, int max_width, const char* text, int limit,
                       TxtPlaceFn place, void* ctx) {
    const unsigned char* s = (const unsigned char*)text;
    int line = 1, pen = 0, consumed = 0;
    while (*s) {
        if (*s == '\n') {
            line++;
            pen = 0;
            consumed++;
            s++;
            continue;
        }
        int len = 0, word = 0;
        while (s[len] && s[len] != ' ' && s[len] != '\n') {
            if (s[len] >= 32) word += font->advance[s[len]];
            len++;
        }
        if (pen > 0 && pen + word > max_width) {  // a word on an empty line is never broken
            line++;
            pen = 0;
        }
        for (int i = 0; i < len; i++) {
            if (limit >= 0 && consumed >= limit) return line;
            consumed++;
            if (s[i] >= 32) {
                place(ctx, s[i], pen, line);
                pen += font->advance[s[i]];
            }
        }
        s += len;
        if (*s == ' ') {
            consumed++;
            pen += font->advance[32];
            s++;
        }
    }
    return line;
}

// ---- drawing ----------------------------------------------------------------------------

static void gl_colour(Color32 colour) {
    unsigned a = colour >> 24;
    glColor4ub((GLubyte)(colour >> 16), (GLubyte)(colour >> 8), (GLubyte)colour,
               (GLubyte)(a ? a : 255));
}

static void batch_begin(const FontAtlas* font) {
    if (txt_sink) return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glBegin(GL_QUADS);
}

static void batch_end(void) {
    if (!txt_sink) glEnd();
}

// One 2D glyph quad at (x, y), inside an open batch; corners top-left,
// bottom-left, bottom-right, top-right.
static void glyph_quad(const FontAtlas* font, unsigned char c, int x, int y, Color32 colour) {
    if (txt_sink) {
        txt_sink(font, c, x, y, colour);
        return;
    }
    float u0, u1, tt, tb;
    txt_glyph_uv(font, c, &u0, &u1, &tt, &tb);
    float x0 = (float)x, y0 = (float)y;
    float x1 = (float)(x + font->advance[c]), y1 = (float)(y + font->line_height);
    // The colour with every vertex, as in the world: one program fewer to build.
    gl_colour(colour);
    glTexCoord2f(u0, tt);
    glVertex2f(x0, y0);
    gl_colour(colour);
    glTexCoord2f(u0, tb);
    glVertex2f(x0, y1);
    gl_colour(colour);
    glTexCoord2f(u1, tb);
    glVertex2f(x1, y1);
    gl_colour(colour);
    glTexCoord2f(u1, tt);
    glVertex2f(x1, y0);
}

void txt_draw(const FontAtlas* font, int x, int y, const char* text, Color32 colour) {
    batch_begin(font);
    int pen = x;
    for (const unsigned char* s = (const unsigned char*)text; *s; s++) {
        if (*s < 32) continue;
        glyph_quad(font, *s, pen, y, colour);
        pen += font->advance[*s];
    }
    batch_end();
}

void txt_draw_shadow(const FontAtlas* font, int x, int y, const char* text, Color32 colour) {
    txt_draw(font, x + 1, y + 1, text, 0);
    txt_draw(font, x, y, text, colour);
}

void txt_draw_centered(const FontAtlas* font, int y, const char* text, Color32 colour) {
    txt_draw_shadow(font, (screen_w - txt_width(font, text)) / 2, y, text, colour);
}

struct WrapDraw {
    const FontAtlas* font;
    int x, y, line_step;
    Color32 colour;
};

static void wrap_place(void* ctx, unsigned char c, int pen, int line) {
    const WrapDraw* d = (const WrapDraw*)ctx;
    glyph_quad(d->font, c, d->x + pen, d->y + (line - 1) * d->line_step, d->colour);
}

int txt_draw_wrapped(const FontAtlas* font, int x, int y, int max_width, int line_step,
                     const char* text, int limit, Color32 colour) {
    WrapDraw d = {font, x, y, line_step, colour};
    batch_begin(font);
    int lines = txt_layout_wrapped(font, max_width, text, limit, wrap_place, &d);
    batch_end();
    return lines;
}

void txt_draw_3d(const FontAtlas* font, const char* text, float x, float y, float z, float dx,
                 float dz, float height, Color32 colour) {
    glBindTexture(GL_TEXTURE_2D, font->texture);
    glBegin(GL_QUADS);
    float s = font->line_height > 0 ? height / (float)font->line_height : 0.0f;
    // The colour goes with every vertex, as the world's meshes give theirs, so
    // that the driver draws the signs with the program it has built for those.
    GLubyte r = (GLubyte)(colour >> 16), g = (GLubyte)(colour >> 8), b = (GLubyte)colour;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        if (*p < 32) continue;
        float u0, u1, tt, tb;
        txt_glyph_uv(font, *p, &u0, &u1, &tt, &tb);
        float w = s * (float)font->advance[*p];
        float x1 = x + dx * w, z1 = z + dz * w;
        glColor4ub(r, g, b, 255);
        glTexCoord2f(u0, tb);
        glVertex3f(x, y, z);
        glColor4ub(r, g, b, 255);
        glTexCoord2f(u1, tb);
        glVertex3f(x1, y, z1);
        glColor4ub(r, g, b, 255);
        glTexCoord2f(u1, tt);
        glVertex3f(x1, y + height, z1);
        glColor4ub(r, g, b, 255);
        glTexCoord2f(u0, tt);
        glVertex3f(x, y + height, z);
        x = x1;
        z = z1;
    }
    glEnd();
}
