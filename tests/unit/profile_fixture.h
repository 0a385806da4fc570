// Writes profile.dat images the way the tool that made the old local profiles did.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base.h"
#include "core/profile.h"

// The 80-byte file around a 72-byte payload: magic, checksum, scrambled payload.
inline std::vector<unsigned char> profile_file(const unsigned char* payload_in) {
    unsigned char payload[72];
    mem_copy(payload, payload_in, 72);
    uint32_t sum = profile_checksum(payload, 72);
    profile_keystream(payload, 72);
    std::vector<unsigned char> file = {'V', 'T', 'C', '1'};
    for (int i = 0; i < 4; i++) file.push_back((unsigned char)(sum >> (8 * i)));
    file.insert(file.end(), payload, payload + 72);
    return file;
}

// A resident with face 2, hairstyle 1, hair colour 3, clothing 4 and the verifier of (nick, password).
inline std::vector<unsigned char> profile_image(const char* nick, const char* password, int year, const char* city,
                                                int sex) {
    unsigned char payload[72] = {};
    str_copy((char*)payload, nick, 20);
    uint32_t v = profile_verifier(nick, password);
    for (int i = 0; i < 4; i++) payload[20 + i] = (unsigned char)(v >> (8 * i));
    payload[26] = (unsigned char)year;
    payload[27] = (unsigned char)(year >> 8);
    str_copy((char*)payload + 28, city, 28);
    payload[56] = 2;
    payload[57] = 1;
    payload[58] = 3;
    payload[59] = 4;
    payload[60] = (unsigned char)sex;
    return profile_file(payload);
}
