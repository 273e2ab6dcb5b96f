#pragma once
// The instrument search of the Scrip Master Explorer and the quick-add box:
// an index of pre-normalised entries built once per master, and ranked queries
// against it that scan only upper-case texts prepared at build time.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ist.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// One master row as the search sees it. The texts are upper case and trimmed;
// they point into the index that owns them and live as long as it does.
struct SymbolSearchEntry {
  std::string_view symbol;
  std::string_view underlying;
  std::string_view broker_core;
  std::string_view broker_symbol;
  std::string_view name;
  std::string_view exchange;
  std::string_view exchange_label;
  std::string_view instrument_type;
  std::string_view haystack;
  std::size_t row_index = 0;
  std::optional<std::string_view> side;  // "CE" or "PE", option rows only
  std::optional<ist::CivilDate> expiry_date;
};

struct SearchRank;

// The entries of one master, in master order, with the per-row data that makes
// a query cheap (filter bits, day numbers, de-duplication keys). Move-only:
// the entries' texts point into its own storage.
class SymbolSearchIndex {
 public:
  SymbolSearchIndex() = default;
  SymbolSearchIndex(SymbolSearchIndex&&) noexcept = default;
  SymbolSearchIndex& operator=(SymbolSearchIndex&&) noexcept = default;
  SymbolSearchIndex(const SymbolSearchIndex&) = delete;
  SymbolSearchIndex& operator=(const SymbolSearchIndex&) = delete;

  const std::vector<SymbolSearchEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const SymbolSearchEntry& operator[](std::size_t i) const { return entries_[i]; }

  // What a query reads of every row, kept together so a keystroke streams
  // through little memory: the haystack and the lengths of its first five
  // fields (symbol, underlying, broker symbol, broker core, name).
  struct Hot {
    std::size_t hay_offset;   // the haystack inside the storage
    std::uint32_t hay_length;
    std::uint32_t field_length[5];
    std::int32_t expiry_day;  // days since 1970-01-01; kNoExpiry when undated
    std::uint32_t pair;       // id of (symbol, exchange)
    std::uint32_t exchange;   // id into exchanges
    std::uint8_t segments;    // bits of the segment filters the row passes
    std::uint8_t exchange_class;
    std::uint8_t side;        // 0 none, 1 CE, 2 PE
    std::uint8_t type;        // see instrument_search.cpp
  };
  static constexpr std::int32_t kNoExpiry = std::numeric_limits<std::int32_t>::min();

 private:
  friend SymbolSearchIndex build_symbol_search_index(const std::vector<InstrumentRecord>&);
  friend std::optional<SearchRank> rank_search_entry(const SymbolSearchIndex&, std::string_view,
                                                     std::size_t, const ist::CivilDate&);
  friend std::vector<std::size_t> search_instruments(const SymbolSearchIndex&, std::string_view,
                                                     std::string_view, std::string_view,
                                                     const ist::CivilDate&, std::size_t);

  std::vector<char> text_;  // every entry's texts, padded at the end for wide reads
  std::vector<SymbolSearchEntry> entries_;
  std::vector<Hot> hot_;
  std::vector<std::string> exchanges_;  // distinct `exchange` texts, by id
  std::uint32_t pair_count_ = 0;
};

SymbolSearchIndex build_symbol_search_index(const std::vector<InstrumentRecord>& master);

// Entries without an expiry, or expiring today or later.
std::size_t count_active_instruments(const SymbolSearchIndex& index, const ist::CivilDate& today);

// Row positions of the best matches, best first, at most `limit` of them.
std::vector<std::size_t> search_instruments(const SymbolSearchIndex& index, std::string_view query,
                                            std::string_view exchange_filter,
                                            std::string_view segment_filter,
                                            const ist::CivilDate& today, std::size_t limit);

// How a query ranks one entry, when it matches (filters aside): the ranking key
// (score x 100), days to expiry, kind class and exchange class, compared in
// this order. The search ranks every entry this way.
struct SearchRank {
  std::int64_t key = 0;
  std::int64_t days = 0;
  int kind_class = 0;
  int exchange_class = 0;
  bool operator==(const SearchRank&) const = default;
};
std::optional<SearchRank> rank_search_entry(const SymbolSearchIndex& index, std::string_view query,
                                            std::size_t entry, const ist::CivilDate& today);

// The filters must already be trimmed and upper case.
bool search_filter_matches(const ist::CivilDate& today, std::string_view exchange_filter,
                           std::string_view segment_filter, const SymbolSearchEntry& entry);

// The order of an empty query: INDEX, EQ, FUT, others; undated first, then by
// expiry; shorter symbols first, then bytewise.
bool instrument_sort_order(const SymbolSearchEntry& a, const SymbolSearchEntry& b);

// "PUT" -> "PE", "CALL" -> "CE", "NIFTY50" -> "NIFTY"; other words unchanged.
std::string normalize_query_token(std::string_view token);

// 'NFO • NSE_FO' and the like; other exchanges as given, trimmed and upper case.
std::string exchange_display_label(std::string_view exchange);

// One of "INDEX", "FUT", "EQ", "OPT", "CE", "PE".
std::string_view instrument_kind_label(const InstrumentRecord& record);

}  // namespace tarvine
