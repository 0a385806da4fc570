// The 16-voice mixer and the play, loop and speech-blip requests. The null
// platform has no audio device, so the voices are driven through snd_mix.
#include <gtest/gtest.h>

#include "audio/snd.h"
#include "core/base.h"
#include "core/settings.h"
#include "gfx/txt.h"

namespace {

// A tiny bank for the pure mixer: id 0 counts 0..9 in thousands, id 1 is loud.
struct TinyBank {
    int16_t ramp[10];
    int16_t loud[4];
    SoundBank bank;
    // bank() value-initialises the bank, so slots not filled below start out empty.
    TinyBank() : bank() {
        for (int i = 0; i < 10; i++) ramp[i] = (int16_t)(1000 * i);
        for (int i = 0; i < 4; i++) loud[i] = (int16_t)(i % 2 ? -30000 : 30000);
        // The slots point at this object's own arrays, so the bank is usable only while this
        // TinyBank lives, and a copy's slots would still point into the original.
        bank.slot[0] = {10, ramp};
        bank.slot[1] = {4, loud};
    }
};

// The step is 16.16 fixed point: 0x10000 moves one source sample per output sample. The position
// stays at zero from the initialiser, so the voice starts at the sound's first sample.
Voice voice_of(uint32_t id, float volume, uint32_t step, uint32_t loop) {
    Voice v = {};
    v.id = id;
    v.loop = loop;
    v.step = step;
    v.volume = volume;
    return v;
}

// The sounds are synthesised once for the suite, while the voices live in the global snd_mixer; a
// test must leave the bank intact for those after it.
class SndVoices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A fixed seed gives the noise-based sounds the same samples on each run.
        rng_seed(7);
        snd_synthesize_all();
    }
    void SetUp() override {
        settings.sound = 1;
        // Voices left by an earlier test would shift the indices that the tests expect.
        snd_stop_all();
    }
    int busy_voices() {
        int n = 0;
        // Volume zero marks a free voice; the comparison adds 1 for each one in use.
        for (const Voice& v : snd_mixer.voices) n += v.volume != 0.0f;
        return n;
    }
    int16_t out[SND_BUFFER_SAMPLES];
};

TEST(SndMixPure, SumsClampAndTruncateTowardZero) {
    TinyBank t;
    struct Case { float volume_a, volume_b; int16_t first, second; };
    const Case cases[] = {
        {1.0f, 1.0f, 32767, -32767},      // 60000 / -60000 clamp, and never -32768
        {0.5f, 0.0f, 15000, -15000},
        {0.00005f, 0.0f, 1, -1},          // 1.5 truncates to 1, -1.5 to -1
        {0.00002f, 0.0f, 0, 0},           // 0.6 and -0.6 truncate to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume_a);
        // Where volume_b is 0 the second voice counts as free and adds nothing, so those cases
        // show a single voice's rounding.
        Voice voices[2] = {voice_of(1, c.volume_a, 0x10000, 0), voice_of(1, c.volume_b, 0x10000, 0)};
        int16_t mixed[2];
        snd_mix_voices(voices, 2, &t.bank, 1, mixed, 2);
        EXPECT_EQ(mixed[0], c.first);
        EXPECT_EQ(mixed[1], c.second);
    }
}

