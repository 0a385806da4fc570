// Sky, fog and night from the hour and the weather; precipitation counts and
// wrapping; the officer's head pose in the hall.
#include <gtest/gtest.h>

#include "core/base.h"
#include "world/render.h"

namespace {

// Checks world rendering state by calling it with fixed hours, weather records and random seeds,
// then reading back the results. The sky cases call sky_update first, because the colour, fog,
// tint and precipitation counts are read from what that call left behind. The precipitation cases
// share one global particle table, so they zero, seed and fill it before asking for positions. The
// officer's pose depends on its arguments alone as used here: attention, talking or not, and time.
const Weather DEFAULT_WEATHER = {1, 0, 0, 200, 0, 10, 300};

// Amounts are in thousandths, so 1000 is full strength. The other fields keep their defaults, so
// rows built from this differ in rain and snowfall alone.
Weather with(int rain, int snowfall) {
    Weather w = DEFAULT_WEATHER;
    w.rain = rain;
    w.snowfall = snowfall;
    return w;
}

}  // namespace

// The expected fog end is 78 less 34 times the snow share and 18 times the rain share: full snow
// and rain give 78 - 34 - 18 = 26. Counts scale from 700 flakes and 560 drops and are truncated,
// so snowfall 15 gives 0.015 * 700 = 10.5, drawn as 10. Fog has no threshold: a trace too thin to
// draw still pulls it in.
TEST(Sky, TimesAndWeathers) {
    struct Case {
        const char* name;
        float hour;
        int rain, snowfall;
        float night;
        uint32_t sky;
        float fog_end;
        int flakes, drops;
    } cases[] = {
        {"noon, default weather", 12.0f, 0, 0, 0.0f, 0x7E8A9A, 78.0f, 0, 0},
        {"18:30, before the first clock", 18.5f, 0, 0, 1.0f, 0x161C2A, 78.0f, 0, 0},
        // Halfway between 0x7E8A9A and 0x161C2A per channel, truncated.
        {"7:45, mid-dawn", 7.75f, 0, 0, 0.5f, 0x4A5362, 78.0f, 0, 0},
        {"16:45, mid-dusk", 16.75f, 0, 0, 0.5f, 0x4A5362, 78.0f, 0, 0},
        {"full snow at noon", 12.0f, 0, 1000, 0.0f, 0x9CA5B3, 44.0f, 700, 0},
        {"rain 500 at noon: colour unchanged", 12.0f, 500, 0, 0.0f, 0x7E8A9A, 69.0f, 0, 280},
        {"full snow and full rain", 12.0f, 1000, 1000, 0.0f, 0x9CA5B3, 26.0f, 700, 560},
        {"a trace below 0.02 draws nothing", 12.0f, 20, 20, 0.0f, 0x7E8A9A, 78.0f - 0.68f - 0.36f, 0, 0},
        // Once either kind falls, the other's trace is drawn too.
        {"sleet: rain 500, a trace of snow", 12.0f, 500, 15, 0.0f, 0x7E8A9A, 69.0f - 0.51f, 10, 280},
        {"snow 500, a trace of rain", 12.0f, 20, 500, 0.0f, 0x8D97A6, 61.0f - 0.36f, 350, 11},
        {"just after midnight", 0.0f, 0, 0, 1.0f, 0x161C2A, 78.0f, 0, 0},
        {"8:30 is full day", 8.5f, 0, 0, 0.0f, 0x7E8A9A, 78.0f, 0, 0},
        {"17:30 is full night", 17.5f, 0, 0, 1.0f, 0x161C2A, 78.0f, 0, 0},
    };
    for (const Case& c : cases) {
        Weather w = with(c.rain, c.snowfall);
        sky_update(c.hour, &w);
        EXPECT_NEAR(sky.night, c.night, 1e-5) << c.name;
        // Compared exactly, since channels are truncated to integers; a change to rounding would
        // fail the half-snow row, where 151.5 must become 0x97.
        EXPECT_EQ(sky.sky_colour, c.sky) << c.name;
        EXPECT_NEAR(sky.fog_end, c.fog_end, 1e-4) << c.name;
        EXPECT_EQ(precip_snow_count(), c.flakes) << c.name;
        EXPECT_EQ(precip_rain_count(), c.drops) << c.name;
    }
}

