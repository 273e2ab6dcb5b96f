// The feeder's plugin server side: request lines cut as the server cuts them
// (at "\n", at most kMaxRequestLine bytes, UTF-8 only), parsed, and a bar
// request answered from a small store; every row of the answer must read
// back through the plugin's own row parser.

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/bridge/bar_store.h"
#include "core/bridge/plugin_protocol.h"
#include "plugin/bar_rows.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

const tarvine::BarStore& store() {
  static const tarvine::BarStore* s = [] {
    auto* made = new tarvine::BarStore(4);
    std::vector<tarvine::Bar> bars;
    for (int i = 0; i < 8; ++i) {
      tarvine::Bar b;
      b.time_secs = 1766030000 + 60 * i;
      b.open = 100 + i;
      b.high = 101 + i;
      b.low = 99 + i;
      b.close = 100.5 + i;
      b.volume = 1000u * static_cast<unsigned>(i);
      b.date = 20251218;
      b.time = 93500 + 100 * static_cast<unsigned>(i);
      bars.push_back(b);
    }
    made->merge_bars("RELIANCE", bars);
    return made;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tarvine::fuzz::as_text(data, size);
  while (!text.empty()) {
    std::size_t used = text.find('\n');
    used = used == std::string_view::npos ? text.size() : used + 1;
    if (used > tarvine::kMaxRequestLine) return 0;  // the server closes the connection
    const std::string_view raw = text.substr(0, used);
    text.remove_prefix(used);
    if (!tarvine::is_valid_utf8(raw)) return 0;
    const tarvine::PluginRequest request = tarvine::parse_request(tarvine::trim_view(raw));
    if (request.kind != tarvine::RequestKind::GetBars) continue;

    const auto bars = store().get_bars(request.symbol, request.count);
    // A count of 0 asks for every bar.
    tarvine::fuzz::require(request.count == 0 || bars.size() <= request.count,
                           "no more bars than asked for");
    const std::string reply = tarvine::format_bar_reply(bars);
    const auto lines = tarvine::fuzz::split(reply, '\n');
    tarvine::fuzz::require(lines.size() == bars.size() + 3, "header, rows, END and the final break");
    for (std::size_t i = 0; i < bars.size(); ++i) {
      tarvine::fuzz::require(tarvine::plugin::parse_bar_row(lines[i + 1]).has_value(),
                             "the plugin reads every row the server writes");
    }
  }
  return 0;
}
