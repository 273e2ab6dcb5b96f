#include "core/brokers/mstock/instrument.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/base/text.h"

namespace tarvine {
namespace {

// Decodes one UTF-8 code point at `i`; nullopt (and no advance) for a byte
// that does not start a well-formed sequence.
std::optional<char32_t> decode_at(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += len;
  return cp;
}

void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
    const auto cp = decode_at(text, i);
    if (!cp) {
      out += text[i++];
      continue;
    }
    if (const auto special = special_upper(*cp)) {
      out += *special;
    } else {
      encode(simple_upper(*cp), out);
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