TEST(Sky, WindowTintFollowsTheNight) {
    sky_update(12.0f, &DEFAULT_WEATHER);
    EXPECT_FLOAT_EQ(sky.window_tint[0], 1.0f);
    EXPECT_FLOAT_EQ(sky.window_tint[1], 1.0f);
    EXPECT_FLOAT_EQ(sky.window_tint[2], 1.0f);
    sky_update(18.5f, &DEFAULT_WEATHER);
    // Full night dims red most and blue least, which leaves the tint bluish.
    EXPECT_FLOAT_EQ(sky.window_tint[0], 0.4f);
    EXPECT_FLOAT_EQ(sky.window_tint[1], 0.44f);
    EXPECT_FLOAT_EQ(sky.window_tint[2], 0.58f);
}

// Red, for example, goes from 22 towards 48: 22 + 0.6 * 26 = 37.6, truncated to 37, or 0x25.
TEST(Sky, SnowAtNightPalesTheDarkSky) {
    Weather w = with(0, 1000);
    sky_update(22.0f, &w);
    // color_lerp(0x161C2A, 0x30343E, 0.6)
    EXPECT_EQ(sky.sky_colour, 0x252A36u);
}

TEST(Sky, RecordIsCopiedAndNoRecordMeansClearSky) {
    Weather w = {WEATHER_SNOW, 0, 800, 1000, 450, -20, 700};
    sky_update(12.0f, &w);
    EXPECT_EQ(sky.weather.snowfall, 800);
    EXPECT_EQ(sky.weather.snow_cover, 450);
    EXPECT_EQ(sky.weather.wind, 700);
    EXPECT_NEAR(sky_snowfall(), 0.8f, 1e-6);
    EXPECT_EQ(precip_snow_count(), 560);

    // Must follow the call with a record: the amounts read as zero while the stored copy still
    // says 800, so sky_snowfall cannot simply return that field.
    sky_update(12.0f, nullptr);
    EXPECT_EQ(sky_snowfall(), 0.0f);
    EXPECT_EQ(sky_rain(), 0.0f);
    EXPECT_EQ(sky.sky_colour, 0x7E8A9Au);
    EXPECT_FLOAT_EQ(sky.fog_end, 78.0f);
    EXPECT_EQ(precip_snow_count(), 0);
    EXPECT_EQ(sky.weather.snowfall, 800) << "the last record's copy stays";
}

TEST(Precipitation, InitialisedOnceWithFourDrawsPerParticle) {
    // precip_init leaves a filled table alone, so without this zeroing an earlier fill would make
    // it draw nothing and the comparison of generator states would fail.
    for (PrecipParticle& p : precip) p = PrecipParticle{0, 0, 0, 0};
    rng_seed(42);
    precip_init();
    uint32_t after = rng_state();
    rng_seed(42);
    for (int i = 0; i < 4 * PRECIP_COUNT; i++) rng_next();
    // Equal states after the same seed show how many numbers were drawn; an extra draw would shift
    // later users of the generator.
    EXPECT_EQ(after, rng_state());

    for (const PrecipParticle& p : precip) {
        EXPECT_GE(p.x, -26.6f);
        EXPECT_LE(p.x, -10.6f);
        EXPECT_GE(p.y, 0.0f);
        EXPECT_LE(p.y, 9.0f);
        EXPECT_GE(p.z, -16.0f);
        EXPECT_LE(p.z, 14.0f);
        EXPECT_GE(p.speed, 0.6f);
        EXPECT_LE(p.speed, 1.3f);
    }
    // The second call must neither advance the generator nor move a particle.
    PrecipParticle first = precip[0];
    precip_init();  // reused for the rest of the run
    EXPECT_EQ(rng_state(), after);
    EXPECT_EQ(precip[0].x, first.x);
}

TEST(Precipitation, FlakesStayOutsideTheGlassAndWrapInHeight) {
    for (PrecipParticle& p : precip) p = PrecipParticle{0, 0, 0, 0};
    rng_seed(7);
    precip_init();
    const float times[] = {0.0f, 0.5f, 3.7f, 60.0f, 1234.5f};
    const float winds[] = {0.0f, 0.48f, -1.6f};
    for (float t : times) {
        for (float wind : winds) {
            for (int i = 0; i < PRECIP_COUNT; i += 7) {
                float x, y, z;
                // Late times and winds of both signs push flakes across the edges of the box, so
                // the bounds below test wrapping in x as well as height.
                precip_snow_position(i, t, wind, &x, &y, &z);
                EXPECT_GE(x, -26.6f - 1e-3f) << t << " " << i;
                EXPECT_LT(x, -10.6f + 1e-3f) << t << " " << i;
                EXPECT_GE(y, -0.3f - 1e-3f) << t << " " << i;
                EXPECT_LT(y, 9.0f + 1e-3f) << t << " " << i;
                // Depth is not wrapped; it sways by at most 0.2 around the particle's own z, with
                // a little room for float error.
                EXPECT_NEAR(z, precip[i].z, 0.2001f);
            }
        }
    }
    // At t = 0 a flake starts at its own height, a wobble away from its x.
    float x, y, z;
    precip_snow_position(3, 0.0f, 0.0f, &x, &y, &z);
    EXPECT_NEAR(y, precip[3].y, 1e-5);
    // The flake's index serves as the phase of its wobble, so neighbours do not sway in step; for
    // index 3 the offset is about 0.035.
    EXPECT_NEAR(x, precip[3].x + 0.25f * math_sin(3.0f), 1e-4);
}

