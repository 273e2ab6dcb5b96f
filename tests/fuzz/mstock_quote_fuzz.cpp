// mStock quote replies (JSON over HTTP) and the decimal texts in them.

#include <cstdint>

#include "core/brokers/mstock/quote_requests.h"
#include "tests/fuzz/fuzz_input.h"

// Hands the input to the quote-reply parser and requires a token and a positive price of each
// quote it returns; short inputs also go to the decimal parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tarvine::fuzz::as_text(data, size);
  if (auto quotes = tarvine::parse_mstock_quote_reply(text)) {
    for (const auto& q : *quotes) {
      tarvine::fuzz::require(!q.token.empty() && q.ltp > 0, "a quote has a token and a price");
    }
  }
  if (size <= 64) {
    if (auto v = tarvine::parse_mstock_decimal(text)) {
      // Infinity or NaN minus itself is NaN, which never equals 0.
      tarvine::fuzz::require(*v - *v == 0, "decimals are finite");
    }
  }
  return 0;
}
