/*
 * Builds a text index over an instrument master and answers typed queries from it.
 * build_symbol_search_index lays each row's searchable texts end to end in one buffer and
 * condenses what filtering and scoring need into a parallel Hot record. A query becomes a
 * QueryPlan first; then each row goes through the filters, the token test and score_entry, and the
 * best row per symbol and exchange is kept and sorted. The builder writes the texts in the order
 * in which score_entry reads them back, so the two must change together. Results are row numbers
 * of the master.
 */
#include "core/symbols/instrument_search.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/symbols/normalize.h"
#include "core/symbols/ticker_naming.h"
#include "core/symbols/words.h"

namespace tarvine {
namespace {

using namespace std::string_view_literals;

constexpr std::array kMonths = {"JAN"sv, "FEB"sv, "MAR"sv, "APR"sv, "MAY"sv, "JUN"sv,
                                "JUL"sv, "AUG"sv, "SEP"sv, "OCT"sv, "NOV"sv, "DEC"sv};

// Segment filter bits.
constexpr std::uint8_t kSegIndex = 1, kSegEquity = 2, kSegFutures = 4, kSegOptions = 8;
// Kind bits of Hot::type.
constexpr std::uint8_t kTypeFut = 1;       // exactly "FUT"
constexpr std::uint8_t kTypeIndexEq = 2;   // exactly "INDEX" or "EQ"
// The class sits in the top bits, so a plain right shift gets it back without a mask. "FUT" packs
// to 1 | 2 << 2 = 9, "EQ" to 2 | 1 << 2 = 6, and 9 >> 2 = 2.
constexpr int kTypeClassShift = 2;         // bits 2-3: the class of instrument_sort_order
constexpr std::uint8_t kSideCe = 1, kSidePe = 2;

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Must stay at 15 or more, the furthest padded_contains reads past a haystack.
constexpr std::size_t kReadPadding = 32;

// Whether `needle` occurs in the n bytes at `hay`. Every keystroke runs this
// over every row, so it compares 16 positions at a time on their first and
// last needle bytes; it may read up to 15 bytes past the haystack, which the
// index storage pads for.
bool padded_contains(const char* hay, std::size_t n, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m == 0) return true;
  if (m > n) return false;
  // Number of positions where the needle still fits. The early return for m > n keeps this
  // unsigned subtraction from wrapping.
  const std::size_t starts = n - m + 1;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i last = _mm_set1_epi8(needle[m - 1]);
  // Bit j of the mask says that position i + j has the right first and last byte. The second load
  // is shifted by m - 1, so at the last start, n - m, it ends 15 bytes past the haystack.
  for (std::size_t i = 0; i < starts; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
    unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first),
                                                             _mm_cmpeq_epi8(b, last))));
    // Drops hits at positions where the needle would run past n, into the next text. With n = 20
    // and m = 4 there are 17 starts, so the second block keeps just its lowest bit.
    if (starts - i < 16) mask &= (1u << (starts - i)) - 1;
    while (mask != 0) {
      const std::size_t at = i + std::size_t(__builtin_ctz(mask));
      // The first and last bytes already matched, so the loop compares the inner ones. Needles of
      // one or two bytes have none and succeed at once.
      std::size_t k = 1;
      while (k + 1 < m && hay[at + k] == needle[k]) ++k;
      if (k + 1 >= m) return true;
      // Clears the lowest set bit to go on to the next possible position.
      mask &= mask - 1;
    }
  }
  return false;
#else
  (void)starts;
  return std::string_view(hay, n).find(needle) != std::string_view::npos;
#endif
}

// A row may carry several bits: type "INDEX" on an exchange ending in "_EQ" is both index and
// equity. Futures go by prefix here, whereas kTypeFut needs exactly "FUT".
std::uint8_t segment_bits(std::string_view type, std::string_view exchange) {
  std::uint8_t bits = 0;
  if (type == "INDEX" || exchange.ends_with("INDEX") || exchange == "IDX_I") bits |= kSegIndex;
  if (type == "EQUITY" || type == "EQ" || (exchange.size() >= 3 && exchange.ends_with("_EQ")))
    bits |= kSegEquity;
  if (type.starts_with("FUT")) bits |= kSegFutures;
  if (type == "OPT" || type == "CE" || type == "PE" || type == "OPTIDX" || type == "OPTSTK")
    bits |= kSegOptions;
  return bits;
}

