// The feed against a real SDL audio device (the dummy driver unless the
// environment names another): four buffers' worth stays queued and the voices
// advance as the device plays.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/snd.h"
#include "core/base.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace {

const int FULL_QUEUE = SND_BUFFER_COUNT * SND_BUFFER_BYTES;  // 8192 bytes

TEST(SndDevice, FeedKeepsFourBuffersQueuedAndVoicesAdvance) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    settings.sound = 1;
    rng_seed(5);
    if (!snd_init()) GTEST_SKIP() << "no audio device";
    ASSERT_EQ(snd_mixer.device_open, 1);
    EXPECT_LE(plat_audio_queued_bytes(), FULL_QUEUE);
    EXPECT_EQ(snd_mixer.fifo_count, SND_BUFFER_COUNT);

    snd_play(SND_STAMP, 1.0f);  // 9922 samples: 0.45 s
    int lowest_after_feed = FULL_QUEUE;
    uint32_t start = plat_ticks_ms();
    int feeds = 0;
    // 0.45 s of stamp; the loop allows a loaded machine several times that.
    while ((feeds < 40 || snd_mixer.voices[0].volume != 0.0f) && plat_ticks_ms() - start < 3000) {
        feeds++;
        plat_sleep_ms(15);
        snd_feed();
        int queued = plat_audio_queued_bytes();
        ASSERT_LE(queued, FULL_QUEUE);
        if (queued < lowest_after_feed) lowest_after_feed = queued;
    }
    // Refilled to more than three whole buffers every time.
    EXPECT_GT(lowest_after_feed, FULL_QUEUE - SND_BUFFER_BYTES);
    EXPECT_EQ(snd_mixer.voices[0].volume, 0.0f) << "the stamp never finished: the device did not play";

    snd_shutdown();
    EXPECT_EQ(snd_mixer.device_open, 0);
    snd_play(SND_CLICK, 1.0f);
    snd_feed();  // closed: tracked, not advanced
    EXPECT_EQ(snd_mixer.voices[0].position, 0u);
}

}  // namespace
