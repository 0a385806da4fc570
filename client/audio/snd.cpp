// Sound: the start-up synthesiser, the 16-voice mixer and the queue-mode feed.
// Sections: bank and state; synthesis helpers; recipes; voices; mixer; output.
#include "audio/snd.h"

#include <cmath>

#include "core/base.h"
#include "core/settings.h"
#include "platform/platform.h"

// ---- bank and state ------------------------------------------------------------

// Samples by id; 0.0 .. 6.0 s at 22050 Hz.
const int SND_SAMPLE_COUNTS[SND_BANK_SLOTS] = {
    44100,   // 0 hall ambience, 2.0 s
    57329,   // 1 chime, 2.6 s
    9922,    // 2 stamp, 0.45 s
    551,     // 3 key, 0.025 s
    661,     // 4 click, 0.03 s
    19845,   // 5 flaps, 0.9 s
    132300,  // 6 modem, 6.0 s
    1984,    // 7 step, 0.09 s
    44100,   // 8 home ambience, 2.0 s
    1543,    // 9 chat chirp, 0.07 s
    1874, 1874, 1874, 1874, 1874,  // 10..14 vowel blips, 0.085 s
    1874, 1874, 1874, 1874, 1874,  // 15..19 consonant blips
    0, 0, 0, 0,
};

static constexpr int pool_size(void) {
    // The same figures as the table above; the static_assert below keeps them equal.
    return 44100 + 57329 + 9922 + 551 + 661 + 19845 + 132300 + 1984 + 44100 + 1543 + 10 * 1874;
}
static_assert(pool_size() == 331075, "sample pool");

// Every sound's samples, back to back in id order; filled once, kept for the run.
static int16_t sample_pool[pool_size()];

static SoundBank bank;
static SndMixer mixer = {{}, 0, 0, 0, {}, -1, {}, {}, {}, 0};

const SoundBank& snd_bank = bank;
const SndMixer& snd_mixer = mixer;

// ---- synthesis helpers ---------------------------------------------------------

static const double TWO_PI = 6.283185307179586;

static double rng_signed(void) { return 2.0 * rng_unit() - 1.0; }

// Phase continuous over the whole sound.
static double sine(double f, int i) { return std::sin(TWO_PI * f * i / SND_RATE); }

static double frac(double x) { return x - std::floor(x); }

static int16_t to_sample(double v) {
    double x = 32767.0 * v;
    if (!(x == x)) return 0;
    if (x >= 32767.0) return 32767;
    if (x <= -32767.0) return -32767;
    return (int16_t)(int)x;  // truncates toward zero
}

static int16_t* slot_samples(int id) {
    int offset = 0;
    for (int k = 0; k < id; k++) offset += SND_SAMPLE_COUNTS[k];
    return sample_pool + offset;
}

// ---- recipes -------------------------------------------------------------------

// Filter a of the hall ambience; the home ambience continues from it.
static double ambience_noise;

static void synth_hall_ambience(int16_t* out, int n) {
    double a = 0.0, b = 0.0;
    for (int i = 0; i < n; i++) {
        a += (rng_signed() - a) * 0.04;
        b += (a - b) * 0.2;
        out[i] = to_sample(0.35 * b + 0.03 * sine(100.0, i) + 0.05 * sine(50.0, i));
    }
    ambience_noise = a;
}

static void synth_home_ambience(int16_t* out, int n) {
    double s = ambience_noise;
    for (int i = 0; i < n; i++) {
        s += (rng_signed() - s) * 0.02;
        out[i] = to_sample(0.12 * s + 0.015 * sine(50.0, i));
    }
}

static void synth_chime(int16_t* out, int n) {
    static const double NOTE_HZ[3] = {784.0, 659.3, 523.3};
    const int NOTE_GAP = 12127;  // 0.55 s
    for (int i = 0; i < n; i++) {
        double v = 0.0;
        for (int k = 0; k < 3; k++) {
            int local = i - k * NOTE_GAP;
            if (local < 0) continue;
            double tau = (double)local / SND_RATE;
            double w = TWO_PI * NOTE_HZ[k];
            double e = 1.0 / (std::pow(2.2 * tau, 3.0) + 1.0);
            double note = (std::sin(w * tau) + 0.35 * std::sin(2.01 * w * tau) + 0.15 * std::sin(3.0 * w * tau)) * e * 0.22;
            if (tau < 0.01) note *= tau / 0.01;
            v += note;
        }
        out[i] = to_sample(v);
    }
}

