// canvas_upload against a real GL context: row flip, sampling state, the
// 99 names, and the whole catalogue read back from its textures.
// VINTRA_TEX_DUMP=<folder> also writes every painted slot there as a PAM file.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base.h"
#include "gfx/canvas.h"
#include "gfx/tex.h"
#include "platform/platform.h"

class CanvasUpload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(plat_window_create("Vintra City", 64, 64), 1);
        ASSERT_EQ(plat_gl_create(), 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);  // as start-up sets them
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    static void TearDownTestSuite() { plat_window_destroy(); }
};

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // GL order: row 0 is t = 0
};

static Image read_texture(int slot) {
    Image im;
    glBindTexture(GL_TEXTURE_2D, TextureSlots[slot]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &im.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &im.height);
    im.rgba.assign((size_t)im.width * im.height * 4, 0);
    if (!im.rgba.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, im.rgba.data());
    return im;
}

// The canvas as it should read back: its rows in reverse.
static std::vector<uint8_t> canvas_flipped(void) {
    int row = canvas.width * 4;
    std::vector<uint8_t> out((size_t)row * canvas.height);
    for (int y = 0; y < canvas.height; y++)
        memcpy(&out[(size_t)(canvas.height - 1 - y) * row], canvas.pixels + y * row, row);
    return out;
}

TEST_F(CanvasUpload, RowsFlipAndSamplingIsNearestRepeat) {
    // An odd width checks the tight packing as well.
    ASSERT_EQ(canvas_begin(5, 3), 1);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) px_set_rgba(x, y, x * 40, y * 100, 7, 200 + x + y);
    canvas_upload(SLOT_BELT);
    ASSERT_NE(TextureSlots[SLOT_BELT], 0u);
    Image im = read_texture(SLOT_BELT);
    ASSERT_EQ(im.width, 5);
    ASSERT_EQ(im.height, 3);
    // Canvas (0, 0), the top-left of the picture, is texel s = 0 of the last row (t near 1).
    const uint8_t* top_left = &im.rgba[(2 * 5 + 0) * 4];
    EXPECT_EQ(top_left[0], 0);
    EXPECT_EQ(top_left[1], 0);
    EXPECT_EQ(top_left[3], 200);
    // Canvas (0, height - 1) is the first row (t near 0).
    EXPECT_EQ(im.rgba[1], 200);
    EXPECT_EQ(im.rgba[3], 202);
    EXPECT_TRUE(im.rgba == canvas_flipped());

    GLint v = 0;
    struct Param {
        GLenum name;
        GLint value;
    } params[] = {{GL_TEXTURE_MIN_FILTER, GL_NEAREST}, {GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                  {GL_TEXTURE_WRAP_S, GL_REPEAT}, {GL_TEXTURE_WRAP_T, GL_REPEAT}};
    for (const Param& p : params) {
        glGetTexParameteriv(GL_TEXTURE_2D, p.name, &v);
        EXPECT_EQ(v, p.value) << std::hex << p.name;
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(CanvasUpload, NinetyNineDistinctNamesThatRepaintsKeep) {
    canvas_begin(4, 4);
    canvas_fill_noise(0x102030, 0, 0);
    canvas_upload(SLOT_PHOTO);
    for (int i = 0; i < TEX_SLOT_COUNT; i++) {
        EXPECT_NE(TextureSlots[i], 0u) << i;
        for (int j = 0; j < i; j++) ASSERT_NE(TextureSlots[i], TextureSlots[j]) << i << " " << j;
    }
    unsigned name = TextureSlots[SLOT_PHOTO];
    Appearance a = {};
    a.sex = 2;
    tex_paint_portrait(SLOT_PHOTO, a, 0);
    EXPECT_EQ(TextureSlots[SLOT_PHOTO], name);
    Image im = read_texture(SLOT_PHOTO);
    EXPECT_EQ(im.width, 32);
    EXPECT_TRUE(im.rgba == canvas_flipped());
    // Out-of-range slots are ignored.
    canvas_upload(-1);
    canvas_upload(TEX_SLOT_COUNT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

static std::vector<uint8_t> painted[TEX_SLOT_COUNT];

static void keep(int slot) {
    painted[slot] = canvas_flipped();
    canvas_upload(slot);
}

static void dump(const char* folder, int slot, const Image& im) {
    char path[512];
    snprintf(path, sizeof path, "%s/slot%02d.pam", folder, slot);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", im.width, im.height);
    for (int y = im.height - 1; y >= 0; y--) fwrite(&im.rgba[(size_t)y * im.width * 4], 1, im.width * 4, f);
    fclose(f);
}

TEST_F(CanvasUpload, CatalogueReadsBackFromItsTextures) {
    tex_upload = keep;
    tex_generate_all();
    tex_upload = canvas_upload;
    const char* folder = getenv("VINTRA_TEX_DUMP");
    int checked = 0;
    for (int s = 0; s < TEX_SLOT_COUNT; s++) {
        if (painted[s].empty()) continue;
        Image im = read_texture(s);
        EXPECT_TRUE(im.rgba == painted[s]) << "slot " << s;
        if (folder) dump(folder, s, im);
        checked++;
    }
    EXPECT_EQ(checked, 31 + SLOT_AD_COUNT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