// Zero means no segment restriction. "ALL", an empty filter and an unknown word therefore let
// every segment through.
std::uint8_t segment_filter_bit(std::string_view filter) {
  if (filter == "INDEX") return kSegIndex;
  if (filter == "EQUITY") return kSegEquity;
  if (filter == "FUTURES") return kSegFutures;
  if (filter == "OPTIONS") return kSegOptions;
  return 0;
}

// Lower is preferred. It decides between matches whose key, days and kind class are equal.
std::uint8_t exchange_class_of(std::string_view exchange) {
  if (exchange == "NSE" || exchange == "NFO" || exchange == "IDX_I" || exchange == "NSE_INDEX")
    return 0;
  if (exchange == "BSE" || exchange == "BFO" || exchange == "BSE_INDEX") return 1;
  if (exchange.starts_with("MCX")) return 2;
  return 3;
}

// Must stay within 0 to 3, since Hot::type has two bits for it.
int type_class(std::string_view type) {
  if (type == "INDEX") return 0;
  if (type == "EQ") return 1;
  if (type == "FUT") return 2;
  return 3;
}

// "NSE:ABC" gives "ABC" and "NSE:" gives an empty view. The result points into the argument, which
// has to outlive it.
std::string_view after_last_colon(std::string_view s) {
  const auto c = s.rfind(':');
  return c == std::string_view::npos ? s : s.substr(c + 1);
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};

// Offsets of one entry's texts inside the index storage, until it stops growing.
struct Layout {
  std::size_t hay = 0, hay_len = 0;
  std::size_t symbol = 0, underlying = 0, broker_symbol = 0, broker_core = 0, name = 0,
              exchange = 0, label = 0, token = 0;
  std::size_t type = 0, type_len = 0;
};

// One scored match, kept small: a broad query keeps one per row. Scores are
// small whole numbers and days fit easily, so 32 bits each suffice.
struct Candidate {
  // Ranking key, the score times 100: higher is better. For days, kind_class and exchange_class
  // lower is better.
  std::int32_t key;
  std::int32_t days;
  std::uint32_t entry;
  std::uint8_t kind_class;
  std::uint8_t exchange_class;
};

}  // namespace

// Compares whole tokens in upper case, so the caller upper-cases first, as plan_query does.
std::string normalize_query_token(std::string_view token) {
  if (token == "PUT") return "PE";
  if (token == "CALL") return "CE";
  if (token == "NIFTY50") return "NIFTY";
  return std::string(token);
}

// The label holds two spellings of an exchange and becomes part of the haystack, so a row stored
// under "NFO" is also found by typing "NSE_FO". An unlisted exchange is its own label, trimmed and
// upper-cased.
std::string exchange_display_label(std::string_view exchange) {
  std::string u = ascii_upper(trim_view(exchange));
  if (u == "NFO" || u == "NSE_FO") return "NFO \u2022 NSE_FO";
  if (u == "NSE" || u == "NSE_EQ") return "NSE \u2022 NSE_EQ";
  if (u == "BSE" || u == "BSE_EQ") return "BSE \u2022 BSE_EQ";
  if (u == "BFO" || u == "BSE_FO") return "BFO \u2022 BSE_FO";
  if (u == "MCX" || u == "MCX_FO") return "MCX \u2022 MCX_FO";
  if (u == "CDS" || u == "NCD_FO" || u == "CDE_FO") return "CDS \u2022 NCD_FO";
  if (u == "BCD" || u == "BCD_FO") return "BCD \u2022 BCD_FO";
  return u;
}

std::string_view instrument_kind_label(const InstrumentRecord& record) {
  const std::string type = ascii_upper(trim_view(record.instrument_type));
  const std::string_view t = type;
  if (t.starts_with("FUT")) return "FUT";
  if (t == "INDEX") return "INDEX";
  if (t == "CE" || t == "PE" || t.starts_with("OPT")) {
    // option_side has the first say; the symbol's ending is a fallback, and "OPT" remains when
    // neither names a side.
    if (auto side = option_side(record)) return *side;
    const std::string symbol = ascii_upper(trim_view(record.amibroker_symbol));
    if (std::string_view(symbol).ends_with("CE")) return "CE";
    if (std::string_view(symbol).ends_with("PE")) return "PE";
    return "OPT";
  }
  return "EQ";
}

