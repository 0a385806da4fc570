// Advertising. Sections: slots; VTA1 decoding; cache files; AD messages;
// texture tiles; view test and report; update; placeholders; drawing (OpenGL).
//
// Texture slots: an ad slot reserves advertising texture slots once, for the
// tile count of its first picture. A later picture with more tiles extends the
// reservation in place when it is the newest one and the pool still has room,
// else takes a fresh reservation of the full count (the old slots then stay
// unused); when the pool cannot supply either, the surface shows its
// placeholder. A picture with fewer tiles uses the first slots of its
// reservation. An ad slot never writes outside the slots it holds.
#include "community/ads.h"

#include <GL/gl.h>

#include <cstdio>

#include "community/presence.h"
#include "core/base.h"
#include "core/display.h"
#include "core/scene.h"
#include "gfx/tex.h"
#include "gfx/txt.h"
#include "net/fetch.h"
#include "net/net_line.h"
#include "platform/platform.h"
#include "world/render.h"

AdTable ads;
AdUploadFn ads_upload;

// Jobs whose ad was replaced or cleared while they ran: released when they end,
// their files are not read. Never more than the fetcher's job table.
static int abandoned_jobs[FETCH_JOBS];
static int abandoned_count;

// One RGBA tile, reused for every upload; and the zero-filled first allocation.
static uint8_t tile_rgba[AD_TILE * AD_TILE * 4];
static uint8_t tile_zero[AD_TILE * AD_TILE * 4];

static const int VTA_HEADER = 16;
static const int VTA_FRAME_HEADER = 6;

// ---- slots -------------------------------------------------------------------

void ads_register_slot(const char* name, int number, const float* p0, const float* p1,
                       const float* p2, const float* p3) {
    if (ads.count >= ADS_MAX_SLOTS) return;
    AdSlot* s = &ads.slots[ads.count++];
    mem_fill(s, 0, (int)sizeof *s);
    str_copy(s->name, name, (int)sizeof s->name);
    s->number = number;
    const float* p[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) s->p[i][k] = p[i][k];
    s->job = -1;
    s->shown_frame = -1;
    s->reported_serial = -1;
}

void quad_point(int slot, float u, float v, float out[3]) {
    const AdSlot* s = &ads.slots[slot];
    for (int k = 0; k < 3; k++) out[k] = s->p[0][k] + (s->p[1][k] - s->p[0][k]) * u + (s->p[3][k] - s->p[0][k]) * v;
}

// ---- VTA1 decoding -------------------------------------------------------------

static int read_u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
static int64_t read_s32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

void ads_free_image(AdImage* img) {
    if (!img) return;
    for (int f = 0; f < AD_MAX_FRAMES; f++) mem_free(img->frames[f]);
    mem_free(img);
}

// Applies one frame's run-length data to pix (already holding the previous
// frame). Returns 0 for a run that passes the last pixel or the data.
static int decode_frame(const uint8_t* d, int64_t len, uint8_t* pix, int npix, int palette_size) {
    int64_t i = 0;
    int at = 0;
    while (i < len && at < npix) {
        int k = d[i++];
        if (k < 0x80) {  // k + 1 literal indices
            int n = k + 1;
            if (at + n > npix || i + n > len) return 0;
            for (int j = 0; j < n; j++) {
                int idx = d[i + j];
                pix[at + j] = (uint8_t)(idx < palette_size ? idx : 0);
            }
            i += n;
            at += n;
        } else if (k < 0xC0) {  // one index repeated
            int n = (k & 0x3F) + 2;
            if (at + n > npix || i >= len) return 0;
            int idx = d[i++];
            mem_fill(pix + at, idx < palette_size ? idx : 0, n);
            at += n;
        } else {  // skip: the previous frame shows through
            int n = (k & 0x3F) + 1;
            if (at + n > npix) return 0;
            at += n;
        }
    }
    return 1;
}

