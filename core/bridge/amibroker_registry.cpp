/*
 * Reads string values from the registry by running reg.exe and picking the value out of its
 * printed text. reg_query_value builds the command and hands the output to parse_reg_query_output,
 * which first repairs the encoding and then scans line by line. A missing key, a failed run and an
 * empty value all come back as no value, so callers need only one check.
 */
#include "core/bridge/amibroker_registry.h"

#include <vector>

#include "core/base/text.h"
#include "core/platform/process_runner.h"

namespace tarvine {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `s`, 0 when invalid.
std::size_t valid_sequence_length(std::string_view s) {
  // Bytes are compared as unsigned, since a plain char may be negative from 0x80 up. The caller
  // must pass non-empty text, because b(0) is read at once.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  // These bounds apply to the second byte only. Narrowing them rejects overlong forms after E0 and
  // F0, and values above U+10FFFF after F4; later bytes use the full 80 to BF range.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < 2 || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (i >= s.size() || b(i) < 0x80 || b(i) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string utf8_replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = valid_sequence_length(bytes);
    if (n == 0) {
      out += kReplacement;
      // Skipping one byte lets decoding resume at the next valid start: E2 82 41 gives two
      // replacement characters and then "A". Both branches consume input, so the loop ends.
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return out;
}

std::optional<std::string> parse_reg_query_output(std::string_view output) {
  const std::string text = utf8_replace_invalid(output);
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "REG_SZ" does not occur inside "REG_EXPAND_SZ", so an expandable value falls through to the
    // second search. A line such as "InstallDir REG_SZ C:\AmiBroker" yields "C:\AmiBroker".
    std::string_view type = "REG_SZ";
    auto at = line.find(type);
    if (at == std::string_view::npos) {
      type = "REG_EXPAND_SZ";
      at = line.find(type);
    }
    if (at == std::string_view::npos) continue;
    const std::string value = trim(line.substr(at + type.size()));
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

std::optional<std::string> reg_query_value(const AmiBrokerHost& host, const std::string& key,
                                           const std::optional<std::string>& value_name) {
  if (!host.system_folder) return std::nullopt;
  std::vector<std::string> args = {"query", key};
  if (value_name) {
    args.push_back("/v");
    args.push_back(*value_name);
  } else {
    args.push_back("/ve");
  }
  auto run = run_process(*host.system_folder / "reg.exe", args);
  // reg.exe exits with a non-zero code when the key or value does not exist, so that case ends
  // here.
  if (!run || run->exit_code != 0) return std::nullopt;
  return parse_reg_query_output(run->standard_output);
}

}  // namespace tarvine