// Works in three passes. The first appends every text to a growing string and notes offsets,
// because pointers would break when the string moves. The second copies the string to its final
// place and turns offsets into views. The third numbers the distinct pairs of symbol and exchange.
SymbolSearchIndex build_symbol_search_index(const std::vector<InstrumentRecord>& master) {
  SymbolSearchIndex index;
  const std::size_t n = master.size();
  std::vector<Layout> layout(n);
  index.entries_.resize(n);
  index.hot_.resize(n);

  std::string text;
  // An estimate of 128 bytes a row; longer texts merely make the string grow.
  text.reserve(n * 128 + kReadPadding);
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> exchange_ids;

  // Appends `part` upper-cased and a blank; returns where it starts.
  auto put_upper = [&](std::string_view part) {
    const std::size_t at = text.size();
    text.append(part);
    for (std::size_t k = at; k < text.size(); ++k) {
      if (text[k] >= 'a' && text[k] <= 'z') text[k] = char(text[k] - 'a' + 'A');
    }
    // The blank keeps a token that has no blank itself from matching across the border of two
    // fields.
    text += ' ';
    return at;
  };
  // Stores the text unchanged, for parts that need no upper-casing at this point.
  auto put = [&](std::string_view part) {
    const std::size_t at = text.size();
    text.append(part);
    text += ' ';
    return at;
  };
  // Right only until the next append, which changes the end it measures from and may move the
  // storage.
  auto last = [&](std::size_t from) {  // the text just put, without its blank
    return std::string_view(text).substr(from, text.size() - 1 - from);
  };

  for (std::size_t i = 0; i < n; ++i) {
    const InstrumentRecord& r = master[i];
    Layout& at = layout[i];
    SymbolSearchEntry& e = index.entries_[i];
    SymbolSearchIndex::Hot& hot = index.hot_[i];

    // The order of the following calls is a contract. score_entry walks the first five texts by
    // their lengths, and the second pass ends each text where the next one begins. A new text
    // belongs after the token, or both readers have to change.
    at.hay = text.size();
    at.symbol = put_upper(trim_view(r.amibroker_symbol));
    hot.field_length[0] = std::uint32_t(last(at.symbol).size());
    at.underlying = put(underlying_symbol(r));
    hot.field_length[1] = std::uint32_t(last(at.underlying).size());
    at.broker_symbol = put_upper(trim_view(r.broker_symbol));
    {
      // Cuts the broker's symbol down to its bare part: "NSE:ABC-EQ" loses everything up to the
      // last colon and from the first hyphen on, leaving "ABC". Without a hyphen, find returns
      // npos and substr keeps the whole.
      std::string_view core = after_last_colon(last(at.broker_symbol));
      core = core.substr(0, core.find('-'));
      const std::string copy(core);  // `core` points into `text`
      at.broker_core = put(copy);
      hot.field_length[3] = std::uint32_t(copy.size());
    }
    // The core has been appended by now, so last() no longer fits and the length comes from the
    // offsets. For "NSE:ABC-EQ" at 0 the core starts at 11, and 11 - 0 - 1 = 10.
    hot.field_length[2] = std::uint32_t(at.broker_core - at.broker_symbol - 1);
    at.name = put_upper(trim_view(r.name));
    hot.field_length[4] = std::uint32_t(last(at.name).size());
    at.exchange = put_upper(trim_view(r.exchange));
    // A copy, because the appends that follow may move `text` while the exchange is still needed
    // for its id and class.
    const std::string exchange(last(at.exchange));
    at.label = put(exchange_display_label(exchange));
    at.token = put_upper(trim_view(r.broker_token));
    put(r.strike ? format_strike(*r.strike) : std::string());

    e.row_index = i;
    // A row that ends up without a date counts as not expiring: the filters let it pass and
    // scoring treats it like a cash instrument.
    if (r.expiry) e.expiry_date = parse_expiry_date(*r.expiry);
    if (e.expiry_date) {
      const ist::CivilDate& d = *e.expiry_date;
      // A month outside 1 to 12 gives an empty name instead of an index outside kMonths.
      const std::string_view mon = d.month >= 1 && d.month <= 12 ? kMonths[d.month - 1] : ""sv;
      // The compact form lets "05MAR26" find 5 March 2026, and format_date's form follows it.
      // Adding 100 before the second remainder keeps the two digits non-negative for negative
      // years.
      text += fmt::format("{:02}{}{:02} ", d.day, mon, ((d.year % 100) + 100) % 100);
      text += ist::format_date(d);
    } else {
      text += ' ';
    }
    // Measured before the type is appended, which keeps the instrument type out of the searched
    // text. The token "FUT" thus matches through the symbol or another text, not through the type.
    at.hay_len = text.size() - at.hay;
    at.type = put_upper(trim_view(r.instrument_type));
    at.type_len = text.size() - 1 - at.type;
    // This view and `symbol` below stay valid because nothing more is appended to `text` in this
    // round.
    const std::string_view type = last(at.type);

    const std::string_view symbol = std::string_view(text).substr(at.symbol, hot.field_length[0]);
    if (type == "CE" || type == "PE" || type == "OPT") {
      e.side = option_side(r);
      if (!e.side && symbol.size() >= 2) {
        if (symbol.ends_with("CE")) e.side = "CE"sv;
        else if (symbol.ends_with("PE")) e.side = "PE"sv;
      }
    }

    // Ids are dense and follow first appearance, so an id doubles as the position in exchanges_
    // and in the per-exchange tables of a QueryPlan.
    auto ex = exchange_ids.find(exchange);
    if (ex == exchange_ids.end()) {
      ex = exchange_ids.emplace(exchange, std::uint32_t(index.exchanges_.size())).first;
      index.exchanges_.push_back(exchange);
    }

    hot.expiry_day = e.expiry_date ? std::int32_t(ist::days_from_civil(*e.expiry_date))
                                   : SymbolSearchIndex::kNoExpiry;
    hot.hay_offset = at.hay;
    hot.hay_length = std::uint32_t(at.hay_len);
    hot.exchange = ex->second;
    hot.segments = segment_bits(type, exchange);
    hot.exchange_class = exchange_class_of(exchange);
    hot.side = !e.side ? 0 : *e.side == "CE" ? kSideCe : kSidePe;
    hot.type = std::uint8_t((type == "FUT" ? kTypeFut : 0) |
                            (type == "INDEX" || type == "EQ" ? kTypeIndexEq : 0) |
                            (type_class(type) << kTypeClassShift));
  }

  // The storage is complete, with room for the searcher's 16-byte reads past
  // its end: point every entry's texts into it.
  text.append(kReadPadding, '\0');
  // Views are taken from this copy, so text_ must not grow or be reassigned afterwards.
  index.text_.assign(text.begin(), text.end());
  // Swapping with an empty string releases the working buffer now; clear() would keep its
  // capacity.
  std::string().swap(text);
  const char* base = index.text_.data();
  for (std::size_t i = 0; i < n; ++i) {
    const Layout& at = layout[i];
    SymbolSearchEntry& e = index.entries_[i];
    // `to` is where the next text starts. With starts 0 and 4 the view has 3 characters, and the
    // blank at 3 is left out.
    auto view = [&](std::size_t from, std::size_t to) {
      return std::string_view(base + from, to - from - 1);  // without the blank
    };
    e.symbol = view(at.symbol, at.underlying);
    e.underlying = view(at.underlying, at.broker_symbol);
    e.broker_symbol = view(at.broker_symbol, at.broker_core);
    e.broker_core = view(at.broker_core, at.name);
    e.name = view(at.name, at.exchange);
    e.exchange = view(at.exchange, at.label);
    e.exchange_label = view(at.label, at.token);
    e.haystack = std::string_view(base + at.hay, at.hay_len);
    e.instrument_type = std::string_view(base + at.type, at.type_len);
  }

  // Ids of (symbol, exchange) for the de-duplication, from an open-addressing
  // table over the finished texts.
  std::size_t slots = 16;
  while (slots < 2 * n) slots <<= 1;
  // Slots are a power of two, at least 16 and at least 2n: 100 rows get 256. At most half are ever
  // filled, so each probe meets a free slot and the loop below ends.
  std::vector<std::uint32_t> table(slots, 0);  // entry + 1 of the first of each pair
  std::uint32_t pairs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const SymbolSearchEntry& e = index.entries_[i];
    const std::uint32_t ex = index.hot_[i].exchange;
    // Masking with slots - 1 acts as a remainder because slots is a power of two. The exchange id
    // is mixed in so that one symbol on two exchanges tends to start at different slots.
    std::size_t h = (std::hash<std::string_view>{}(e.symbol) ^ (std::size_t(ex) * 0x9E3779B97F4A7C15ull)) &
                    (slots - 1);
    for (;; h = (h + 1) & (slots - 1)) {
      const std::uint32_t slot = table[h];
      if (slot == 0) {
        table[h] = std::uint32_t(i + 1);
        // Pair ids run from 0 without gaps, so search_instruments can use them to index a plain
        // vector of pair_count_ elements.
        index.hot_[i].pair = pairs++;
        break;
      }
      const std::size_t j = slot - 1;
      // The cheap id comparison comes first. Equal hashes prove nothing, so the symbol text is
      // compared too.
      if (index.hot_[j].exchange == ex && index.entries_[j].symbol == e.symbol) {
        index.hot_[i].pair = index.hot_[j].pair;
        break;
      }
    }
  }
  index.pair_count_ = pairs;
  return index;
}

