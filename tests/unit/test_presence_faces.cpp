// The face table on its own (it lives for the whole run, so a fresh process):
// 48 portrait slots handed out in order and painted once, then borrowed.
#include <gtest/gtest.h>

#include <vector>

#include "community/presence.h"
#include "gfx/tex.h"

namespace {

std::vector<int> painted;
void record_upload(int slot) { painted.push_back(slot); }

TEST(PresenceFaces, HandsOut48SlotsThenBorrows) {
    tex_upload = record_upload;
    std::vector<Appearance> looks;
    for (int sex = 1; sex <= 2; sex++)
        for (int hair = 0; hair < 5; hair++)
            for (int style = 0; style < 4; style++)
                for (int face = 0; face < 4; face++)
                    looks.push_back({(uint8_t)face, (uint8_t)style, (uint8_t)hair, 0, (uint8_t)sex, 0});
    ASSERT_GT(looks.size(), 48u);
    for (int i = 0; i < 48; i++) {
        EXPECT_EQ(face_texture_for(&looks[i]), FACE_SLOT_FIRST + i);
        Appearance other_clothes = looks[i];
        other_clothes.clothing = 5;
        other_clothes.trousers = 3;
        EXPECT_EQ(face_texture_for(&other_clothes), FACE_SLOT_FIRST + i);  // same face, same portrait
    }
    ASSERT_EQ(painted.size(), 48u);
    for (int i = 0; i < 48; i++) EXPECT_EQ(painted[i], FACE_SLOT_FIRST + i);
    for (size_t i = 48; i < looks.size(); i++) {
        const Appearance& a = looks[i];
        int key = a.face + 1 + 8 * a.hairstyle + 64 * a.hair_colour + 512 * a.sex;
        EXPECT_EQ(face_texture_for(&a), FACE_SLOT_FIRST + key % 48);
    }
    EXPECT_EQ(painted.size(), 48u);  // borrowed portraits are not painted
}

}  // namespace
