// Upstox text frames: JSON with a "feeds" object searched for a last price.

#include <cstdint>

#include "core/brokers/upstox/feed_decoder.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarvine::UpstoxKeyHosts hosts{{"NSE_EQ|INE002A01018", "RELIANCE"}};
  tarvine::ist::TimeTexts received;
  received.update(1766030000);
  tarvine::decode_upstox_text_frame(tarvine::fuzz::as_text(data, size), hosts, received);
  return 0;
}