// An instrument that expires today still counts, and so does one without an expiry.
std::size_t count_active_instruments(const SymbolSearchIndex& index, const ist::CivilDate& today) {
  std::size_t count = 0;
  for (const SymbolSearchEntry& e : index.entries()) {
    if (!e.expiry_date || *e.expiry_date >= today) ++count;
  }
  return count;
}

// Applies the same tests as the filter in search_instruments, but to one entry. The filters are
// compared as given, so the caller passes them trimmed and in upper case.
bool search_filter_matches(const ist::CivilDate& today, std::string_view exchange_filter,
                           std::string_view segment_filter, const SymbolSearchEntry& entry) {
  if (entry.expiry_date && *entry.expiry_date < today) return false;
  if (!exchange_filter.empty() && exchange_filter != "ALL" && entry.exchange != exchange_filter)
    return false;
  const std::uint8_t bit = segment_filter_bit(segment_filter);
  return bit == 0 || (segment_bits(entry.instrument_type, entry.exchange) & bit) != 0;
}

// Orders by type class, then rows without expiry first, then the nearest expiry, then the shorter
// symbol: "ZZ" comes before "ABC". search_instruments repeats this order on the Hot records for an
// empty query, so a change here has to be made there too.
bool instrument_sort_order(const SymbolSearchEntry& a, const SymbolSearchEntry& b) {
  const int ca = type_class(a.instrument_type), cb = type_class(b.instrument_type);
  if (ca != cb) return ca < cb;
  if (a.expiry_date.has_value() != b.expiry_date.has_value()) return !a.expiry_date.has_value();
  if (a.expiry_date && *a.expiry_date != *b.expiry_date) return *a.expiry_date < *b.expiry_date;
  if (a.symbol.size() != b.symbol.size()) return a.symbol.size() < b.symbol.size();
  return a.symbol < b.symbol;
}

