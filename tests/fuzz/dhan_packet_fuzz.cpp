// DhanHQ feed messages, several per input (see framed()), so one run also
// walks the receipt-time cache.

#include <cstdint>
#include <string>
#include <variant>

#include "core/brokers/dhan/packet_decoder.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarvine::DhanSymbolMap symbols{{"NSE_EQ:2885", "RELIANCE"}, {"13", "NIFTY"}};
  tarvine::ist::TimeTexts received(1766030000);
  std::int64_t now = 1766030000;
  for (std::string_view message : tarvine::fuzz::framed(tarvine::fuzz::as_text(data, size))) {
    received.update(now++);
    auto result = tarvine::decode_dhan_packet(tarvine::fuzz::as_bytes(message), symbols, received);
    if (const auto* tick = std::get_if<tarvine::LiveTick>(&result)) {
      tarvine::fuzz::require(tick->last_price > 0, "a tick has a price");
    }
  }
  return 0;
}
