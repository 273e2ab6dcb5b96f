/*
 * Turns decimal text into a finite double and doubles into integers, checking the range before
 * each cast because an out-of-range floating-point cast is undefined in C++.
 */
#include "core/brokers/aliceblue/numeric_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tarvine::aliceblue {

std::optional<double> parse_decimal(std::string_view text) {
  // from_chars refuses a leading plus, so it is cut off first; without the second check "+-5"
  // would then pass as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::general);
  // The end check rejects trailing text such as "12a"; exponents pass, so "1e3" gives 1000.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::uint64_t saturating_u64(double value) {
  if (std::isnan(value) || value <= 0.0) return 0;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Strictly less, because -2^63 itself fits and casts exactly.
  if (value < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace tarvine::aliceblue