namespace {

enum class Request { none, ce, pe, fut };

// Everything a query needs that does not depend on the entry.
struct QueryPlan {
  // With words split at the blanks, "nse:abc 24000 call" gives q "NSE:ABC 24000 CALL", tokens
  // "NSE:ABC", "24000" and "CE", J "ABC24000CE", F "NSE:ABC" and T "ABC".
  std::string q;
  std::vector<std::string> tokens;
  std::string J;       // the joined tail
  // A copied plan would still point at the tokens of the one it was copied from; a plan may be
  // moved, not copied.
  std::string_view F, T;  // into tokens, whose texts stay put when the plan moves
  bool derivative = false;
  Request request = Request::none;

  struct TokenTest {
    // Empty for a token such as "NSE:", which then tests the exchange alone.
    std::string_view needle;        // must occur in the haystack (may be empty)
    std::vector<char> exchange_ok;  // by exchange id; empty when the token has no ':'
    // By exchange id: the needle occurs in the exchange or its label, which
    // every haystack of that exchange holds, so no scan is needed.
    std::vector<char> in_exchange;
  };
  std::vector<TokenTest> tests;
};

QueryPlan plan_query(std::string_view query, const std::vector<std::string>& exchanges) {
  QueryPlan plan;
  plan.q = ascii_upper(trim_view(query));
  for (const std::string_view w : symbols::split_words(plan.q))
    plan.tokens.push_back(normalize_query_token(w));
  // J, F and T are empty in this case. Callers check tokens.empty() before matching or scoring.
  if (plan.tokens.empty()) return plan;

  std::string joined;
  for (const auto& t : plan.tokens) joined += t;
  plan.J = std::string(after_last_colon(joined));
  // From here on `tokens` must not change: F, T and the needles are views into it.
  plan.F = plan.tokens.front();
  plan.T = after_last_colon(plan.F);
  bool has_ce = false, has_pe = false, has_fut = false;
  for (const auto& t : plan.tokens) {
    if (t == "FUT" || t == "OPT" || t == "CE" || t == "PE") plan.derivative = true;
    // A number of three or more digits is taken as a strike, so "24000" marks a derivative query
    // and "50" does not.
    if (t.size() >= 3 &&
        std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      plan.derivative = true;
    has_ce |= t == "CE";
    has_pe |= t == "PE";
    has_fut |= t == "FUT";
  }
  // When several kinds are named, CE wins over PE and PE over FUT.
  plan.request = has_ce ? Request::ce : has_pe ? Request::pe : has_fut ? Request::fut
                                                                      : Request::none;

  for (const auto& t : plan.tokens) {
    QueryPlan::TokenTest test;
    // Splits at the first colon, unlike T, which starts after the last. "A:B:C" has prefix "A" and
    // needle "B:C", while T is "C".
    const auto c = t.find(':');
    if (c == std::string::npos) {
      test.needle = t;
    } else {
      // The exchange part is decided once per distinct exchange of the master.
      const std::string_view prefix = std::string_view(t).substr(0, c);
      test.needle = std::string_view(t).substr(c + 1);
      // Starts out refusing every exchange. A token that begins with a colon has no prefix to
      // allow one and so matches no row.
      test.exchange_ok.resize(exchanges.size(), 0);
      if (!prefix.empty()) {
        for (std::size_t x = 0; x < exchanges.size(); ++x) {
          const std::string_view ex = exchanges[x];
          // Looking in the label widens the prefix: "NSE:" also admits "NFO", whose label contains
          // "NSE_FO".
          test.exchange_ok[x] = ex.starts_with(prefix) || contains(exchange_display_label(ex), prefix);
        }
      }
    }
    test.in_exchange.resize(exchanges.size(), 0);
    for (std::size_t x = 0; x < exchanges.size(); ++x) {
      test.in_exchange[x] = contains(exchanges[x], test.needle) ||
                            contains(exchange_display_label(exchanges[x]), test.needle);
    }
    plan.tests.push_back(std::move(test));
  }
  // The longest needle first: it rejects the most rows for its cost.
  std::stable_sort(plan.tests.begin(), plan.tests.end(),
                   [](const QueryPlan::TokenTest& a, const QueryPlan::TokenTest& b) {
                     return a.needle.size() > b.needle.size();
                   });
  return plan;
}

// Whether every token matches the entry.
inline bool tokens_match(const QueryPlan& plan, const SymbolSearchIndex::Hot& h,
                         const char* text) {
  for (const QueryPlan::TokenTest& test : plan.tests) {
    // Has to come before the in_exchange shortcut, which speaks for the needle alone and would
    // skip the check of the prefix.
    if (!test.exchange_ok.empty() && !test.exchange_ok[h.exchange]) return false;
    if (test.in_exchange[h.exchange]) continue;
    if (!padded_contains(text + h.hay_offset, h.hay_length, test.needle)) return false;
  }
  return true;
}

// Byte comparisons for the scoring: most fail on the length or first byte.
inline bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || (a[0] == b[0] && std::memcmp(a.data(), b.data(), a.size()) == 0));
}
inline bool begins(std::string_view s, std::string_view p) {
  return s.size() >= p.size() &&
         (p.empty() || (s[0] == p[0] && std::memcmp(s.data(), p.data(), p.size()) == 0));
}

