/*
 * Turns real time into an in-world clock and advances a random weather model in real seconds. Each
 * step() settles the sky first, then the temperature, the precipitation and the ground, since the
 * later stages read what the earlier ones have just set. The rounded result lands in out_, which
 * line() formats for clients. worth_sending() compares it with the copy that mark_sent() took, so
 * mark_sent() belongs after each broadcast.
 */
#include "weather.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "protocol.h"

static const double DAY = 86400.0;
static const double PI = 3.14159265358979;

// ---- clock ----

int WorldClock::time_of_day(double unix_seconds) const {
  double t = std::fmod((unix_seconds + offset_) * rate_, DAY);
  // fmod keeps the sign of its input: -10 seconds becomes 86390, ten seconds before midnight.
  if (t < 0) t += DAY;
  // A tiny negative value plus DAY can round to exactly 86400, hence the cap.
  return std::min(int(t), 86399);
}

long long WorldClock::day(double unix_seconds) const {
  // Floor, not truncation, so that the day agrees with time_of_day() below zero: -10 seconds is
  // day -1, not day 0.
  return (long long)std::floor((unix_seconds + offset_) * rate_ / DAY);
}

std::string WorldClock::line(double unix_seconds) const {
  return proto::Line("CLOCK").add(day(unix_seconds)).add(time_of_day(unix_seconds)).add(rate_).str();
}

// ---- names ----

static const char* KIND_NAMES[5] = {"clear", "cloudy", "rain", "snow", "sleet"};

const char* weather_kind_name(int kind) { return kind >= 0 && kind < 5 ? KIND_NAMES[kind] : "cloudy"; }

int weather_kind_from_name(const std::string& name) {
  for (int k = 0; k < 5; k++)
    if (name == KIND_NAMES[k]) return k;
  return -1;
}

Season season_of_month(int month) {
  if (month == 12 || month <= 2) return SEASON_WINTER;
  if (month <= 5) return SEASON_SPRING;
  if (month <= 8) return SEASON_SUMMER;
  return SEASON_AUTUMN;
}

int season_from_name(const std::string& name) {
  static const char* names[4] = {"winter", "spring", "summer", "autumn"};
  for (int s = 0; s < 4; s++)
    if (name == names[s]) return s;
  return -1;
}

// ---- model ----

// Season table: normal temperature at the warmest hour and the day-night swing, degrees C.
static const double SEASON_WARMEST[4] = {-2.0, 12.0, 24.0, 10.0};
static const double SEASON_SWING[4] = {6.0, 10.0, 11.0, 8.0};

WeatherModel::WeatherModel(unsigned seed, int fixed_kind) : rng_(seed), fixed_kind_(fixed_kind) {}

double WeatherModel::uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

// Called when a spell has run out: picks the next sky, its length, the precipitation strength and
// the wind. Clear and precipitation both lead to cloudy; from cloudy, precipitation follows with a
// chance of 0.55.
void WeatherModel::next_spell() {
  // Sky spells, real seconds: clear 15..45 min, cloudy 10..30 min, precipitation 8..25 min.
  switch (sky_) {
    case SKY_CLEAR:
      sky_ = SKY_CLOUDY;
      spell_left_ = uniform(600, 1800);
      break;
    case SKY_CLOUDY:
      if (uniform(0, 1) < 0.55) {
        sky_ = SKY_PRECIP;
        spell_left_ = uniform(480, 1500);
        target_ = uniform(0.3, 1.0);
      } else {
        sky_ = SKY_CLEAR;
        spell_left_ = uniform(900, 2700);
      }
      break;
    case SKY_PRECIP:
      sky_ = SKY_CLOUDY;
      spell_left_ = uniform(600, 1800);
      break;
  }
  // Only the aim drops to zero here; step() fades the actual intensity.
  if (sky_ != SKY_PRECIP) target_ = 0;
  wind_target_ = sky_ == SKY_CLEAR ? uniform(100, 400) : sky_ == SKY_CLOUDY ? uniform(200, 600) : uniform(400, 900);
}

