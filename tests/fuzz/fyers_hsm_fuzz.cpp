// FYERS HSM server frames as a connection reads them: an authentication
// reply sets the acknowledgement interval, data frames update the topics
// kept across frames. Several frames per input (see framed()).

#include <cstdint>
#include <variant>

#include "core/brokers/fyers/hsm_decoder.h"
#include "core/brokers/fyers/hsm_messages.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tarvine::TopicTickers topic_tickers{{"sf|nse_cm|2885", "NSE:RELIANCE-EQ"}};
  const tarvine::TickerHosts ticker_hosts{{"NSE:RELIANCE-EQ", "RELIANCE"}};
  tarvine::HsmTopicStates states;
  std::uint32_t ack_interval = 0;
  for (std::string_view piece : tarvine::fuzz::framed(tarvine::fuzz::as_text(data, size))) {
    const auto frame = tarvine::fuzz::as_bytes(piece);
    const tarvine::HsmFrame parsed = tarvine::parse_hsm_frame(frame, ack_interval);
    if (const auto* auth = std::get_if<tarvine::HsmAuthReply>(&parsed)) {
      ack_interval = auth->ack_interval.value_or(0);
    } else if (const auto* items = std::get_if<tarvine::HsmDataFrame>(&parsed)) {
      tarvine::fuzz::require(items->items_at <= frame.size(), "items begin inside the frame");
      tarvine::decode_hsm_data_items(frame, items->items_at, items->item_count, states,
                                     topic_tickers, ticker_hosts, 1766030000);
    }
  }
  return 0;
}