TEST(SndMixPure, OneShotEndsAndFreesItsVoiceLoopWraps) {
    TinyBank t;
    // Same ramp twice, one-shot and loop; each is mixed alone below by passing a count of 1.
    Voice voices[2] = {voice_of(0, 1.0f, 0x10000, 0), voice_of(0, 0.5f, 0x10000, 1)};
    int16_t first[SND_BUFFER_SAMPLES];
    snd_mix_voices(voices, 1, &t.bank, 1, first, SND_BUFFER_SAMPLES);
    for (int i = 0; i < 10; i++) EXPECT_EQ(first[i], 1000 * i);
    for (int i = 10; i < SND_BUFFER_SAMPLES; i++) ASSERT_EQ(first[i], 0) << i;
    EXPECT_EQ(voices[0].volume, 0.0f);

    int16_t looped[25];
    snd_mix_voices(voices + 1, 1, &t.bank, 1, looped, 25);
    // Half volume turns the ramp's thousands into 500s: output 12 reads sample 2 after one wrap,
    // giving 1000.
    for (int i = 0; i < 25; i++) EXPECT_EQ(looped[i], 500 * (i % 10)) << i;
    EXPECT_EQ(voices[1].volume, 0.5f);
    EXPECT_EQ(voices[1].position, (uint64_t)5 << 16);  // 25 samples into a 10-sample loop
}

TEST(SndMixPure, LoopStepLongerThanTheSoundStaysInside) {
    TinyBank t;
    Voice v = voice_of(0, 1.0f, 23u << 16, 1);  // more than twice the 10 samples per step
    int16_t mixed[64];
    snd_mix_voices(&v, 1, &t.bank, 1, mixed, 64);
    for (int i = 0; i < 64; i++) ASSERT_EQ(mixed[i] % 1000, 0);
    // The limit is the length plus one step, so it holds whether the mixer wraps before reading or
    // straight after advancing.
    EXPECT_LT(v.position >> 16, 10u + 23u);
    EXPECT_EQ(v.volume, 1.0f);
}

TEST(SndMixPure, SoundOffHoldsEveryVoice) {
    TinyBank t;
    Voice v = voice_of(0, 1.0f, 0x10000, 0);
    int16_t mixed[8];
    snd_mix_voices(&v, 1, &t.bank, 0, mixed, 8);
    for (int16_t s : mixed) EXPECT_EQ(s, 0);
    EXPECT_EQ(v.position, 0u);
    snd_mix_voices(&v, 1, &t.bank, 1, mixed, 8);
    // The voice resumes from sample 0, so the fourth output is ramp[3]. Had it moved during the 8
    // muted samples, it would have run past the 10-sample ramp by here.
    EXPECT_EQ(mixed[3], 3000);
}

TEST_F(SndVoices, PitchBelowTheFloorPlaysAtAQuarter) {
    snd_play_pitched(SND_CLICK, 1.0f, 0.1f);
    ASSERT_EQ(busy_voices(), 1);
    // The requested 0.1 is raised to 0.25, and 0.25 * 65536 = 0x4000.
    EXPECT_EQ(snd_mixer.voices[0].step, 0x4000u);
    EXPECT_EQ(snd_mixer.voices[0].loop, 0u);
    snd_mix(out);
    const int16_t* click = snd_bank.slot[SND_CLICK].samples;
    // At a quarter step each source sample is heard four times: outputs 0 to 3 are click[0], 4 to
    // 7 click[1].
    for (int i = 0; i < SND_BUFFER_SAMPLES; i++) ASSERT_EQ(out[i], click[i / 4]) << i;

    snd_stop_all();
    snd_play(SND_CLICK, 1.0f);
    EXPECT_EQ(snd_mixer.voices[0].step, 0x10000u);
    snd_play_pitched(SND_CLICK, 1.0f, 1.5f);
    // No mix has run since the first click, so it still holds voice 0 and this one lands in voice
    // 1.
    EXPECT_EQ(snd_mixer.voices[1].step, 0x18000u);
}

