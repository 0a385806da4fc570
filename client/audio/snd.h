// Sound: twenty sounds synthesised into memory at start-up, played through a
// 16-voice software mixer into the platform's audio queue (22050 Hz, mono,
// signed 16-bit). No audio thread: the main loop calls snd_feed once a frame.
// Without a device the program runs silently; voices are still started and
// tracked, but nothing advances them (the feed does nothing).
#pragma once

#include <cstdint>

const int SND_RATE = 22050;            // samples per second
const int SND_BUFFER_SAMPLES = 1024;   // one output buffer
const int SND_BUFFER_BYTES = SND_BUFFER_SAMPLES * 2;
const int SND_BUFFER_COUNT = 4;        // kept queued: about 186 ms
const int SND_VOICE_COUNT = 16;        // a request beyond these is dropped
const int SND_BANK_SLOTS = 24;         // ids 0..19 are used
const int SND_SOUND_COUNT = 20;

// Sound ids (the bank's slots).
enum SoundId {
    SND_AMBIENCE_HALL = 0,  // airport and title ambience loop, 2.0 s
    SND_CHIME = 1,          // announcement chime, 2.6 s
    SND_STAMP = 2,          // passport stamp
    SND_KEY = 3,            // key press in a text field
    SND_CLICK = 4,          // buttons, answers, form messages
    SND_FLAPS = 5,          // arrivals-board flap clatter
    SND_MODEM = 6,          // dial-up handshake, 6.0 s
    SND_STEP = 7,           // footstep
    SND_AMBIENCE_HOME = 8,  // home ambience loop, 2.0 s
    SND_CHAT = 9,           // chat message chirp
    SND_VOWEL = 10,         // 10..14: officer speech blips, vowel groups а е и о у
    SND_CONSONANT = 15,     // 15..19: the same formants with a noise burst
};

// Sample counts by id (0 for the unused slots 20..23).
extern const int SND_SAMPLE_COUNTS[SND_BANK_SLOTS];

// Filled once by snd_init and never freed; the samples live in one static pool.
struct SoundSlot {
    int count;               // samples
    const int16_t* samples;  // null until synthesised
};
struct SoundBank {
    SoundSlot slot[SND_BANK_SLOTS];
};

// A voice is free when its volume is exactly 0.
struct Voice {
    uint32_t id;
    uint32_t loop;      // flag
    uint64_t position;  // sample index, 16 fraction bits
    uint32_t step;      // 16.16 fixed point; 0x10000 = unchanged pitch
    float volume;
};

// The mixer's state record; lives for the whole run. Read it, do not write it
// (tests of the callers check what was started through it).
struct SndMixer {
    Voice voices[SND_VOICE_COUNT];
    int device_open;                       // 1 while the platform's output is open
    uint32_t plays_requested;              // every snd_play/snd_play_pitched/snd_voice_char/snd_loop start request
    uint32_t plays_started;                // requests that got a voice
    uint32_t requested_by_id[SND_BANK_SLOTS];  // requests per id, started or dropped
    int last_id;                           // id of the last request, -1 before any
    // Output buffers in queue mode: a buffer is "finished" once the device's
    // queue fell below the boundary where its 2048 bytes began.
    int16_t buffer[SND_BUFFER_COUNT][SND_BUFFER_SAMPLES];
    int buffer_done[SND_BUFFER_COUNT];     // the finished flag of each buffer's header
    int fifo[SND_BUFFER_COUNT];            // queued buffer indices, oldest first
    int fifo_count;
};

extern const SoundBank& snd_bank;
extern const SndMixer& snd_mixer;

// Synthesises ids 0, 8, 1, 2, 3, 4, 5, 7, 6, 9, 10..14, 15..19 in that order
// from the global random stream, then opens the output and queues four mixed
// buffers. Once at start-up. Returns 1 when the output device opened.
int snd_init(void);
// Synthesis only (the same order and random draws as snd_init); for tests and
// benchmarks. snd_init calls it.
void snd_synthesize_all(void);

void snd_play(int id, float volume);                       // pitch 1.0
void snd_play_pitched(int id, float volume, float pitch);  // pitch below 0.25 plays at 0.25
// Starts, re-levels or (volume 0) stops the looping voice of this id.
void snd_loop(int id, float volume);
void snd_stop_all(void);  // before every ambience change and when the dial-up starts
// One officer speech blip for a CP1251 byte: a vowel group plays 10 + group,
// anything else 15 + (byte * 7) mod 5, at (0.93 + 0.14 rng_unit) * pitch_factor.
void snd_voice_char(unsigned char ch, float pitch_factor, float volume);

// Once per frame after presenting (and every 50 ms while minimised): refills
// and queues every finished buffer, oldest first.
void snd_feed(void);
void snd_shutdown(void);  // once at shutdown; drops what is queued

// The mixer as a pure function over a voice table: mixes count samples into
// out, advancing (and freeing finished one-shots in) voices. With sound_on 0
// no voice advances and out is silence.
void snd_mix_voices(Voice* voices, int voice_count, const SoundBank* bank, int sound_on,
                    int16_t* out, int count);
// One buffer from the global voices under settings.sound.
void snd_mix(int16_t* out);
