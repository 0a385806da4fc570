// The world's clock and weather: the same evening and the same snow for every client.
#pragma once

#include <random>
#include <string>

// time of day = ((unix time + offset) * rate) mod 86400, so restarts keep the same day.
class WorldClock {
 public:
  WorldClock(int rate, int offset) : rate_(rate), offset_(offset) {}
  int time_of_day(double unix_seconds) const;  // 0..86399
  long long day(double unix_seconds) const;    // in-world days since the epoch
  int rate() const { return rate_; }
  std::string line(double unix_seconds) const;  // CLOCK day seconds-of-day rate

 private:
  int rate_, offset_;
};

enum WeatherKind { WEATHER_CLEAR = 0, WEATHER_CLOUDY = 1, WEATHER_RAIN = 2, WEATHER_SNOW = 3, WEATHER_SLEET = 4 };
const char* weather_kind_name(int kind);  // "clear", "cloudy", "rain", "snow", "sleet"
int weather_kind_from_name(const std::string& name);  // -1 when unknown

enum Season { SEASON_WINTER, SEASON_SPRING, SEASON_SUMMER, SEASON_AUTUMN };
Season season_of_month(int month);  // 1..12
int season_from_name(const std::string& name);  // -1 for "auto" or unknown

struct WeatherState {
  int kind = WEATHER_CLOUDY;
  int rain = 0, snowfall = 0;        // thousandths
  int wetness = 200, snow_cover = 0; // thousandths
  int temperature = 10;              // tenths of a degree Celsius
  int wind = 300;
};

// A small model with believable transitions: the sky goes clear -> cloudy -> precipitation
// -> cloudy on random spells of minutes; rain and snow fade in and out; the ground gets wet
// and dries, gathers snow and melts; the temperature follows the season and the hour.
class WeatherModel {
 public:
  WeatherModel(unsigned seed, int fixed_kind /* -1: none */);
  // dt: real seconds since the last step; season and hour from the world clock.
  void step(double dt, Season season, int time_of_day);
  const WeatherState& state() const { return out_; }
  bool worth_sending() const;  // differs noticeably from what was last broadcast
  void mark_sent();            // the current state was broadcast
  std::string line() const;    // the WEATHER line of the current state

 private:
  enum Sky { SKY_CLEAR, SKY_CLOUDY, SKY_PRECIP };
  double uniform(double a, double b);
  void next_spell();
  std::mt19937 rng_;
  int fixed_kind_;
  Sky sky_ = SKY_CLOUDY;
  double spell_left_ = 0;     // seconds until the sky changes
  double intensity_ = 0;      // precipitation now, 0..1
  double target_ = 0;         // precipitation aimed at, 0..1
  int precip_kind_ = WEATHER_RAIN;
  double temp_ = 1.0;         // degrees Celsius
  double anomaly_ = 0;        // slow random departure from the normal temperature
  double wet_ = 0.2, cover_ = 0, wind_ = 300, wind_target_ = 300;
  bool started_ = false;
  WeatherState out_, sent_;
  bool ever_sent_ = false;
};
