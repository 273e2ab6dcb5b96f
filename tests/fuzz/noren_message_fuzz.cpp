// AliceBlue NorenWS text messages, one per line, read as the stream reads
// them: parsed, typed, then decoded as ticks against the last tick kept per
// instrument, or read as a session acknowledgement.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/brokers/aliceblue/noren_decoder.h"
#include "core/brokers/aliceblue/noren_messages.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarvine::NorenTokenMap tokens{{"NSE:2885", "RELIANCE"}, {"NFO|49081", "NIFTYFUT"}};
  tarvine::NorenLastTicks last;
  std::int64_t now = 1766030000;
  for (std::string_view line : tarvine::fuzz::split(tarvine::fuzz::as_text(data, size), '\n')) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded()) continue;
    const std::string type = tarvine::noren_message_type(json);
    if (type == "ck" || type == "cf") {
      tarvine::noren_ack_status(line);
      continue;
    }
    if (auto tick = tarvine::decode_noren_tick(json, tokens, last, now++)) {
      tarvine::fuzz::require(tick->last_price > 0, "a tick has a price");
    }
  }
  return 0;
}