static void synth_stamp(int16_t* out, int n) {
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        double t = (double)i / SND_RATE;
        s += (rng_signed() - s) * 0.5;
        double fade = t < 0.04 ? 1.0 - t / 0.04 : 0.0;
        double click = fade * s * 0.8;
        double tail = 1.0 - t / 0.45;
        double thump = std::sin(TWO_PI * (70.0 - 60.0 * t) * t) * 0.9 * tail * tail * tail;
        out[i] = to_sample(click + thump);
    }
}

static void synth_key(int16_t* out, int n) {
    for (int i = 0; i < n; i++) {
        double d = 1.0 - (double)i / n;
        out[i] = to_sample(d * d * (0.25 * rng_signed() + 0.25 * sine(1800.0, i)));
    }
}

static void synth_click(int16_t* out, int n) {
    for (int i = 0; i < n; i++) {
        double d = 1.0 - (double)i / n;
        out[i] = to_sample(d * d * d * 0.5 * sine(900.0, i));
    }
}

static void synth_flaps(int16_t* out, int n) {
    for (int i = 0; i < n; i++) {
        double d = 1.0 - (double)i / n;
        int j = i % 787;
        double g = j < 160 ? 1.0 - j / 160.0 : 0.0;
        double noise = rng_signed();  // drawn before the level
        double level = 0.6 + 0.4 * rng_unit();
        out[i] = to_sample(level * g * noise * 0.35 * d);
    }
}

static void synth_step(int16_t* out, int n) {
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        double d = 1.0 - (double)i / n;
        s += (rng_signed() - s) * 0.15;
        out[i] = to_sample(s * d * d * 0.9);
    }
}

static void synth_chat(int16_t* out, int n) {
    for (int i = 0; i < n; i++) {
        double t = (double)i / SND_RATE;
        double d = 1.0 - (double)i / n;
        out[i] = to_sample(std::sin(TWO_PI * (520.0 + 900.0 * t / 0.07) * t) * 0.35 * d * d);
    }
}

// The dialled number and the standard DTMF pairs (low, high) by digit.
static const int MODEM_DIGITS[7] = {8, 6, 1, 0, 2, 4, 9};
static const double DTMF_HZ[10][2] = {
    {941, 1336},  // 0
    {697, 1209}, {697, 1336}, {697, 1477},  // 1 2 3
    {770, 1209}, {770, 1336}, {770, 1477},  // 4 5 6
    {852, 1209}, {852, 1336}, {852, 1477},  // 7 8 9
};

// Sections by time: dial tone, digits, ring-back, answer tone, warble, hiss.
static void synth_modem(int16_t* out, int n) {
    double warble = 0.0, hiss = 0.0;
    for (int i = 0; i < n; i++) {
        double t = (double)i / SND_RATE;
        double v = 0.0;
        if (t < 0.7) {
            v = 0.25 * sine(425.0, i);
        } else if (t < 1.75) {
            double u = t - 0.7;
            int k = (int)(u / 0.15);
            if (k > 6) k = 6;
            if (u - 0.15 * k < 0.09) {
                const double* pair = DTMF_HZ[MODEM_DIGITS[k]];
                v = 0.18 * (sine(pair[0], i) + sine(pair[1], i));
            }
        } else if (t < 2.6) {
            if (t - 1.75 < 0.5) v = 0.18 * sine(425.0, i);
        } else if (t < 3.4) {
            double g = ((int)((t - 2.6) * 6.6) % 2) ? 1.0 : 0.85;
            v = 0.22 * sine(2100.0, i) * g;
        } else if (t < 4.0) {
            v = 0.2 * std::sin(TWO_PI * frac(warble));
            warble += (980.0 + 200.0 * std::sin(TWO_PI * frac(3.0 * t))) / SND_RATE;
        } else {
            hiss += (rng_signed() - hiss) * 0.6;
            double e = t <= 5.6 ? 1.0 : (6.0 - t) / 0.4;
            v = hiss * 0.22 * e;
        }
        out[i] = to_sample(v);
    }
}

// Formants (F1, F2) of the vowel groups а е и о у.
static const double FORMANT_HZ[5][2] = {
    {800, 1250},
    {480, 1850},
    {300, 2250},
    {520, 900},
    {330, 760},
};

