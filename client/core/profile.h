// profile.dat: one locally kept resident record (80 bytes, only read).
#pragma once

#include <cstdint>

struct ProfileRecord {
    char nick[20];
    uint32_t verifier;  // profile_verifier of the nick and the password
    uint16_t unused0;
    int16_t birth_year;
    char city[28];
    uint8_t face, hairstyle, hair_colour, clothing;
    uint8_t sex;  // 1 or 2; 0 is read as 1
    uint8_t unused1[11];
};
static_assert(sizeof(ProfileRecord) == 72, "profile payload is 72 bytes");

extern ProfileRecord profile;
extern int profile_loaded;  // 1 when profile.dat passed its checks

const int PROFILE_FILE_SIZE = 80;
extern const uint32_t PROFILE_KEYSTREAM_SEED;

void profile_load(void);  // from the data folder
// Decodes an 80-byte image into the record; 1 when it passed the magic and checksum.
int profile_decode(const unsigned char* data, int count, ProfileRecord* out);
// 32-bit FNV-1a over the salt prefix, the nick with 'A'..'Z' and 'А'..'Я' lowered, ':' and the password.
uint32_t profile_verifier(const char* nick, const char* password);
// Scrambles or unscrambles (the same operation) the 72 payload bytes.
void profile_keystream(unsigned char* payload, int count);
uint32_t profile_checksum(const unsigned char* payload, int count);
