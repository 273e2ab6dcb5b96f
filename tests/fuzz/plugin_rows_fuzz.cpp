// The data plugin's side of a bar request, inside AmiBroker: the reply's
// header and rows read line by line (as request_bars does, without the
// socket), turned into quotations and merged into the host's array.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/bar_rows.h"
#include "plugin/host_records.h"
#include "plugin/text_check.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Three leading bytes: the host array size, how many entries it holds,
  // and the chart's base interval.
  const int array_size = 1 + data[0] % 64;
  const int valid = data[1] % 80 - 8;  // the host may pass odd counts
  const int periodicity = (data[2] & 1) ? tarvine::plugin::kDailyPeriodicity : 60;
  const auto lines = tarvine::fuzz::split(tarvine::fuzz::as_text(data + 3, size - 3), '\n');

  if (lines.empty() || !tarvine::plugin::is_valid_utf8(lines[0]) || lines[0].size() < 5 ||
      lines[0].compare(0, 5, "BARS ") != 0) {
    return 0;
  }
  std::vector<tarvine::plugin::BarRow> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!tarvine::plugin::is_valid_utf8(lines[i])) break;
    if (tarvine::plugin::trim_ascii(lines[i]) == "END") break;
    if (auto row = tarvine::plugin::parse_bar_row(lines[i])) rows.push_back(*row);
  }

  const auto fresh = tarvine::plugin::rows_to_quotations(rows, periodicity);
  tarvine::fuzz::require(fresh.size() <= rows.size(), "no more quotations than rows");
  std::vector<tarvine::plugin::Quotation> host(static_cast<std::size_t>(array_size));
  std::memset(host.data(), 0, host.size() * sizeof(host[0]));
  for (std::size_t i = 0; i < host.size(); ++i) host[i].date_time = 1 + i;  // some older entries
  const int kept = tarvine::plugin::merge_quotations(host, valid, fresh);
  tarvine::fuzz::require(kept >= 0 && kept <= array_size, "merge stays inside the host's array");
  return 0;
}