int ads_decode(const uint8_t* data, int size, AdImage** out) {
    *out = nullptr;
    if (!data || size < VTA_HEADER) return 0;
    if (data[0] != 'V' || data[1] != 'T' || data[2] != 'A' || data[3] != '1') return 0;
    int w = read_u16(data + 4), h = read_u16(data + 6);
    int frames = read_u16(data + 8), pal = read_u16(data + 10);
    if (w < 1 || w > AD_MAX_WIDTH || h < 1 || h > AD_MAX_HEIGHT) return 0;
    if (frames < 1 || frames > AD_MAX_FRAMES || pal < 1 || pal > 256) return 0;
    int64_t off = VTA_HEADER + 3 * pal;
    if (size < off) return 0;
    AdImage* img = (AdImage*)mem_alloc((int)sizeof(AdImage));
    img->width = w;
    img->height = h;
    img->frame_count = frames;
    img->palette_size = pal;
    for (int i = 0; i < pal; i++) {
        const uint8_t* c = data + VTA_HEADER + 3 * i;
        img->palette[i] = (uint32_t)c[0] | ((uint32_t)c[1] << 8) | ((uint32_t)c[2] << 16) | 0xFF000000u;
    }
    int npix = w * h;
    for (int f = 0; f < frames; f++) {
        if (size - off <= 5) break;  // every frame needs its 6-byte header
        int delay = read_u16(data + off);
        int64_t len = read_s32(data + off + 2);
        if (len < 0 || off + VTA_FRAME_HEADER + len > size) break;
        img->delays[f] = (uint16_t)(delay < 20 ? 100 : delay);
        img->frames[f] = (uint8_t*)mem_alloc(npix);
        if (f > 0) mem_copy(img->frames[f], img->frames[f - 1], npix);
        if (!decode_frame(data + off + VTA_FRAME_HEADER, len, img->frames[f], npix, pal)) break;
        off += VTA_FRAME_HEADER + len;
        if (f == frames - 1) {
            *out = img;
            return 1;
        }
    }
    ads_free_image(img);
    return 0;
}

// ---- cache files ---------------------------------------------------------------

void ads_cache_path(const char* key, char* out) {
    char name[48];
    snprintf(name, sizeof name, "cache%c%s.vta", PLAT_PATH_SEP, key);
    data_path(out, name);
}

static void install_image(AdSlot* s, AdImage* img) {
    ads_free_image(s->image);
    s->image = img;
    s->image_ad_id = s->ad_id;
    s->frame = 0;
    s->shown_frame = -1;
    s->frame_clock = 0.0f;
    s->uploaded = 0;
}

int ads_load_cached(int slot) {
    if (slot < 0 || slot >= ads.count) return 0;
    AdSlot* s = &ads.slots[slot];
    // Nothing larger can have come through the fetcher; refusing early avoids a huge buffer.
    if (s->size < (uint32_t)VTA_HEADER || s->size > (uint32_t)FETCH_MAX_SIZE) return 0;
    char path[PATH_SIZE];
    ads_cache_path(s->key, path);
    int want = (int)s->size;
    uint8_t* buf = (uint8_t*)mem_alloc(want + 1);
    int n = file_read(path, buf, want + 1);  // one byte more shows a longer file
    AdImage* img = nullptr;
    int ok = n == want && fnv1a32(buf, n) == s->checksum && ads_decode(buf, n, &img);
    mem_free(buf);
    if (!ok) return 0;  // the old picture stays
    install_image(s, img);
    return 1;
}

// ---- AD messages ----------------------------------------------------------------

// Unsigned decimal digits up to the first non-digit, no sign; wraps at 32 bits.
static uint32_t field_uint(const char* s) {
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10u + (uint32_t)(*s++ - '0');
    return v;
}

static int valid_key(const char* k) {
    int n = 0;
    for (; k[n]; n++)
        if (!((k[n] >= '0' && k[n] <= '9') || (k[n] >= 'a' && k[n] <= 'f'))) return 0;
    return n == 16;
}

static void abandon_job(AdSlot* s) {
    if (s->job < 0) return;
    if (abandoned_count < FETCH_JOBS) abandoned_jobs[abandoned_count++] = s->job;
    s->job = -1;
}

static void release_abandoned(void) {
    for (int i = 0; i < abandoned_count;) {
        int st = fetch_status(abandoned_jobs[i]);
        if (st == FETCH_DONE || st == FETCH_FAILED || st == FETCH_FREE) {
            fetch_release(abandoned_jobs[i]);
            abandoned_jobs[i] = abandoned_jobs[--abandoned_count];
        } else {
            i++;
        }
    }
}

static int queue_download(AdSlot* s) {
    char file[PATH_SIZE];
    ads_cache_path(s->key, file);
    int size = s->size > (uint32_t)FETCH_MAX_SIZE ? 0 : (int)s->size;  // out of range: refused
    return fetch_queue(s->path, file, size, s->checksum);
}

