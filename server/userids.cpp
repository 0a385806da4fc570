#include "userids.h"

#include <cstdlib>

UserIds::UserIds(int32_t ceiling) : ceiling_(ceiling < 1 ? 1 : ceiling) {}

int32_t UserIds::ceiling_from_environment() {
  const char* text = std::getenv("VINTRA_TEST_USER_ID_CEILING");
  long long v = text ? std::atoll(text) : 0;
  return v >= 1 && v <= INT32_MAX ? int32_t(v) : INT32_MAX;
}

int32_t UserIds::take() {
  if (held_.size() >= size_t(ceiling_)) return 0;
  // Fewer held than the ceiling, so a free id comes up within one round.
  do {
    last_ = last_ >= ceiling_ ? 1 : last_ + 1;
  } while (held_.count(last_));
  held_.insert(last_);
  return last_;
}

void UserIds::give_back(int32_t id) { held_.erase(id); }
