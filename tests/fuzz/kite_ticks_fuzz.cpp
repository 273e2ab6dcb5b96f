// KiteTicker binary frames. Every packet's token is known to the stream, so
// the fuzzer reaches the price and time fields instead of stopping at the
// token lookup.

#include <cstdint>

#include "core/brokers/zerodha/kite_ticks.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

tarvine::KiteTokenMap tokens_of(std::span<const std::uint8_t> frame) {
  tarvine::KiteTokenMap tokens{{256265, {"256265", "NIFTY"}}};
  std::size_t pos = 2;
  while (frame.size() > pos + 6) {
    const std::size_t len = u16_at(frame.data() + pos);
    const std::uint8_t* p = frame.data() + pos + 2;
    const std::uint32_t token = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                (std::uint32_t{p[2]} << 8) | p[3];
    tokens.emplace(token, tarvine::KiteTokenEntry{std::to_string(token), "T" + std::to_string(token)});
    pos += 2 + len;
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> frame(data, size);
  const auto ticks = tarvine::decode_kite_ticks(frame, tokens_of(frame), 1766030000);
  // A packet takes at least two length bytes: no more ticks than that.
  tarvine::fuzz::require(ticks.size() <= size / 2, "no more ticks than packets");
  return 0;
}
