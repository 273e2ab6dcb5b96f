/*
 * Decides what the instrument explorer shows, from search results to row texts and the choice in
 * the action cell, without drawing anything. Query, filters and instrument generation are combined
 * into a key, and a search runs only when that key differs from the one stored in the application
 * with the last results. The row functions then turn a record into labels and compare it with the
 * watchlist to choose which action to offer. Apart from the refresh and the filter reset, the
 * functions change nothing they are given.
 */
#include "feeder/tabs/explorer_logic.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/symbols/instrument_search.h"
#include "core/symbols/ticker_naming.h"
#include "feeder/theme/color.h"

namespace tarvine {

// The query is trimmed here, so typing a space before or after it does not cause a new search.
ExplorerSearchKey explorer_current_key(std::string_view query, std::string_view segment_filter,
                                       std::uint64_t generation, std::string_view type_filter) {
  return ExplorerSearchKey{trim(query), std::string(segment_filter), generation,
                           std::string(type_filter)};
}

bool same_explorer_key(const ExplorerSearchKey& a, const ExplorerSearchKey& b) {
  return a.query == b.query && a.segment == b.segment && a.generation == b.generation &&
         a.type == b.type;
}

bool refresh_explorer_results(FeederApp& app, const ist::CivilDate& today) {
  ExplorerSearchKey key = explorer_current_key(app.explorer_query, app.explorer_segment_filter,
                                               app.instruments_generation,
                                               app.explorer_type_filter);
  // The generation is part of the key, so a change of that number repeats the search even when the
  // text and filters stay the same.
  if (same_explorer_key(key, app.explorer_search_key)) return false;
  app.explorer_results = search_instruments(app.search_index, key.query, key.segment, key.type,
                                            today, kExplorerResultLimit);
  // Moved only after the search, which still reads the key's strings.
  app.explorer_search_key = std::move(key);
  return true;
}

// Falls back to all segments when the chosen one is not in the list, and returns true only if it
// changed the filter. Otherwise the filter could keep pointing at a segment the user can no longer
// see or pick.
bool settle_segment_filter(std::string& filter, const std::vector<std::string>& segments) {
  if (filter == kAllFilter) return false;
  if (std::find(segments.begin(), segments.end(), filter) != segments.end()) return false;
  filter = std::string(kAllFilter);
  return true;
}

bool explorer_clear_enabled(std::string_view query, std::string_view segment_filter,
                            std::string_view type_filter) {
  // A query of blanks alone counts as empty, in line with the trimming in the search key.
  return !trim_view(query).empty() || segment_filter != kAllFilter || type_filter != kAllFilter;
}

ChipColors type_chip_colors(bool selected, const ThemePalette& p) {
  if (selected) {
    return {p.accent, scale(p.accent, p.dark ? 0.22f : 0.14f), {1.5f, p.accent}};
  }
  return {p.text, p.control, {1.0f, p.border}};
}

std::vector<SegmentItem> explorer_segment_items(const std::vector<std::string>& segments) {
  std::vector<SegmentItem> items;
  items.reserve(segments.size() + 1);
  // The shown text and the filter value differ only for this entry; for the others both are the
  // segment name.
  items.push_back({"All Segments", std::string(kAllFilter)});
  for (const std::string& segment : segments) items.push_back({segment, segment});
  return items;
}

std::string segment_combo_preview(std::string_view filter) {
  return filter == kAllFilter ? std::string("All Segments") : std::string(filter);
}

bool add_feedback_visible(const std::optional<TimedText>& feedback, SteadyTime now) {
  // Strictly under 4 seconds, and false when there is no feedback.
  return feedback && now - feedback->at < std::chrono::seconds(4);
}

bool ticker_in_watchlist(const std::vector<WatchlistSymbol>& watchlist, std::string_view ticker) {
  return std::any_of(watchlist.begin(), watchlist.end(), [&](const WatchlistSymbol& row) {
    return iequals_ascii(row.amibroker_symbol, ticker);
  });
}

bool instrument_in_watchlist(const std::vector<WatchlistSymbol>& watchlist,
                             const InstrumentRecord& record) {
  // An empty token must not be compared, since it would match every watchlist row that has no
  // token either. The ticker comparison still applies in that case.
  const bool by_token = !record.broker_token.empty();
  return std::any_of(watchlist.begin(), watchlist.end(), [&](const WatchlistSymbol& row) {
    return (by_token && iequals_ascii(row.broker_token, record.broker_token)) ||
           iequals_ascii(row.amibroker_symbol, record.amibroker_symbol);
  });
}

std::string explorer_name_text(std::string_view underlying, std::string_view name) {
  // Avoids showing the same word twice: an underlying equal to the name gives the name alone,
  // while "NIFTY" with "NIFTY 24500 CE" gives both, joined by a middle dot.
  if (underlying.empty() || underlying == name) return std::string(name);
  return fmt::format("{} \xC2\xB7 {}", underlying, name);
}

ExplorerRowTexts explorer_row_texts(const InstrumentRecord& record) {
  ExplorerRowTexts texts;
  texts.underlying = underlying_symbol(record);
  texts.name_text = explorer_name_text(texts.underlying, record.name);
  texts.segment_label = exchange_display_label(record.exchange);
  texts.type_label = std::string(instrument_kind_label(record));
  return texts;
}

// Matches the exact label text, so any other label gets the normal text colour.
Color32 type_label_color(std::string_view label, const ThemePalette& p) {
  if (label == "FUT") return p.warning_text;
  if (label == "CE") return p.success_text;
  if (label == "PE") return p.danger_text;
  return p.text;
}

ActionCellChoice explorer_action_choice(const std::vector<WatchlistSymbol>& watchlist,
                                        const InstrumentRecord& record,
                                        std::string_view underlying) {
  ActionCellChoice choice;
  // A record already listed ends the choice here, so no continuous symbol is offered for it.
  if (instrument_in_watchlist(watchlist, record)) {
    choice.in_watchlist = true;
    return choice;
  }
  // Exactly "FUT", as the master normalisation writes every future. Without
  // an underlying the ticker would be a bare "-I".
  if (record.instrument_type == "FUT" && !underlying.empty()) {
    std::string symbol = continuous_symbol(underlying);
    // The continuous symbol is a separate ticker and may be listed even though this contract is
    // not; it is then left empty.
    if (!ticker_in_watchlist(watchlist, symbol)) choice.continuous = std::move(symbol);
  }
  return choice;
}

}  // namespace tarvine