// The ranking of an entry that matched. Its texts are read from the haystack,
// where the first five fields stand in this order, one blank apart.
inline Candidate score_entry(const QueryPlan& plan, const SymbolSearchIndex::Hot& h,
                             const char* text, std::uint32_t entry, std::int64_t today_day) {
  const std::string_view Q = plan.q, J = plan.J, F = plan.F, T = plan.T;
  const char* p = text + h.hay_offset;
  const std::string_view symbol(p, h.field_length[0]);
  // Steps over the text and its blank to the start of the next one.
  p += h.field_length[0] + 1;
  const std::string_view underlying(p, h.field_length[1]);
  p += h.field_length[1] + 1;
  const std::string_view broker_symbol(p, h.field_length[2]);
  p += h.field_length[2] + 1;
  const std::string_view broker_core(p, h.field_length[3]);
  p += h.field_length[3] + 1;
  const std::string_view name(p, h.field_length[4]);

  // For the query "ABC" an index row ABC scores 100 + 25 + 30 = 155. A future with symbol
  // ABC26MARFUT and underlying ABC scores 90 + 25 + 20 = 135, and an option on ABC 90 + 25 - 5 =
  // 110.
  int score;
  if (same(symbol, J) || same(broker_core, J) || same(broker_symbol, Q) || same(name, Q)) {
    score = 100;
  } else if (begins(symbol, J) || begins(broker_core, J) || begins(broker_symbol, Q)) {
    score = 90;
  } else if (begins(symbol, T) || begins(broker_core, T) || begins(broker_symbol, F)) {
    score = 80;
  } else {
    // The tokens were found somewhere, but no symbol starts with the typed text; a strike, a token
    // or a part of the name may have matched.
    score = 40;
  }
  if (same(underlying, T) || same(symbol, T) || same(broker_core, T)) {
    score += 25;
  } else if (begins(name, T) || begins(symbol, T) || begins(broker_core, T)) {
    score += 5;
  } else {
    score -= 10;
  }

  std::int64_t days = 0;
  if (h.expiry_day != SymbolSearchIndex::kNoExpiry) {
    // Expired rows can arrive through rank_search_entry, which does not filter, and count as 0
    // days.
    days = std::max<std::int64_t>(0, h.expiry_day - today_day);
    // Nearer contracts rank higher: 3 days to expiry add 27, 30 days or more add nothing.
    if (plan.derivative) score += int(30 - std::min<std::int64_t>(days, 30));
  } else if (!plan.derivative) {
    score += 30;
  }

  std::uint8_t kind_class = 0;
  switch (plan.request) {
    case Request::ce:
    case Request::pe:
      if (h.side == (plan.request == Request::ce ? kSideCe : kSidePe)) {
        score += 15;
      } else {
        // Rows without a side land here as well. The gap between a fitting and an unfitting row is
        // 30 points.
        score -= 15;
        kind_class = 1;
      }
      break;
    case Request::fut:
      if (h.type & kTypeFut) {
        score += 25;
      } else {
        score -= 25;
        kind_class = 1;
      }
      break;
    case Request::none:
      if (plan.derivative) {
        // A strike without a side, as in "ABC 24000", leaves the score alone and lets the class
        // put calls before puts, then futures, then the rest.
        kind_class = h.side == kSideCe ? 0 : h.side == kSidePe ? 1 : (h.type & kTypeFut) ? 2 : 3;
      } else if (h.type & kTypeIndexEq) {
        kind_class = 0;
      } else if (h.type & kTypeFut) {
        score += 20;
        kind_class = 1;
      } else {
        score -= 5;
        kind_class = h.side == kSideCe ? 2 : 3;
      }
      break;
  }
  // Scores are whole numbers, so score x 100 needs no rounding.
  return Candidate{score * 100, std::int32_t(std::min<std::int64_t>(days, INT32_MAX)), entry,
                   kind_class, h.exchange_class};
}

}  // namespace

