#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brisel::feedback {

// Window placement works on signed 32-bit pixels. Sums are taken in 64 bits and clamped back,
// so monitors of any reported size or scale never overflow.

constexpr std::int32_t saturate_i32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A floating-point pixel count as a 32-bit integer: not-a-number becomes 0, values beyond the
// range the nearest end of it.
inline std::int32_t saturate_i32(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, low, high));
}

// Points times the scale factor, truncated toward zero.
inline std::int32_t scale_truncated(double points, double scale) {
  return saturate_i32(std::trunc(points * scale));
}

// Points times the scale factor, rounded to the nearest pixel (halves away from zero).
inline std::int32_t scale_rounded(double points, double scale) {
  return saturate_i32(std::round(points * scale));
}

}  // namespace brisel::feedback
