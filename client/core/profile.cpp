/*
 * Reads the locally kept resident record into the global profile and computes the hashes that go
 * with it. profile_load reads the file and hands it to profile_decode, which checks the magic,
 * unscrambles a copy of the payload, compares its checksum and only then fills the record. A
 * failed read or check leaves both profile and profile_loaded as they were, so other code must
 * look at profile_loaded before using the record.
 */
#include "core/profile.h"

#include "core/base.h"

// Fixed for every installation: the keystream's starting word and the verifier's salt.
const uint32_t PROFILE_KEYSTREAM_SEED = 0x56544331u;
static const char* const PROFILE_SALT = "vtc-2001:";

ProfileRecord profile;
int profile_loaded = 0;

void profile_keystream(unsigned char* payload, int count) {
    uint32_t x = PROFILE_KEYSTREAM_SEED;
    for (int i = 0; i < count; i++) {
        // The generator restarts from the seed on each call and wraps modulo 2^32, so a second XOR
        // over the same bytes from the start restores them. Part of a payload cannot be processed
        // on its own from a later offset.
        x = x * 1103515245u + 12345u;
        payload[i] ^= (unsigned char)(x >> 16);
    }
}

uint32_t profile_checksum(const unsigned char* payload, int count) {
    uint32_t h = 0;
    // Order matters: bytes 1, 2 give 1 * 31 + 2 = 33, while 2, 1 give 63.
    for (int i = 0; i < count; i++) h = h * 31u + payload[i];
    return h;
}

static uint32_t fnv_step(uint32_t h, unsigned char c) { return (h ^ c) * 16777619u; }

uint32_t profile_verifier(const char* nick, const char* password) {
    uint32_t h = 0x811C9DC5u;
    for (const char* s = PROFILE_SALT; *s; s++) h = fnv_step(h, (unsigned char)*s);
    for (const unsigned char* s = (const unsigned char*)nick; *s; s++) {
        unsigned char c = *s;
        // In CP1251 the capitals 0xC0..0xDF lie 0x20 below their small letters, as in ASCII, so
        // one addition serves both: 0xC0 becomes 0xE0.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) c = (unsigned char)(c + 0x20);
        h = fnv_step(h, c);
    }
    h = fnv_step(h, ':');
    for (const char* s = password; *s; s++) h = fnv_step(h, (unsigned char)*s);
    return h;
}

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Layout: magic in bytes 0..3, little-endian checksum in 4..7, scrambled payload in 8..79. The
// checksum covers the unscrambled payload, so the keystream must run first.
int profile_decode(const unsigned char* data, int count, ProfileRecord* out) {
    if (count < PROFILE_FILE_SIZE) return 0;
    if (mem_compare(data, "VTC1", 4) != 0) return 0;
    unsigned char payload[72];
    mem_copy(payload, data + 8, 72);
    profile_keystream(payload, 72);
    if (profile_checksum(payload, 72) != le32(data + 4)) return 0;
    // The record is read field by field: the file is little-endian whatever the machine.
    mem_copy(out->nick, payload, 20);
    // The stored name may fill all 20 bytes, so the last one is forced to be the terminator; city
    // is treated the same way.
    out->nick[19] = 0;
    out->verifier = le32(payload + 20);
    out->unused0 = (uint16_t)(payload[24] | payload[25] << 8);
    out->birth_year = (int16_t)(payload[26] | payload[27] << 8);
    mem_copy(out->city, payload + 28, 28);
    out->city[27] = 0;
    out->face = payload[56];
    out->hairstyle = payload[57];
    out->hair_colour = payload[58];
    out->clothing = payload[59];
    out->sex = payload[60] ? payload[60] : 1;
    mem_copy(out->unused1, payload + 61, 11);
    return 1;
}

void profile_load(void) {
    char path[PATH_SIZE];
    unsigned char data[PROFILE_FILE_SIZE];
    data_path(path, "profile.dat");
    if (file_read(path, data, PROFILE_FILE_SIZE) != PROFILE_FILE_SIZE) return;
    if (profile_decode(data, PROFILE_FILE_SIZE, &profile)) profile_loaded = 1;
}
