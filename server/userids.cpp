/*
 * Hands out ids in rotation within a range, starting each search after the last id given. held_
 * records what is out and in_range_ how many of those lie in the present range, which take() and
 * give_back() keep in step.
 */
#include "userids.h"

#include <cstdlib>

UserIds::UserIds(int32_t ceiling) : ceiling_(ceiling < 1 ? 1 : ceiling) {}

int32_t UserIds::ceiling_from_environment() {
  const char* text = std::getenv("VINTRA_TEST_USER_ID_CEILING");
  long long v = text ? std::atoll(text) : 0;
  return v >= 1 && v <= INT32_MAX ? int32_t(v) : INT32_MAX;
}

void UserIds::set_range(int32_t first, int32_t last) {
  first_ = first < 1 ? 1 : first;
  ceiling_ = last < first_ ? first_ : last;
  last_ = first_ - 1;
  in_range_ = 0;
  for (int32_t id : held_) in_range_ += id >= first_ && id <= ceiling_;
}

int32_t UserIds::take() {
  // Widened before adding 1, as the full range 1..INT32_MAX set up to a larger type cannot
  // overflow.
  if (in_range_ >= size_t(ceiling_ - first_) + 1) return 0;
  // Fewer of the range held than it has ids, so a free one comes up within one round.
  do {
    last_ = last_ >= ceiling_ || last_ < first_ ? first_ : last_ + 1;
  } while (held_.count(last_));
  held_.insert(last_);
  in_range_++;
  return last_;
}

void UserIds::give_back(int32_t id) {
  if (held_.erase(id) && id >= first_ && id <= ceiling_) in_range_--;
}
