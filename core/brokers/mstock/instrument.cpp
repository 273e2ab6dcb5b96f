#include "core/brokers/mstock/instrument.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/base/text.h"

namespace tarvine {
namespace {

// Upper-case forms longer than one letter (SpecialCasing), which the
// one-to-one table of the C library cannot give.
std::optional<std::string_view> special_upper(char32_t cp) {
  switch (cp) {
    case 0x00DF: return "SS";
    case 0xFB00: return "FF";
    case 0xFB01: return "FI";
    case 0xFB02: return "FL";
    case 0xFB03: return "FFI";
    case 0xFB04: return "FFL";
    case 0xFB05:
    case 0xFB06: return "ST";
  }
  return std::nullopt;
}

// Only letters whose Unicode upper case is ASCII can ever match the alias
// tables, so those are the ones mapped, the same on every system: the C
// library's tables depend on the locales a machine has (Windows has no
// "C.UTF-8" and left the dotless i alone).
char32_t simple_upper(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - ('a' - 'A');
  if (cp == 0x0131) return 'I';  // dotless i
  if (cp == 0x017F) return 'S';  // long s
  return cp;
}

struct Alias {
  std::string_view from;
  std::string_view code;
};

constexpr std::array<Alias, 10> kExchangeAliases = {{
    {"NSE", "NSE"}, {"NSE_EQ", "NSE"}, {"IDX_I", "NSE"},
    {"NFO", "NFO"}, {"NSE_FO", "NFO"}, {"NSE_FNO", "NFO"},
    {"BSE", "BSE"}, {"BSE_EQ", "BSE"},
    {"MCX", "MCX"}, {"MCX_COMM", "MCX"},
}};

bool any_of(std::string_view value, std::initializer_list<std::string_view> names) {
  for (const auto name : names) {
    if (value == name) return true;
  }
  return false;
}

}  // namespace

std::string unicode_upper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto cp = decode_utf8(text, i);
    if (!cp) {
      out += text[i++];
      continue;
    }
    if (const auto special = special_upper(*cp)) {
      out += *special;
    } else {
      append_utf8(out, simple_upper(*cp));
    }
  }
  return out;
}

std::string mstock_exchange_code(std::string_view exchange) {
  for (const auto& alias : kExchangeAliases) {
    if (exchange == alias.from) return std::string(alias.code);
  }
  return std::string(exchange);
}

MstockInstrument resolve_mstock_instrument(std::string_view broker_token,
                                           std::string_view host_ticker) {
  const std::string_view token = trim_view(broker_token);
  const std::string t = unicode_upper(token);
  const std::string s = unicode_upper(trim_view(host_ticker));
  if (any_of(t, {"NIFTY", "NIFTY-I", "IDX_I:13", "NSE_INDEX|NIFTY 50"}) || s == "NIFTY-I") {
    return {"NSE", "26000"};
  }
  if (any_of(t, {"IDX_I:25", "BANKNIFTY", "BANKNIFTY-I", "NSE_INDEX|NIFTY BANK"}) ||
      s == "BANKNIFTY-I") {
    return {"NSE", "26009"};
  }
  if (const auto colon = token.find(':'); colon != std::string_view::npos) {
    std::string_view second = token.substr(colon + 1);
    second = second.substr(0, second.find(':'));
    return {mstock_exchange_code(unicode_upper(trim_view(token.substr(0, colon)))),
            std::string(trim_view(second))};
  }
  return {"NSE", std::string(token)};
}

}  // namespace tarvine
