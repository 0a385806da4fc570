// The world clock and the weather model: believable values and gradual transitions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "protocol.h"
#include "weather.h"

// Runs the world clock and the weather model with made-up times, so no test waits. The clock tests
// feed in seconds and check the time of day and the CLOCK line. The weather tests drive the model
// through step(), then read state() or the encoded line, which loses its last character before
// decoding.
TEST(ServerClock, TimeOfDayAndLine) {
  WorldClock real(1, 0);
  EXPECT_EQ(real.time_of_day(86400.0 * 3 + 43200), 43200);
  WorldClock fast(6, 0);
  EXPECT_EQ(fast.time_of_day(3600), 21600);  // one real hour is six in-world hours
  // At speed 0 the result is 0, not 66600: the second argument is no starting time of day.
  WorldClock frozen(0, 66600);
  EXPECT_EQ(frozen.time_of_day(123456), 0);
  std::string line = WorldClock(10, 0).line(4320.0);
  proto::Fields f = proto::decode_line(line.substr(0, line.size() - 1));
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "CLOCK");
  EXPECT_EQ(f[2], "43200");
  EXPECT_EQ(f[3], "10");
}

TEST(ServerWeather, TwoDaysOfAutoWeatherAreBelievable) {
  for (Season season : {SEASON_WINTER, SEASON_SUMMER}) {
    WeatherModel w(7 + season, -1);
    WeatherState prev;
    std::set<int> kinds;
    bool first = true;
    int min_t = 10000, max_t = -10000;
    // 34560 steps of five seconds; tod wraps to 0 at step 17280, so the day change is checked too.
    for (int step = 0; step < 2 * 86400 / 5; step++) {
      int tod = (step * 5) % 86400;
      w.step(5, season, tod);
      const WeatherState& s = w.state();
      kinds.insert(s.kind);
      for (int v : {s.rain, s.snowfall, s.wetness, s.snow_cover}) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1000);
      }
      EXPECT_GE(s.wind, 0);
      EXPECT_LE(s.wind, 1000);
      if (!first) {
        // Rain and snow fade: no jump of more than 5 % in five seconds.
        EXPECT_LE(std::abs(s.rain - prev.rain), 50);
        EXPECT_LE(std::abs(s.snowfall - prev.snowfall), 50);
        EXPECT_LE(std::abs(s.temperature - prev.temperature), 5);
        // Relies on the enum order: kinds with precipitation must not sort below WEATHER_RAIN,
        // even while the last of it fades.
        if (s.rain > 0 || s.snowfall > 0) {
          EXPECT_GE(s.kind, WEATHER_RAIN);
        }
      }
      min_t = std::min(min_t, s.temperature);
      max_t = std::max(max_t, s.temperature);
      // Must be a copy: s refers to the model's own state, which the next step changes.
      prev = s;
      first = false;
    }
    EXPECT_GE(kinds.size(), 3u) << "season " << season;
    if (season == SEASON_WINTER) {
      EXPECT_LT(max_t, 80);
      EXPECT_EQ(kinds.count(WEATHER_RAIN), 0u);
    } else {
      EXPECT_GT(min_t, 50);
      EXPECT_EQ(kinds.count(WEATHER_SNOW), 0u);
    }
    EXPECT_GT(max_t - min_t, 30);  // the day is warmer than the night
  }
}

TEST(ServerWeather, FixedSnowSettlesAndIsSentOnChange) {
  WeatherModel w(1, WEATHER_SNOW);
  w.step(5, SEASON_SPRING, 43200);
  EXPECT_TRUE(w.worth_sending());
  w.mark_sent();
  EXPECT_FALSE(w.worth_sending());
  // 600 steps are 3000 seconds, time for the snow cover to build up.
  for (int i = 0; i < 600; i++) w.step(5, SEASON_SPRING, 43200);
  const WeatherState& s = w.state();
  EXPECT_EQ(s.kind, WEATHER_SNOW);
  EXPECT_LT(s.temperature, 0);
  EXPECT_GT(s.snowfall, 500);
  EXPECT_GT(s.snow_cover, 500);
  EXPECT_TRUE(w.worth_sending());
  proto::Fields f = proto::decode_line(w.line().substr(0, w.line().size() - 1));
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[1], "snow");
}