// AD slot-name slot-number ad-id key size checksum path report-serial
void ads_on_ad(const char* const* fields, int count) {
    if (count < 9) return;
    uint32_t number = field_uint(fields[2]);
    int slot = -1;
    for (int i = 0; i < ads.count && slot < 0; i++)
        if ((uint32_t)ads.slots[i].number == number && str_eq(ads.slots[i].name, fields[1])) slot = i;
    if (slot < 0) return;
    AdSlot* s = &ads.slots[slot];
    s->report_serial = field_uint(fields[8]);
    uint32_t ad_id = field_uint(fields[3]);
    // Repeats are free while this ad's own picture or download exists; an older
    // picture still on the surface does not count.
    if (ad_id == s->ad_id && ((s->image && s->image_ad_id == ad_id) || s->job >= 0)) return;
    abandon_job(s);  // a download for the previous ad is no longer wanted
    s->ad_id = ad_id;
    s->seen_time = 0.0f;
    s->retry_time = 0.0f;
    if (ad_id == 0 || !valid_key(fields[4])) {
        ads_free_image(s->image);
        s->image = nullptr;
        s->image_ad_id = 0;
        s->uploaded = 0;
        s->shown_frame = -1;
        s->ad_id = 0;
        return;
    }
    str_copy(s->key, fields[4], (int)sizeof s->key);
    s->size = field_uint(fields[5]);
    s->checksum = field_uint(fields[6]);
    str_copy(s->path, fields[7], (int)sizeof s->path);
    if (s->path[0] != '/') {
        s->ad_id = 0;  // the old picture stays, nothing is reported
        return;
    }
    if (ads_load_cached(slot)) return;
    s->job = queue_download(s);
}

// ---- texture tiles ---------------------------------------------------------------

