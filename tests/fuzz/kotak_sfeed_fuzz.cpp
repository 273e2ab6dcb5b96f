// Kotak Neo SFeed: the first line is the session reply (text, it names the
// segment dividers), the rest one binary frame decoded with those dividers.

#include <cstdint>

#include "core/brokers/kotak/sfeed_decoder.h"
#include "core/brokers/kotak/sfeed_messages.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tarvine::fuzz::as_text(data, size);
  const std::size_t cut = text.find('\n');
  tarvine::SFeedDividerMap dividers;
  std::string_view frame = text;
  if (cut != std::string_view::npos) {
    auto reply = tarvine::read_kotak_session_reply(text.substr(0, cut));
    if (reply.kind == tarvine::KotakSessionReply::Kind::Accepted) dividers = std::move(reply.dividers);
    frame = text.substr(cut + 1);
  }
  for (const auto& [segment, divider] : dividers) {
    tarvine::fuzz::require(divider > 0, "dividers are above 0");
  }
  for (const auto& quote : tarvine::decode_sfeed_frame(frame, dividers)) {
    tarvine::fuzz::require(quote.last_price > 0, "a quote has a price");
  }
  return 0;
}
