// The start-up synthesiser: lengths, ranges, the modem handshake's timing and
// digits, and which sounds take noise from the shared random stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/snd.h"
#include "core/base.h"

namespace {

const int RATE = 22050;

std::vector<int16_t> copy_of(int id) {
    const SoundSlot& s = snd_bank.slot[id];
    return std::vector<int16_t>(s.samples, s.samples + s.count);
}

int sample_at(double seconds) { return (int)(seconds * RATE); }

// Peak magnitude of sound id over [from, to) samples.
int peak(int id, int from, int to) {
    int p = 0;
    for (int i = from; i < to; i++) {
        int v = std::abs((int)snd_bank.slot[id].samples[i]);
        if (v > p) p = v;
    }
    return p;
}

// Goertzel power of one frequency over a run of samples.
double goertzel(const int16_t* x, int n, double hz) {
    double coeff = 2.0 * std::cos(2.0 * M_PI * hz / RATE);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; i++) {
        double s = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

class SndSynth : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rng_seed(12345);
        snd_synthesize_all();
    }
};

TEST_F(SndSynth, EverySoundHasItsLengthAndIsNotSilent) {
    struct Case { int id; int samples; };
    const Case cases[] = {
        {0, 44100}, {1, 57329}, {2, 9922}, {3, 551}, {4, 661}, {5, 19845}, {6, 132300},
        {7, 1984}, {8, 44100}, {9, 1543},
        {10, 1874}, {11, 1874}, {12, 1874}, {13, 1874}, {14, 1874},
        {15, 1874}, {16, 1874}, {17, 1874}, {18, 1874}, {19, 1874},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(snd_bank.slot[c.id].samples, nullptr);
        EXPECT_EQ(snd_bank.slot[c.id].count, c.samples);
        EXPECT_GT(peak(c.id, 0, c.samples), 1000);
    }
    for (int id = 20; id < SND_BANK_SLOTS; id++) EXPECT_EQ(snd_bank.slot[id].count, 0);
}

TEST_F(SndSynth, LoudSoundsClampInsteadOfWrapping) {
    // The stamp's click and thump and some blips' resonators overshoot 1.0:
    // they must flatten at +-32767, not wrap round to the other sign.
    const int clipping[] = {SND_STAMP, 12, 14, 17};
    for (int id : clipping) EXPECT_EQ(peak(id, 0, snd_bank.slot[id].count), 32767) << "id " << id;
    for (int id = 0; id < SND_SOUND_COUNT; id++) {
        const SoundSlot& s = snd_bank.slot[id];
        for (int i = 1; i < s.count; i++) {
            ASSERT_GE(s.samples[i], -32767) << "id " << id << " sample " << i;
            ASSERT_LT(std::abs(s.samples[i] - s.samples[i - 1]), 50000) << "id " << id << " sample " << i;
        }
    }
}

TEST_F(SndSynth, ModemIsSilentInTheDigitGapsAndAfterTheRingBack) {
    struct Stretch { double from, to; };
    std::vector<Stretch> silent;
    for (int k = 0; k < 7; k++) silent.push_back({0.7 + 0.15 * k + 0.09, 0.7 + 0.15 * (k + 1)});
    silent.push_back({2.25, 2.6});
    for (const Stretch& s : silent) {
        SCOPED_TRACE(s.from);
        // One sample of slack at each edge for the boundary's rounding.
        EXPECT_EQ(peak(SND_MODEM, sample_at(s.from) + 1, sample_at(s.to) - 1), 0);
    }
    struct Loud { double from, to; int min_peak; };
    const Loud loud[] = {
        {0.0, 0.7, 7000},    // dial tone 0.25
        {0.7, 0.79, 7000},   // first digit
        {1.75, 2.25, 5000},  // ring-back 0.18
        {2.6, 3.4, 6000},    // answer tone 0.22 x 0.85..1
        {3.4, 4.0, 6000},    // warble 0.2
        {4.0, 5.6, 1000},    // hiss
    };
    for (const Loud& l : loud) {
        SCOPED_TRACE(l.from);
        EXPECT_GE(peak(SND_MODEM, sample_at(l.from) + 1, sample_at(l.to) - 1), l.min_peak);
    }
    // The hiss fades to nothing at 6.0 s.
    EXPECT_LT(peak(SND_MODEM, 132300 - 50, 132300), 200);
}