static int pow2_at_least(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Takes texture slots for need tiles; 0 when the pool cannot supply them.
static int reserve_textures(AdSlot* s, int need) {
    if (s->base_texture != 0 && need <= s->reserved) return 1;
    int free_slots = AD_TEX_COUNT - ads.next_texture;
    if (s->base_texture != 0 && s->base_texture + s->reserved == AD_TEX_FIRST + ads.next_texture &&
        need - s->reserved <= free_slots) {  // the newest reservation grows in place
        ads.next_texture += need - s->reserved;
        s->reserved = need;
        return 1;
    }
    if (need > free_slots) return 0;
    s->base_texture = AD_TEX_FIRST + ads.next_texture;
    s->reserved = need;
    ads.next_texture += need;
    return 1;
}

static void layout_tiles(AdSlot* s) {
    const AdImage* img = s->image;
    int need = (img->width + AD_TILE - 1) / AD_TILE;
    if (!reserve_textures(s, need)) {
        s->tiles = 0;
        return;
    }
    s->tiles = need;
    s->used_height = img->height < AD_TILE ? img->height : AD_TILE;
    s->tex_height = pow2_at_least(s->used_height);
    for (int t = 0; t < need; t++) {
        int left = img->width - t * AD_TILE;
        s->tile_width[t] = left < AD_TILE ? left : AD_TILE;
        s->tile_tex_width[t] = pow2_at_least(s->tile_width[t]);
    }
}

void ads_fill_tile(const AdImage* img, int frame, int tile, int tile_width, int rows, uint8_t* rgba) {
    const uint8_t* pix = img->frames[frame];
    uint32_t* out = (uint32_t*)(void*)rgba;
    for (int y = 0; y < rows; y++) {
        const uint8_t* row = pix + y * img->width + tile * AD_TILE;
        for (int x = 0; x < tile_width; x++) mem_copy(&out[y * tile_width + x], &img->palette[row[x]], 4);
    }
}

static void gl_upload(int slot, int allocate, int tex_w, int tex_h, int w, int h, const uint8_t* rgba) {
    if (slot < 0 || slot >= TEX_SLOT_COUNT) return;
    if (TextureSlots[slot] == 0) glGenTextures(1, &TextureSlots[slot]);
    glBindTexture(GL_TEXTURE_2D, TextureSlots[slot]);
    if (allocate) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex_w, tex_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, tile_zero);
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

static void upload_frame(AdSlot* s) {
    if (!s->uploaded) layout_tiles(s);
    if (s->tiles == 0) return;  // no texture slots: the placeholder stays
    AdUploadFn up = ads_upload ? ads_upload : gl_upload;
    for (int t = 0; t < s->tiles; t++) {
        ads_fill_tile(s->image, s->frame, t, s->tile_width[t], s->used_height, tile_rgba);
        up(s->base_texture + t, !s->uploaded, s->tile_tex_width[t], s->tex_height, s->tile_width[t],
           s->used_height, tile_rgba);
    }
    s->uploaded = 1;
    s->shown_frame = s->frame;
}

// ---- view test and report ----------------------------------------------------------

int ads_in_view(int slot) {
    const AdSlot* s = &ads.slots[slot];
    const float* p0 = s->p[0];
    const float* p1 = s->p[1];
    const float* p2 = s->p[2];
    const float* p3 = s->p[3];
    float c[3] = {(p0[0] + p2[0]) * 0.5f, (p0[1] + p2[1]) * 0.5f, (p0[2] + p2[2]) * 0.5f};
    float nx = (p1[1] - p0[1]) * (p3[2] - p0[2]) - (p1[2] - p0[2]) * (p3[1] - p0[1]);
    float nz = (p1[0] - p0[0]) * (p3[1] - p0[1]) - (p3[0] - p0[0]) * (p1[1] - p0[1]);
    float vx = view_camera.x - c[0], vz = view_camera.z - c[2];
    int sx, sy;
    float dist;
    if (!world_to_screen(c[0], c[1], c[2], &sx, &sy, &dist) || !(dist < 15.0f)) return 0;
    float nn = math_sqrt(nx * nx + nz * nz) * math_sqrt(vx * vx + vz * vz);
    if (!(nn > 0.0f)) return 0;
    if (!((nx * vx + nz * vz) / nn > 0.25f)) return 0;  // facing the viewer within about 75 degrees
    return sx > 0 && sx < screen_w && sy > 0 && sy < screen_h;
}

static void report_seen(int slot, float dt) {
    AdSlot* s = &ads.slots[slot];
    if (s->ad_id == 0 || s->reported_serial == (int64_t)s->report_serial) return;
    if (s->image_ad_id != s->ad_id) return;  // still the previous ad's picture: not this ad's view
    if (scene > SCENE_STAMP) return;         // the hall is drawn only up to the stamp scene
    if (!ads_in_view(slot)) return;  // time in view adds up over several glances
    s->seen_time += dt;
    if (s->seen_time < AD_SEEN_TIME) return;
    char number[16], id[16];
    snprintf(number, sizeof number, "%d", (int)s->number);
    snprintf(id, sizeof id, "%d", (int)(int32_t)s->ad_id);
    net_send("ADSEEN", s->name, number, id);
    s->seen_time = 0.0f;
    s->reported_serial = s->report_serial;
}

// ---- update --------------------------------------------------------------------

static void download_progress(int slot, float dt) {
    AdSlot* s = &ads.slots[slot];
    if (s->job < 0) {
        if (s->retry_time > 0.0f && s->ad_id != 0) {
            s->retry_time -= dt;
            if (s->retry_time <= 0.0f) s->job = queue_download(s);
        }
        return;
    }
    int st = fetch_status(s->job);
    if (st == FETCH_DONE) {
        fetch_release(s->job);
        s->job = -1;
        if (!ads_load_cached(slot)) s->retry_time = AD_RETRY_BAD;
    } else if (st == FETCH_FAILED) {
        fetch_release(s->job);
        s->job = -1;
        s->retry_time = AD_RETRY_FAILED;
    }
}

void ads_update(float dt) {
    release_abandoned();
    for (int i = 0; i < ads.count; i++) {
        AdSlot* s = &ads.slots[i];
        download_progress(i, dt);
        if (!s->image) continue;
        if (s->image->frame_count > 1) {
            s->frame_clock += dt * 1000.0f;
            while (s->frame_clock >= (float)s->image->delays[s->frame]) {
                s->frame_clock -= (float)s->image->delays[s->frame];
                s->frame = (s->frame + 1) % s->image->frame_count;
            }
        }
        if (s->shown_frame != s->frame) upload_frame(s);
        report_seen(i, dt);
    }
}

// ---- placeholders ------------------------------------------------------------------

int ads_placeholder(int slot, AdPlaceholder* out) {
    const AdSlot* s = &ads.slots[slot];
    float factor;
    const char* lines[3];
    int n;
    if (str_eq(s->name, "air_lightbox")) {
        out->background = 0xF2F0E6;
        out->colour = 0x404858;
        factor = 0.1f;
        lines[0] = txt_local(u8"Здесь");
        lines[1] = txt_local(u8"могла быть");
        lines[2] = txt_local(u8"ваша реклама");
        n = 3;
    } else if (str_eq(s->name, "air_cart")) {
        out->background = 0xF0F0F0;
        out->colour = 0x183A8A;
        factor = 0.28f;
        lines[0] = "VINTRA";
        n = 1;
    } else if (str_eq(s->name, "air_banner")) {
        out->background = 0x183A8A;
        out->colour = 0xFFD040;
        factor = 0.42f;
        lines[0] = txt_local(u8"Добро пожаловать в Vintra City!");
        n = 1;
    } else {
        out->background = 0x0A1A3A;
        out->colour = 0x6080C0;
        factor = 0.28f;
        lines[0] = "VINTRA CITY";
        n = 1;
    }
    const float* p0 = s->p[0];
    const float* p1 = s->p[1];
    const float* p3 = s->p[3];
    float ex = p1[0] - p0[0], ez = p1[2] - p0[2];
    float W = math_sqrt(ex * ex + ez * ez);
    out->dx = W > 0.0f ? ex / W : 1.0f;
    out->dz = W > 0.0f ? ez / W : 0.0f;
    float H = p3[1] - p0[1];
    float h = factor * H;
    int lh = font_bold.line_height > 0 ? font_bold.line_height : 1;
    out->lines = n;
    for (int i = 0; i < n; i++) {
        AdPlaceholderLine* l = &out->line[i];
        l->text = lines[i];
        l->height = h;
        float w = h * (float)txt_width(&font_bold, lines[i]) / (float)lh;
        if (w > 0.92f * W) {
            l->height = 0.92f * W * h / w;
            w = 0.92f * W;
        }
        l->offset = (W - w) / 2.0f;
        l->v = 0.5f + 0.12f * (float)(n - 1) - 0.24f * (float)i;
        if (n == 1 && H != 0.0f) l->v -= l->height / H / 2.0f;  // a single line is centred
    }
    return n;
}

// ---- drawing (OpenGL) ----------------------------------------------------------------

static void colour_rgb(uint32_t c) {
    glColor3ub((GLubyte)(c >> 16), (GLubyte)(c >> 8), (GLubyte)c);
}

static void draw_picture(int slot) {
    const AdSlot* s = &ads.slots[slot];
    glEnable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    float w = (float)s->image->width;
    for (int t = 0; t < s->tiles; t++) {
        float u0 = (float)(t * AD_TILE) / w, u1 = (float)(t * AD_TILE + s->tile_width[t]) / w;
        float ts = (float)s->tile_width[t] / (float)s->tile_tex_width[t];
        float tr = (float)s->used_height / (float)s->tex_height;
        float a[3], b[3], c[3], d[3];
        quad_point(slot, u0, 0.0f, a);
        quad_point(slot, u1, 0.0f, b);
        quad_point(slot, u1, 1.0f, c);
        quad_point(slot, u0, 1.0f, d);
        glBindTexture(GL_TEXTURE_2D, TextureSlots[s->base_texture + t]);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, tr);
        glVertex3fv(a);
        glTexCoord2f(ts, tr);
        glVertex3fv(b);
        glTexCoord2f(ts, 0.0f);
        glVertex3fv(c);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3fv(d);
        glEnd();
    }
}

