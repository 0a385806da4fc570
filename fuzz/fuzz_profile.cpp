// profile.dat: arbitrary files are refused or give a record with its strings
// terminated; a well-made file built from the input is accepted with exactly its
// payload, and changing any one of its 80 bytes makes it refused.
#include <cstdint>
#include <cstring>

#include "core/profile.h"
#include "fuzz_support.h"

static void put_le32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As a file: everything after the first byte.
    if (size >= 1) {
        uint8_t* file = fuzz_block(data + 1, size - 1);
        ProfileRecord r;
        std::memset(&r, 0x5A, sizeof r);
        if (profile_decode(file, (int)size - 1, &r)) {
            FUZZ_CHECK(size - 1 >= (size_t)PROFILE_FILE_SIZE);
            FUZZ_CHECK(std::memcmp(file, "VTC1", 4) == 0);
            FUZZ_CHECK(r.nick[19] == 0 && r.city[27] == 0);
            FUZZ_CHECK(r.sex != 0);
        }
        std::free(file);
    }

    // Built from the input: the payload is the first 72 bytes (zero padded).
    unsigned char payload[72] = {0};
    std::memcpy(payload, data, size < 72 ? size : 72);
    size_t extra = size > 72 ? (size - 72) % 8 : 0;  // a longer file is accepted
    unsigned char* file = (unsigned char*)std::malloc(PROFILE_FILE_SIZE + extra);
    std::memcpy(file, "VTC1", 4);
    put_le32(file + 4, profile_checksum(payload, 72));
    std::memcpy(file + 8, payload, 72);
    profile_keystream(file + 8, 72);
    std::memset(file + PROFILE_FILE_SIZE, 0xEE, extra);

    ProfileRecord r;
    FUZZ_CHECK(profile_decode(file, PROFILE_FILE_SIZE + (int)extra, &r));
    FUZZ_CHECK(std::memcmp(r.nick, payload, 19) == 0 && r.nick[19] == 0);
    FUZZ_CHECK(r.verifier == ((uint32_t)payload[20] | (uint32_t)payload[21] << 8 | (uint32_t)payload[22] << 16 |
                              (uint32_t)payload[23] << 24));
    FUZZ_CHECK(r.birth_year == (int16_t)(payload[26] | payload[27] << 8));
    FUZZ_CHECK(std::memcmp(r.city, payload + 28, 27) == 0 && r.city[27] == 0);
    FUZZ_CHECK(r.face == payload[56] && r.hairstyle == payload[57] && r.hair_colour == payload[58] &&
               r.clothing == payload[59]);
    FUZZ_CHECK(r.sex == (payload[60] ? payload[60] : 1));
    FUZZ_CHECK(!profile_decode(file, PROFILE_FILE_SIZE - 1, &r));

    int at = size > 72 ? data[72] % PROFILE_FILE_SIZE : 0;
    unsigned char flip = size > 73 && data[73] ? data[73] : 0x01;
    file[at] ^= flip;
    FUZZ_CHECK(!profile_decode(file, PROFILE_FILE_SIZE + (int)extra, &r));
    std::free(file);
    return 0;
}
