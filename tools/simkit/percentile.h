// The p-th quantile (0..1) of a sample, nearest rank; reorders v. 0 for an empty sample.
#pragma once

#include <algorithm>
#include <vector>

namespace simkit {

inline double percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

}  // namespace simkit
