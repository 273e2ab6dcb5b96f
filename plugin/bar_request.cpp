/*
 * Fetches bars from the feeder over a loopback connection and merges them into the caller's
 * quotation array. One function does the exchange and yields parsed rows or nothing; the other
 * checks the arguments, converts the rows and merges them. Until that merge the array is not
 * touched, so a failed request leaves it as it was.
 */
#include "plugin/bar_request.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "plugin/line_reader.h"
#include "plugin/platform.h"
#include "plugin/tcp_socket.h"
#include "plugin/text_check.h"

namespace tarvine::plugin {
namespace {

constexpr int kConnectTimeoutMs = 350;
// Passed to each line read separately, so it does not limit the reply as a whole.
constexpr int kReadTimeoutMs = 800;

}  // namespace

std::optional<std::vector<BarRow>> request_bars(std::string_view ticker, int size) {
  auto socket = TcpSocket::connect_loopback(feeder_port(), kConnectTimeoutMs);
  if (!socket) return std::nullopt;
  socket->set_no_delay();
  std::string request = "GET_BARS ";
  request.append(ticker);
  request += ' ';
  request += std::to_string(size);
  request += '\n';
  if (!socket->send_all(request)) return std::nullopt;

  LineReader reader(*socket);
  std::string line;
  if (reader.read_line(line, kReadTimeoutMs) != LineStatus::line || !is_valid_utf8(line) ||
      line.size() < 5 || line.compare(0, 5, "BARS ") != 0) {
    return std::nullopt;
  }
  // A size of zero or less allows no row lines, and a negative one never turns into a huge
  // unsigned limit.
  BarReplyRows reply(size > 0 ? static_cast<std::size_t>(size) : 0);
  while (reader.read_line(line, kReadTimeoutMs) == LineStatus::line && is_valid_utf8(line)) {
    const auto step = reply.take(line);
    if (step == BarReplyRows::Step::end) break;
    // More rows than asked for is no reply of the feeder's: the host's data
    // stays as it was.
    if (step == BarReplyRows::Step::too_many) return std::nullopt;
  }
  return reply.take_rows();
}

int get_quotes(const char* ticker, int periodicity, int last_valid, int size, Quotation* quotes) {
  // 32-bit wrap-around, as the host computes it.
  const auto unchanged = static_cast<int>(static_cast<std::uint32_t>(last_valid) + 1u);
  if (size <= 0 || ticker == nullptr || quotes == nullptr) return unchanged;
  const std::string_view name(ticker, std::strlen(ticker));
  // A line break would smuggle a second request onto the connection.
  if (!is_valid_utf8(name) || name.find_first_of("\r\n") != std::string_view::npos) return unchanged;

  const auto rows = request_bars(name, size);
  // No reply and a reply without usable rows are treated alike: the count stays the same.
  if (!rows || rows->empty()) return unchanged;
  const auto fresh = rows_to_quotations(*rows, periodicity);
  return merge_quotations(std::span<Quotation>(quotes, static_cast<std::size_t>(size)), unchanged, fresh);
}

}  // namespace tarvine::plugin