// Gives nullopt for an entry out of range, a blank query or a row that does not match. It shares
// plan, match and score with search_instruments, so the rank is the one used there, but neither
// the filters nor the expiry test apply.
std::optional<SearchRank> rank_search_entry(const SymbolSearchIndex& index, std::string_view query,
                                            std::size_t entry, const ist::CivilDate& today) {
  if (entry >= index.size()) return std::nullopt;
  const QueryPlan plan = plan_query(query, index.exchanges_);
  if (plan.tokens.empty()) return std::nullopt;
  if (!tokens_match(plan, index.hot_[entry], index.text_.data())) return std::nullopt;
  const Candidate c = score_entry(plan, index.hot_[entry], index.text_.data(),
                                  std::uint32_t(entry), ist::days_from_civil(today));
  return SearchRank{c.key, c.days, c.kind_class, c.exchange_class};
}

std::vector<std::size_t> search_instruments(const SymbolSearchIndex& index, std::string_view query,
                                            std::string_view exchange_filter,
                                            std::string_view segment_filter,
                                            const ist::CivilDate& today, std::size_t limit) {
  std::vector<std::size_t> out;
  if (limit == 0 || index.empty()) return out;

  // Filters, resolved once: an exchange absent from the master passes nothing.
  const std::string exchange = ascii_upper(trim_view(exchange_filter));
  const std::string segment = ascii_upper(trim_view(segment_filter));
  const bool any_exchange = exchange.empty() || exchange == "ALL";
  std::uint32_t exchange_id = 0;
  if (!any_exchange) {
    // Compares with the stored exchange names, not with their labels.
    const auto it = std::find(index.exchanges_.begin(), index.exchanges_.end(), exchange);
    if (it == index.exchanges_.end()) return out;
    exchange_id = std::uint32_t(it - index.exchanges_.begin());
  }
  const std::uint8_t segment_bit = segment_filter_bit(segment);
  const std::int64_t today_day = ist::days_from_civil(today);
  // Integer tests on the Hot record, run before the costlier text search. An expiry of today still
  // passes.
  auto passes = [&](const SymbolSearchIndex::Hot& h) {
    if (h.expiry_day != SymbolSearchIndex::kNoExpiry && h.expiry_day < today_day) return false;
    if (!any_exchange && h.exchange != exchange_id) return false;
    return segment_bit == 0 || (h.segments & segment_bit) != 0;
  };

  const auto& entries = index.entries_;
  const auto& hot = index.hot_;
  const QueryPlan plan = plan_query(query, index.exchanges_);
  const char* const text = index.text_.data();

  // A blank query lists the rows that pass the filters, without scoring and without merging equal
  // pairs.
  if (plan.tokens.empty()) {
    // instrument_sort_order, read from the per-row data.
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (passes(hot[i])) kept.push_back(std::uint32_t(i));
    }
    const std::size_t n = std::min(limit, kept.size());
    // Sorts just the first n places, which is all the caller gets.
    std::partial_sort(kept.begin(), kept.begin() + std::ptrdiff_t(n), kept.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                        const SymbolSearchIndex::Hot &ha = hot[a], &hb = hot[b];
                        const int ca = ha.type >> kTypeClassShift, cb = hb.type >> kTypeClassShift;
                        if (ca != cb) return ca < cb;
                        // For rows without expiry to come first, as in instrument_sort_order,
                        // kNoExpiry must be smaller than every real day number.
                        if (ha.expiry_day != hb.expiry_day) return ha.expiry_day < hb.expiry_day;
                        if (ha.field_length[0] != hb.field_length[0])
                          return ha.field_length[0] < hb.field_length[0];
                        return entries[a].symbol < entries[b].symbol;
                      });
    // The position serves as the row number because the builder sets row_index to it.
    for (std::size_t i = 0; i < n; ++i) out.push_back(kept[i]);
    return out;
  }

  std::vector<Candidate> candidates;
  // Limits the advance reservation to 65536 candidates; a broader result makes the vector grow.
  candidates.reserve(std::min<std::size_t>(entries.size(), 1 << 16));
  // Position + 1 in `candidates` of the row kept for each (symbol, exchange).
  std::vector<std::uint32_t> kept(index.pair_count_, 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SymbolSearchIndex::Hot& h = hot[i];
    if (!passes(h)) continue;
    if (!tokens_match(plan, h, text)) continue;
    const Candidate c = score_entry(plan, h, text, std::uint32_t(i), today_day);
    std::uint32_t& slot = kept[h.pair];
    // Zero means that no row of this pair has been kept yet, which is why positions are stored
    // plus one.
    if (slot == 0) {
      candidates.push_back(c);
      slot = std::uint32_t(candidates.size());
      continue;
    }
    Candidate& old = candidates[slot - 1];
    // The same criteria as in the final sort, without the symbol, which is equal within a pair. On
    // a full tie the earlier row stays.
    const bool better = c.key != old.key               ? c.key > old.key
                        : c.days != old.days             ? c.days < old.days
                        : c.kind_class != old.kind_class ? c.kind_class < old.kind_class
                                                         : c.exchange_class < old.exchange_class;
    // Overwrites in place, so the position in `kept` stays right. The sort below moves candidates,
    // so merging has to be finished before it.
    if (better) old = c;
  }

  const std::size_t n = std::min(limit, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(n), candidates.end(),
                    [&](const Candidate& a, const Candidate& b) {
                      if (a.key != b.key) return a.key > b.key;
                      if (a.days != b.days) return a.days < b.days;
                      if (a.kind_class != b.kind_class) return a.kind_class < b.kind_class;
                      if (a.exchange_class != b.exchange_class)
                        return a.exchange_class < b.exchange_class;
                      // Rows that tie here too, such as one symbol on two exchanges of the same
                      // class, come in no defined order, since partial_sort is not stable.
                      return entries[a.entry].symbol < entries[b.entry].symbol;
                    });
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(entries[candidates[i].entry].row_index);
  return out;
}

}  // namespace tarvine
