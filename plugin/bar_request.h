#pragma once
// The I/O half of a bar request: one short connection to the feeder.

#include <optional>
#include <string_view>
#include <vector>

#include "plugin/bar_rows.h"

namespace tarvine::plugin {

// Sends "GET_BARS <ticker> <size>" and reads the reply's usable rows. None when
// the exchange failed before a valid header or the reply holds more than
// `size` row lines; rows read before a time-out or an early end of the reply
// are kept.
std::optional<std::vector<BarRow>> request_bars(std::string_view ticker, int size);

// The whole export: returns the new number of valid quotations.
int get_quotes(const char* ticker, int periodicity, int last_valid, int size, Quotation* quotes);

}  // namespace tarvine::plugin