// Glottal pulses (consonants: a noise burst first) through two resonators.
static void synth_blip(int16_t* out, int n, int group, int consonant) {
    double c1 = 1.97 * std::cos(TWO_PI * FORMANT_HZ[group][0] / SND_RATE);
    double c2 = 1.97 * std::cos(TWO_PI * FORMANT_HZ[group][1] / SND_RATE);
    double y1a = 0.0, y1b = 0.0, y2a = 0.0, y2b = 0.0;  // y[i-1], y[i-2] of each
    double q = 0.0, burst = 0.0;
    for (int i = 0; i < n; i++) {
        double t = (double)i / SND_RATE;
        double x = q < 0.08 ? 1.0 - q / 0.08 : -0.06;
        q += (150.0 - 260.0 * t) / SND_RATE;
        if (q >= 1.0) q -= 1.0;
        if (consonant && t < 0.018) {
            burst += (rng_signed() - burst) * 0.7;
            x = 1.6 * burst;
        }
        double y1 = c1 * y1a - 0.970225 * y1b + x;
        double y2 = c2 * y2a - 0.970225 * y2b + x;
        y1b = y1a; y1a = y1;
        y2b = y2a; y2a = y2;
        double env = t < 0.008 ? t / 0.008 : 1.0 - (t - 0.008) / 0.077;
        if (env < 0.0) env = 0.0;
        out[i] = to_sample(env * (0.022 * y1 + 0.012 * y2));
    }
}

static void synth_one(int id) {
    int n = SND_SAMPLE_COUNTS[id];
    int16_t* out = slot_samples(id);
    switch (id) {
    case SND_AMBIENCE_HALL: synth_hall_ambience(out, n); break;
    case SND_CHIME: synth_chime(out, n); break;
    case SND_STAMP: synth_stamp(out, n); break;
    case SND_KEY: synth_key(out, n); break;
    case SND_CLICK: synth_click(out, n); break;
    case SND_FLAPS: synth_flaps(out, n); break;
    case SND_MODEM: synth_modem(out, n); break;
    case SND_STEP: synth_step(out, n); break;
    case SND_AMBIENCE_HOME: synth_home_ambience(out, n); break;
    case SND_CHAT: synth_chat(out, n); break;
    default: synth_blip(out, n, (id - SND_VOWEL) % 5, id >= SND_CONSONANT); break;
    }
    bank.slot[id].count = n;
    bank.slot[id].samples = out;
}

// They share the global random stream, and 8 continues 0's filter: keep the order.
static const int SYNTH_ORDER[SND_SOUND_COUNT] = {0, 8, 1, 2, 3, 4, 5, 7, 6, 9,
                                                  10, 11, 12, 13, 14, 15, 16, 17, 18, 19};

void snd_synthesize_all(void) {
    for (int k = 0; k < SND_SOUND_COUNT; k++) synth_one(SYNTH_ORDER[k]);
}

// ---- voices --------------------------------------------------------------------

static int first_free_voice(void) {
    for (int v = 0; v < SND_VOICE_COUNT; v++)
        if (mixer.voices[v].volume == 0.0f) return v;
    return -1;
}

// Takes the first free voice; dropped when all are busy. Counted either way.
static void start_voice(int id, float volume, uint32_t step, uint32_t loop) {
    mixer.plays_requested++;
    mixer.requested_by_id[id]++;
    mixer.last_id = id;
    int v = first_free_voice();
    if (v < 0) return;
    Voice* voice = &mixer.voices[v];
    voice->id = (uint32_t)id;
    voice->loop = loop;
    voice->position = 0;
    voice->step = step;
    voice->volume = volume;
    mixer.plays_started++;
}

void snd_play(int id, float volume) { snd_play_pitched(id, volume, 1.0f); }

void snd_play_pitched(int id, float volume, float pitch) {
    if (id < 0 || id >= SND_BANK_SLOTS || volume == 0.0f) return;
    if (!(pitch >= 0.25f)) pitch = 0.25f;        // also a NaN
    if (pitch > 65535.0f) pitch = 65535.0f;      // the step stays within 32 bits
    start_voice(id, volume, (uint32_t)(pitch * 65536.0f), 0);
}

void snd_loop(int id, float volume) {
    if (id < 0 || id >= SND_BANK_SLOTS) return;
    for (int v = 0; v < SND_VOICE_COUNT; v++) {
        Voice* voice = &mixer.voices[v];
        if (voice->volume != 0.0f && voice->loop && voice->id == (uint32_t)id) {
            voice->volume = volume;
            if (volume == 0.0f) voice->loop = 0;
            return;
        }
    }
    if (volume != 0.0f) start_voice(id, volume, 0x10000, 1);
}

void snd_stop_all(void) {
    for (int v = 0; v < SND_VOICE_COUNT; v++) {
        mixer.voices[v].volume = 0.0f;
        mixer.voices[v].loop = 0;
    }
}

// CP1251 bytes of each vowel group, small and capital, Cyrillic and Latin:
// а я a | е э ё e | и ы й i y | о o | у ю u.
static const char* const VOWEL_GROUPS[5] = {
    "\xE0\xFF" "a" "\xC0\xDF" "A",
    "\xE5\xFD\xB8" "e" "\xC5\xDD\xA8" "E",
    "\xE8\xFB\xE9" "iy" "\xC8\xDB\xC9" "IY",
    "\xEE" "o" "\xCE" "O",
    "\xF3\xFE" "u" "\xD3\xDE" "U",
};