void WeatherModel::step(double dt, Season season, int time_of_day) {
  // A clock that went back counts as no time, and a long gap as ten minutes at most.
  dt = std::clamp(dt, 0.0, 600.0);
  // With a fixed kind the sky never changes and next_spell() is never called, so the wind keeps
  // hovering around its initial target of 300.
  if (fixed_kind_ >= 0) {
    sky_ = fixed_kind_ == WEATHER_CLEAR ? SKY_CLEAR : fixed_kind_ == WEATHER_CLOUDY ? SKY_CLOUDY : SKY_PRECIP;
    target_ = sky_ == SKY_PRECIP ? 0.7 : 0.0;
    precip_kind_ = sky_ == SKY_PRECIP ? fixed_kind_ : precip_kind_;
  } else if (!started_) {
    sky_ = uniform(0, 1) < 0.5 ? SKY_CLEAR : SKY_CLOUDY;
    spell_left_ = uniform(60, 900);
  } else {
    spell_left_ -= dt;
    if (spell_left_ <= 0) next_spell();
  }

  // Temperature: the season's normal for this hour (warmest at 15:00, coldest at 03:00),
  // a smaller swing under clouds, a slow random anomaly; the air follows it gradually.
  double swing = SEASON_SWING[season] * (sky_ == SKY_CLEAR ? 1.0 : sky_ == SKY_CLOUDY ? 0.6 : 0.45);
  // The table gives the warmest hour, so the mean lies half a swing below it. Winter: -2 - 3 = -5,
  // which under a clear sky runs from -8 to -2. Clouds narrow the swing around that same mean.
  double mean = SEASON_WARMEST[season] - SEASON_SWING[season] / 2;
  double normal = mean + swing / 2 * std::cos(2 * PI * (time_of_day - 15 * 3600.0) / DAY);
  if (sky_ == SKY_PRECIP) normal -= 1.5;
  // A random push plus a pull back to zero that grows with the distance, so the anomaly wanders
  // but does not run away.
  anomaly_ += uniform(-1, 1) * 0.02 * dt - anomaly_ * dt / 7200;
  anomaly_ = std::clamp(anomaly_, -5.0, 5.0);
  double target_temp = normal + anomaly_;
  // The forced kinds bend the temperature to suit them, or fixed snow in summer would melt as it
  // settled.
  if (fixed_kind_ == WEATHER_SNOW) target_temp = std::min(target_temp, -2.0);
  if (fixed_kind_ == WEATHER_RAIN) target_temp = std::max(target_temp, 3.0);
  if (fixed_kind_ == WEATHER_SLEET) target_temp = std::clamp(target_temp, -0.5, 1.5);
  // The first step takes the temperature at once instead of drifting there from the default, and a
  // frosty winter starts with snow on the ground.
  if (!started_) {
    temp_ = target_temp;
    if (temp_ < 0 && season == SEASON_WINTER) cover_ = 0.4;
    started_ = true;
  } else {
    temp_ += (target_temp - temp_) * std::min(1.0, dt / 600);
  }

  // Precipitation: its kind follows the temperature (with some hysteresis), its strength
  // fades in and out over about two and a half minutes.
  if (fixed_kind_ < 0) {
    // From dry, the temperature alone picks the kind. After that the thresholds for leaving and
    // returning differ: rain turns to sleet below 1.5, sleet to rain above 2.5, so at 2.0 either
    // one stays as it is.
    if (intensity_ <= 0.0 && target_ > 0) {
      precip_kind_ = temp_ > 2 ? WEATHER_RAIN : temp_ < -1 ? WEATHER_SNOW : WEATHER_SLEET;
    } else if (precip_kind_ == WEATHER_RAIN && temp_ < 1.5) {
      precip_kind_ = WEATHER_SLEET;
    } else if (precip_kind_ == WEATHER_SLEET && temp_ > 2.5) {
      precip_kind_ = WEATHER_RAIN;
    } else if (precip_kind_ == WEATHER_SLEET && temp_ < -1.5) {
      precip_kind_ = WEATHER_SNOW;
    } else if (precip_kind_ == WEATHER_SNOW && temp_ > -0.5) {
      precip_kind_ = WEATHER_SLEET;
    }
  }
  // Moves by dt / 150 at most: with a 15 second step that is 0.1, so reaching 0.7 from nothing
  // takes seven steps.
  intensity_ += std::clamp(target_ - intensity_, -dt / 150, dt / 150);
  intensity_ = std::clamp(intensity_, 0.0, 1.0);
  double rain = intensity_ * (precip_kind_ == WEATHER_RAIN ? 1.0 : precip_kind_ == WEATHER_SLEET ? 0.5 : 0.0);
  double snow = intensity_ * (precip_kind_ == WEATHER_SNOW ? 1.0 : precip_kind_ == WEATHER_SLEET ? 0.5 : 0.0);

  // The ground: rain soaks it in about two minutes, melting snow wets it, sun and warmth
  // dry it; snow settles on cold ground and melts on warm ground or in rain.
  double melt = 0;
  // Limited to the snow there is. At 3 degrees without rain 0.001 melts per second, so a cover of
  // 0.4 lasts 400 seconds.
  if (temp_ > 0.5 && cover_ > 0) melt = std::min(cover_, (temp_ / 3000 + rain / 600) * dt);
  cover_ += snow * dt / (temp_ <= 1 ? 400 : 2000) - melt;
  wet_ += rain * dt / 120 + melt * 0.5;
  if (rain < 0.05) {
    // Clear sky at 20 degrees: 1/900 * 3, so soaked ground dries in 300 seconds. In frost the rate
    // falls to 0.3 of the base.
    double dry = (sky_ == SKY_CLEAR ? 1.0 / 900 : 1.0 / 2400) * (temp_ > 0 ? 1 + temp_ / 10 : 0.3);
    wet_ -= dry * dt;
  }
  wet_ = std::clamp(wet_, 0.0, 1.0);
  cover_ = std::clamp(cover_, 0.0, 1.0);
  // Closes part of the gap to the target, then adds a random gust; the min() keeps a long step
  // from overshooting.
  wind_ += (wind_target_ - wind_) * std::min(1.0, dt / 120) + uniform(-10, 10) * std::min(1.0, dt / 10);
  wind_ = std::clamp(wind_, 0.0, 1000.0);

  out_.rain = int(std::lround(rain * 1000));
  out_.snowfall = int(std::lround(snow * 1000));
  // The kind names whatever falls, from the first drop of a fade-in to the last of a fade-out.
  if (fixed_kind_ >= 0) out_.kind = fixed_kind_;
  else if (out_.rain > 0 || out_.snowfall > 0) out_.kind = precip_kind_;
  else out_.kind = sky_ == SKY_CLEAR ? WEATHER_CLEAR : WEATHER_CLOUDY;
  out_.wetness = int(std::lround(wet_ * 1000));
  out_.snow_cover = int(std::lround(cover_ * 1000));
  out_.temperature = int(std::lround(temp_ * 10));
  out_.wind = int(std::lround(wind_));
}

// Compares with the last broadcast, not the previous step, so slow drift adds up until it crosses
// a threshold. Those are 0.05 for the thousandths, half a degree for the temperature and 100 for
// the wind; a new kind counts at once.
bool WeatherModel::worth_sending() const {
  if (!ever_sent_) return true;
  const WeatherState& a = out_;
  const WeatherState& b = sent_;
  return a.kind != b.kind || std::abs(a.rain - b.rain) >= 50 || std::abs(a.snowfall - b.snowfall) >= 50 ||
         std::abs(a.wetness - b.wetness) >= 50 || std::abs(a.snow_cover - b.snow_cover) >= 50 ||
         std::abs(a.temperature - b.temperature) >= 5 || std::abs(a.wind - b.wind) >= 100;
}

void WeatherModel::mark_sent() {
  sent_ = out_;
  ever_sent_ = true;
}

std::string WeatherModel::line() const {
  const WeatherState& w = out_;
  return proto::Line("WEATHER")
      .add(weather_kind_name(w.kind))
      .add(w.rain)
      .add(w.snowfall)
      .add(w.wetness)
      .add(w.snow_cover)
      .add(w.temperature)
      .add(w.wind)
      .str();
}
