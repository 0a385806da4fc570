/*
 * Moves a walker by small random turns inside a fixed rectangle and writes its position with a
 * wrapping millisecond clock, which stamp_age_ms() turns back into an age.
 */
#include "stroll.h"

#include <chrono>
#include <cmath>

#include "protocol.h"

namespace simkit {

int stamp_now() {
  using namespace std::chrono;
  long long ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return int(ms % STAMP_RANGE);
}

int stamp_age_ms(int heading, int flags) {
  int sent = heading * 16 + flags;
  // The second modulo handles the wrap: sent 10040, now 5 gives -10035, then 13 ms.
  return ((stamp_now() - sent) % STAMP_RANGE + STAMP_RANGE) % STAMP_RANGE;
}

void Stroll::step(std::mt19937& rng, double rate_hz) {
  float stride = 2.4f / float(rate_hz);
  dir += std::uniform_real_distribution<float>(-0.4f, 0.4f)(rng);
  float nx = x + std::sin(dir) * stride, nz = z - std::cos(dir) * stride;
  if (nx < -9.6f || nx > 9.6f || nz < -11.6f || nz > 7.6f) {
    // Turns half round without moving, so the position stays within bounds.
    dir += 3.14159f;
  } else {
    x = nx;
    z = nz;
  }
}

std::string Stroll::mv_line() const {
  int stamp = stamp_now();
  return proto::Line("MV").add(int(x * 100)).add(int(z * 100)).add(stamp / 16).add(stamp % 16).str();
}

}  // namespace simkit