TEST_F(SndVoices, SixteenVoicesThenRequestsAreDropped) {
    // Only differences are checked below, so counts left by earlier tests do not matter.
    uint32_t requested = snd_mixer.plays_requested, started = snd_mixer.plays_started;
    for (int k = 0; k < 17; k++) snd_play(SND_KEY, 0.5f);
    EXPECT_EQ(busy_voices(), 16);
    EXPECT_EQ(snd_mixer.plays_requested - requested, 17u);
    EXPECT_EQ(snd_mixer.plays_started - started, 16u);
    snd_loop(SND_AMBIENCE_HALL, 0.4f);  // no room for a loop either
    // The refused loop must not push out or alter a playing voice.
    for (const Voice& v : snd_mixer.voices) EXPECT_EQ(v.id, (uint32_t)SND_KEY);

    // A voice freed by the mixer is taken again, lowest index first.
    snd_stop_all();
    snd_loop(SND_AMBIENCE_HALL, 0.4f);  // voice 0
    snd_play(SND_CLICK, 1.0f);          // voice 1, ends within one buffer
    snd_play(SND_MODEM, 1.0f);          // voice 2
    snd_mix(out);
    EXPECT_EQ(snd_mixer.voices[1].volume, 0.0f);
    snd_play(SND_CHAT, 1.0f);
    EXPECT_EQ(snd_mixer.voices[1].id, (uint32_t)SND_CHAT);
    EXPECT_EQ(snd_mixer.last_id, SND_CHAT);
}

TEST_F(SndVoices, LoopChangesVolumeWithoutRestartAndStopsAtZero) {
    uint32_t started = snd_mixer.plays_started;
    snd_loop(SND_AMBIENCE_HALL, 0.4f);
    for (int b = 0; b < 50; b++) snd_mix(out);  // 51200 samples: past the 44100-sample loop's end
    // A reference, so the checks after the next snd_loop see the live voice; the position is
    // copied to compare against.
    const Voice& v = snd_mixer.voices[0];
    EXPECT_EQ(v.loop, 1u);
    EXPECT_EQ(v.position >> 16, (uint64_t)(50 * 1024 - 44100));
    uint64_t position = v.position;

    snd_loop(SND_AMBIENCE_HALL, 0.6f);
    EXPECT_EQ(v.volume, 0.6f);
    EXPECT_EQ(v.position, position);
    EXPECT_EQ(snd_mixer.plays_started - started, 1u);
    EXPECT_EQ(busy_voices(), 1);

    // A one-shot of the same id is not the loop: a second voice starts the loop.
    snd_stop_all();
    snd_play(SND_AMBIENCE_HALL, 1.0f);
    snd_loop(SND_AMBIENCE_HALL, 0.6f);
    EXPECT_EQ(busy_voices(), 2);
    EXPECT_EQ(snd_mixer.voices[1].loop, 1u);

    // Volume zero clears the loop flag as well as the volume, and only on the looping voice of
    // this id.
    snd_loop(SND_AMBIENCE_HALL, 0.0f);
    EXPECT_EQ(snd_mixer.voices[1].volume, 0.0f);
    EXPECT_EQ(snd_mixer.voices[1].loop, 0u);
    EXPECT_EQ(snd_mixer.voices[0].volume, 1.0f);  // the one-shot plays on
    snd_loop(SND_AMBIENCE_HOME, 0.0f);  // nothing to stop, nothing started
    EXPECT_EQ(busy_voices(), 1);
}

TEST_F(SndVoices, ModemPlaysAllSixSeconds) {
    snd_play(SND_MODEM, 1.0f);
    const int full_buffers = 132300 / SND_BUFFER_SAMPLES;  // 129, then 204 samples more
    for (int b = 0; b < full_buffers; b++) snd_mix(out);
    ASSERT_NE(snd_mixer.voices[0].volume, 0.0f);
    EXPECT_EQ(snd_mixer.voices[0].position >> 16, (uint64_t)(full_buffers * SND_BUFFER_SAMPLES));
    // The last buffer starts at sample 129 * 1024 = 132096, so the sound's final sample, 132299,
    // falls at output 203 and silence follows.
    snd_mix(out);
    const int16_t* modem = snd_bank.slot[SND_MODEM].samples;
    EXPECT_EQ(out[203], modem[132299]);
    EXPECT_EQ(out[204], 0);
    EXPECT_EQ(snd_mixer.voices[0].volume, 0.0f);
}

