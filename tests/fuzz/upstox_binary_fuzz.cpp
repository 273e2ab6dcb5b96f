// Upstox V3 binary feed frames (protobuf FeedResponse).

#include <cstdint>

#include "core/brokers/upstox/feed_decoder.h"
#include "tests/fuzz/fuzz_input.h"

// Decodes the input as one binary frame against a two-instrument key map and a fixed receive time,
// and requires each tick's price to lie strictly between 0 and 10,000,000.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarvine::UpstoxKeyHosts hosts{{"NSE_EQ|INE002A01018", "RELIANCE"},
                                      {"NSE_INDEX|Nifty 50", "NIFTY"}};
  tarvine::ist::TimeTexts received;
  received.update(1766030000);
  for (const auto& tick : tarvine::decode_upstox_feed({data, size}, hosts, received)) {
    tarvine::fuzz::require(tick.last_price > 0 && tick.last_price < 10'000'000, "price in range");
  }
  return 0;
}
