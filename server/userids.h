// World ids of the people in the hall. The client reads them as signed 32-bit numbers,
// so they run from 1 (or a cluster node's first id) to a ceiling and then start again,
// skipping every id still held: a new id never names someone who is still there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

class UserIds {
 public:
  // The ceiling is lowered only by tests, to reach the wrap-around in a few greetings.
  explicit UserIds(int32_t ceiling = INT32_MAX);
  static int32_t ceiling_from_environment();  // VINTRA_TEST_USER_ID_CEILING, else INT32_MAX

  // From now on ids come from first..last (a cluster node's slot); ids held stay held.
  void set_range(int32_t first, int32_t last);
  int32_t take();  // 0 when every id is held
  void give_back(int32_t id);

 private:
  int32_t first_ = 1;
  int32_t ceiling_;
  int32_t last_ = 0;
  size_t in_range_ = 0;  // held ids within first_..ceiling_
  std::unordered_set<int32_t> held_;
};
