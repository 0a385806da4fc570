// How a simulated client walks the hall and how its MV lines carry their own send time,
// so that whoever receives the S entry can tell how old it is without asking the sender:
// the server passes heading and motion flags through untouched.
#pragma once

#include <random>
#include <string>

namespace simkit {

// A send time in milliseconds modulo STAMP_RANGE travels as heading * 16 + flags.
constexpr int STAMP_RANGE = 628 * 16;
int stamp_now();
// Milliseconds from a stamp taken from an S entry's heading and flags to now (mod STAMP_RANGE).
int stamp_age_ms(int heading, int flags);

// A stroll at walking speed that turns now and then and bounces off the hall's walls.
struct Stroll {
  float x = 0, z = 6.2f, dir = 0;
  void step(std::mt19937& rng, double rate_hz);
  std::string mv_line() const;  // "MV" with the position and the stamp of now
};

}  // namespace simkit
