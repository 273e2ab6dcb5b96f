#pragma once
// How AliceBlue's replies spell numbers: JSON numbers or decimal texts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvine::aliceblue {

// A finite decimal number written as the whole text (an optional sign, no
// blanks, no "inf"/"nan").
std::optional<double> parse_decimal(std::string_view text);

// Drops the fraction; NaN and negatives give 0, values past the range saturate.
std::uint64_t saturating_u64(double value);
// Drops the fraction; NaN gives 0, values past the range saturate.
std::int64_t saturating_i64(double value);

bool all_ascii_digits(std::string_view text);  // false for an empty text

}  // namespace tarvine::aliceblue