TEST_F(SndSynth, ModemDialsTheNumberInDtmf) {
    const double LOW[4] = {697, 770, 852, 941};
    const double HIGH[4] = {1209, 1336, 1477, 1633};
    const char KEYPAD[4][5] = {"123A", "456B", "789C", "*0#D"};
    const int16_t* x = snd_bank.slot[SND_MODEM].samples;
    char dialled[8] = {};
    for (int k = 0; k < 7; k++) {
        int start = sample_at(0.7 + 0.15 * k) + 8;
        int n = sample_at(0.09) - 16;
        int lo = 0, hi = 0;
        double lo_power[4], hi_power[4];
        for (int f = 0; f < 4; f++) {
            lo_power[f] = goertzel(x + start, n, LOW[f]);
            hi_power[f] = goertzel(x + start, n, HIGH[f]);
            if (lo_power[f] > lo_power[lo]) lo = f;
            if (hi_power[f] > hi_power[hi]) hi = f;
        }
        // The pair stands far above every other DTMF frequency.
        for (int f = 0; f < 4; f++) {
            if (f != lo) {
                EXPECT_GT(lo_power[lo], 100.0 * lo_power[f]) << "digit " << k;
            }
            if (f != hi) {
                EXPECT_GT(hi_power[hi], 100.0 * hi_power[f]) << "digit " << k;
            }
        }
        dialled[k] = KEYPAD[lo][hi];
    }
    EXPECT_STREQ(dialled, "8610249");
}

TEST_F(SndSynth, ModemTonesHaveTheirFrequencies) {
    struct Case { double from, to, hz, other_hz; };
    const Case cases[] = {
        {0.05, 0.65, 425, 2100},  // dial tone
        {1.8, 2.2, 425, 2100},    // ring-back
        {2.65, 3.35, 2100, 425},  // answer tone
    };
    const int16_t* x = snd_bank.slot[SND_MODEM].samples;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        int start = sample_at(c.from), n = sample_at(c.to) - start;
        EXPECT_GT(goertzel(x + start, n, c.hz), 1000.0 * goertzel(x + start, n, c.other_hz));
    }
}

TEST(SndSynthStream, NoiseComesFromTheGlobalStreamAndTonesDoNot) {
    rng_seed(1);
    snd_synthesize_all();
    std::vector<int16_t> first[SND_SOUND_COUNT];
    for (int id = 0; id < SND_SOUND_COUNT; id++) first[id] = copy_of(id);
    uint32_t after_first = rng_state();

    rng_seed(1);
    snd_synthesize_all();
    EXPECT_EQ(rng_state(), after_first);
    for (int id = 0; id < SND_SOUND_COUNT; id++) EXPECT_EQ(copy_of(id), first[id]) << "id " << id;

    rng_seed(2);
    snd_synthesize_all();
    // Pure tones: chime, click, chat chirp, vowel blips.
    const int tonal[] = {1, 4, 9, 10, 11, 12, 13, 14};
    const int noisy[] = {0, 2, 3, 5, 6, 7, 8, 15, 16, 17, 18, 19};
    for (int id : tonal) EXPECT_EQ(copy_of(id), first[id]) << "id " << id;
    for (int id : noisy) EXPECT_NE(copy_of(id), first[id]) << "id " << id;
    // A consonant blip opens with an 18 ms noise burst in place of the pulses.
    std::vector<int16_t> vowel = copy_of(12), consonant = copy_of(17);
    int burst_end = sample_at(0.018);
    EXPECT_NE(std::vector<int16_t>(vowel.begin(), vowel.begin() + burst_end),
              std::vector<int16_t>(consonant.begin(), consonant.begin() + burst_end));
}

}  // namespace