static void draw_placeholder(int slot) {
    const AdSlot* s = &ads.slots[slot];
    AdPlaceholder ph;
    int n = ads_placeholder(slot, &ph);
    glDisable(GL_TEXTURE_2D);
    // The lines lie in the surface's plane: push the background back in depth
    // so that they do not fight with it at oblique views.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 2.0f);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        colour_rgb(ph.background);  // with every vertex: llvmpipe then needs no program of its own for it
        glVertex3fv(s->p[i]);
    }
    glEnd();
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    for (int i = 0; i < n; i++) {
        const AdPlaceholderLine* l = &ph.line[i];
        float at[3];
        quad_point(slot, 0.0f, l->v, at);
        txt_draw_3d(&font_bold, l->text, at[0] + ph.dx * l->offset, at[1], at[2] + ph.dz * l->offset, ph.dx,
                    ph.dz, l->height, ph.colour);
    }
    glDisable(GL_ALPHA_TEST);
}

void ads_draw(void) {
    glDisable(GL_CULL_FACE);
    for (int i = 0; i < ads.count; i++) {
        const AdSlot* s = &ads.slots[i];
        if (s->image && s->uploaded && s->tiles > 0)
            draw_picture(i);
        else
            draw_placeholder(i);
    }
    glEnable(GL_CULL_FACE);
}