TEST(Precipitation, RainTakesHeightFromOneParticleAndPlaceFromItsMirror) {
    for (PrecipParticle& p : precip) p = PrecipParticle{0, 0, 0, 0};
    rng_seed(9);
    precip_init();
    float x, y, z;
    precip_rain_position(10, 0.0f, &x, &y, &z);
    // Index 10 pairs with 699 - 10 = 689, so a drop does not share both height and place with the
    // flake of the same index.
    EXPECT_EQ(x, precip[689].x);
    EXPECT_EQ(z, precip[689].z);
    EXPECT_NEAR(y, precip[10].y, 1e-5);
    // Rain falls 3 speed + 7 units a second and wraps into [-0.3, 9).
    precip_rain_position(10, 0.1f, &x, &y, &z);
    // A particle of speed 1 falls 10 units a second, so 1 unit in this 0.1 s step.
    EXPECT_NEAR(y, precip_wrap_y(precip[10].y - (3.0f * precip[10].speed + 7.0f) * 0.1f), 1e-5);
    // The wrap period is 9.3: -0.31 + 9.3 = 8.99, and 9 - 9.3 = -0.3. The lower bound belongs to
    // the range, the upper one does not.
    EXPECT_NEAR(precip_wrap_y(-0.31f), 8.99f, 1e-4);
    EXPECT_NEAR(precip_wrap_y(9.0f), -0.3f, 1e-4);
    EXPECT_NEAR(precip_wrap_y(-0.3f), -0.3f, 1e-5);
}

TEST(OfficerPose, AttentionAndConversation) {
    float yaw, pitch;
    int writing;
    // At rest he looks down 22 degrees and writes.
    render_officer_pose(0.0f, 0, 1.3f, &yaw, &pitch, &writing);
    EXPECT_FLOAT_EQ(pitch, 22.0f);
    // The time passed is not zero, so this also shows that the idle head does not turn with the
    // clock.
    EXPECT_FLOAT_EQ(yaw, 0.0f);
    EXPECT_EQ(writing, 1);
    // Fully attentive outside a conversation: up at -4 degrees, turning up to 12.
    float widest = 0.0f;
    // Steps of 0.05 s are fine enough to catch the sweep close to its peak, which the check on the
    // widest angle relies on; the bounds alone would pass for a head that never turned.
    for (float t = 0.0f; t < 10.0f; t += 0.05f) {
        render_officer_pose(1.0f, 0, t, &yaw, &pitch, &writing);
        EXPECT_FLOAT_EQ(pitch, -4.0f);
        EXPECT_LE(yaw, 12.0f + 1e-4f);
        EXPECT_GE(yaw, -12.0f - 1e-4f);
        if (yaw > widest) widest = yaw;
        EXPECT_EQ(writing, 0);
    }
    EXPECT_GT(widest, 11.9f);
    // Talking: facing the window, nodding 2 degrees.
    render_officer_pose(1.0f, 1, 0.0f, &yaw, &pitch, &writing);
    EXPECT_FLOAT_EQ(yaw, 0.0f);
    EXPECT_FLOAT_EQ(pitch, -4.0f);
    // The nod is consistent with a sine of 2.2 times the time: at pi / 4.4 the angle is pi / 2,
    // its peak, so the pitch is -4 + 2 = -2.
    render_officer_pose(1.0f, 1, MATH_PI / 4.4f, &yaw, &pitch, &writing);
    EXPECT_NEAR(pitch, -2.0f, 1e-4);
    // Writing stops at half attention.
    render_officer_pose(0.49f, 0, 0.0f, &yaw, &pitch, &writing);
    EXPECT_EQ(writing, 1);
    // The boundary itself counts as attentive: 0.49 still writes, 0.5 does not.
    render_officer_pose(0.5f, 0, 0.0f, &yaw, &pitch, &writing);
    EXPECT_EQ(writing, 0);
}