void snd_voice_char(unsigned char ch, float pitch_factor, float volume) {
    int id = SND_CONSONANT + (ch * 7) % 5;
    for (int k = 0; k < 5; k++) {
        int found = 0;
        for (const char* p = VOWEL_GROUPS[k]; *p; p++)
            if ((unsigned char)*p == ch) found = 1;
        if (found) {
            id = SND_VOWEL + k;
            break;
        }
    }
    float pitch = (0.93f + 0.14f * rng_unit()) * pitch_factor;
    snd_play_pitched(id, volume, pitch);
}

// ---- mixer ---------------------------------------------------------------------

// One voice into the accumulator; a one-shot that runs out is freed.
static void mix_voice(Voice* voice, const SoundSlot* slot, float* acc, int count) {
    if (slot->count <= 0 || !slot->samples) {
        voice->volume = 0.0f;  // nothing to play (not synthesised)
        return;
    }
    uint64_t end = (uint64_t)slot->count << 16;
    for (int i = 0; i < count; i++) {
        if (voice->position >= end) {
            if (!voice->loop) {
                voice->volume = 0.0f;
                return;
            }
            voice->position -= end;
            if (voice->position >= end) voice->position %= end;  // a step longer than the sound
        }
        acc[i] += voice->volume * slot->samples[voice->position >> 16];
        voice->position += voice->step;
    }
}

void snd_mix_voices(Voice* voices, int voice_count, const SoundBank* sounds, int sound_on,
                    int16_t* out, int count) {
    float acc[SND_BUFFER_SAMPLES];
    for (int done = 0; done < count; done += SND_BUFFER_SAMPLES) {
        int chunk = count - done < SND_BUFFER_SAMPLES ? count - done : SND_BUFFER_SAMPLES;
        for (int i = 0; i < chunk; i++) acc[i] = 0.0f;
        // Sound off: nothing advances, so the voices resume where they were.
        if (sound_on) {
            for (int v = 0; v < voice_count; v++) {
                Voice* voice = &voices[v];
                if (voice->volume == 0.0f) continue;
                if (voice->id >= (uint32_t)SND_BANK_SLOTS) {
                    voice->volume = 0.0f;
                    continue;
                }
                mix_voice(voice, &sounds->slot[voice->id], acc, chunk);
            }
        }
        for (int i = 0; i < chunk; i++) {
            float a = acc[i] == acc[i] ? acc[i] : 0.0f;
            out[done + i] = a > 32767.0f ? 32767 : a < -32767.0f ? -32767 : (int16_t)(int)a;
        }
    }
}

void snd_mix(int16_t* out) {
    snd_mix_voices(mixer.voices, SND_VOICE_COUNT, &bank, settings.sound, out, SND_BUFFER_SAMPLES);
}

// ---- output --------------------------------------------------------------------

static void queue_buffer(int b) {
    snd_mix(mixer.buffer[b]);
    plat_audio_queue(mixer.buffer[b], SND_BUFFER_SAMPLES);
    if (mixer.fifo_count < SND_BUFFER_COUNT) mixer.fifo[mixer.fifo_count++] = b;
}

int snd_init(void) {
    snd_synthesize_all();
    if (mixer.device_open) return 1;
    if (!plat_audio_open(SND_RATE)) return 0;  // silent run; voices are still tracked
    mixer.device_open = 1;
    mixer.fifo_count = 0;
    for (int b = 0; b < SND_BUFFER_COUNT; b++) {
        mixer.buffer_done[b] = 0;
        queue_buffer(b);
    }
    return 1;
}

void snd_feed(void) {
    if (!mixer.device_open) return;
    // Buffers the device still holds, the one it is playing included.
    int held = (plat_audio_queued_bytes() + SND_BUFFER_BYTES - 1) / SND_BUFFER_BYTES;
    while (mixer.fifo_count > held) {
        mixer.buffer_done[mixer.fifo[0]] = 1;
        for (int k = 1; k < mixer.fifo_count; k++) mixer.fifo[k - 1] = mixer.fifo[k];
        mixer.fifo_count--;
    }
    for (int b = 0; b < SND_BUFFER_COUNT; b++) {
        if (!mixer.buffer_done[b]) continue;
        mixer.buffer_done[b] = 0;
        queue_buffer(b);
    }
}

void snd_shutdown(void) {
    if (!mixer.device_open) return;
    plat_audio_pause(1);
    plat_audio_close();  // drops whatever is still queued
    mixer.device_open = 0;
    mixer.fifo_count = 0;
    for (int b = 0; b < SND_BUFFER_COUNT; b++) mixer.buffer_done[b] = 0;
}