TEST_F(SndVoices, RequestsWhileSoundIsOffPlayTogetherWhenItIsOn) {
    settings.sound = 0;
    // Requests made with sound off still occupy voices, which wait at position 0 and so start
    // together later.
    for (int k = 0; k < 16; k++) snd_play(SND_CLICK, 0.1f);
    snd_mix(out);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    for (const Voice& v : snd_mixer.voices) EXPECT_EQ(v.position, 0u);

    settings.sound = 1;
    snd_mix(out);
    const int16_t* click = snd_bank.slot[SND_CLICK].samples;
    for (int i = 0; i < 661; i++) {
        // Summed voice by voice in float: multiplying once by 1.6 could round differently and
        // change the truncated result.
        float sum = 0.0f;
        for (int k = 0; k < 16; k++) sum += 0.1f * click[i];
        ASSERT_EQ(out[i], (int16_t)(int)sum) << i;
    }
    // The click's 661 samples fit in one buffer, so a single mix frees the 16 voices.
    EXPECT_EQ(busy_voices(), 0);
}

// Vowels map to ids 10 to 14 in either case and alphabet; other characters take 15 + (code * 7)
// mod 5, so 'b' gives 686 mod 5 = 1 and id 16.
TEST_F(SndVoices, VoiceCharChoosesTheBlipAndJittersThePitch) {
    struct Case { unsigned char ch; int id; };
    const Case cases[] = {
        {(unsigned char)txt_local(u8"Ё")[0], 11},
        {(unsigned char)txt_local(u8"ж")[0], 15},  // 0xE6: (230 * 7) mod 5 = 0
        {(unsigned char)txt_local(u8"а")[0], 10},
        {(unsigned char)txt_local(u8"Я")[0], 10},
        {'A', 10},
        {(unsigned char)txt_local(u8"э")[0], 11},
        {'e', 11},
        {(unsigned char)txt_local(u8"й")[0], 12},
        {'Y', 12},
        {(unsigned char)txt_local(u8"О")[0], 13},
        {'o', 13},
        {(unsigned char)txt_local(u8"ю")[0], 14},
        {'U', 14},
        {'b', 16},   // 98 * 7 = 686
        {' ', 19},   // 32 * 7 = 224
        {(unsigned char)txt_local(u8"ь")[0], 19},  // 0xFC: taken as unsigned, (252 * 7) mod 5 = 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.ch);
        // Frees voice 0, where the next blip is then looked up.
        snd_stop_all();
        snd_voice_char(c.ch, 0.78f, 0.6f);
        EXPECT_EQ(snd_mixer.voices[0].id, (uint32_t)c.id);
        EXPECT_EQ(snd_mixer.voices[0].volume, 0.6f);
        uint32_t step = snd_mixer.voices[0].step;
        // The pitch varies by up to 7% around 0.78, so the step lies between about 47539 and
        // 54696; the extra 1 at each end allows for float rounding.
        EXPECT_GE(step, (uint32_t)(0.93f * 0.78f * 65536.0f) - 1);
        EXPECT_LE(step, (uint32_t)(1.07f * 0.78f * 65536.0f) + 1);
    }
}

TEST_F(SndVoices, WithoutADeviceFeedDoesNothingButVoicesAreTracked) {
    EXPECT_EQ(snd_init(), 0);
    EXPECT_EQ(snd_mixer.device_open, 0);
    uint32_t requested = snd_mixer.requested_by_id[SND_STAMP];
    snd_play(SND_STAMP, 1.0f);
    snd_feed();
    EXPECT_EQ(snd_mixer.requested_by_id[SND_STAMP] - requested, 1u);
    // The voice was taken but snd_feed mixed nothing, so it has not advanced.
    EXPECT_EQ(snd_mixer.voices[0].position, 0u);
    snd_shutdown();
    // Shutdown must keep the synthesised samples, since the suite does not build them again for
    // later tests.
    EXPECT_EQ(snd_bank.slot[SND_MODEM].count, 132300);
}

}  // namespace
