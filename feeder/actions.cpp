// The window's operations: each finishes at once and hands long work to a
// task with copies of the settings it needs.
#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/symbols/ticker_naming.h"
#include "feeder/app.h"

namespace tarvine {

std::vector<WatchlistSymbol> collect_enabled_watchlist(const std::vector<WatchlistSymbol>& rows) {
  std::vector<WatchlistSymbol> enabled;
  for (const auto& row : rows) {
    if (row.enabled) enabled.push_back(row);
  }
  return enabled;
}

// The output follows the order of the positions: with three rows, {2, 5, 0} gives rows 2 and 0.
std::vector<InstrumentRecord> collect_explorer_rows(const std::vector<std::size_t>& positions,
                                                    const std::vector<InstrumentRecord>& rows) {
  std::vector<InstrumentRecord> out;
  out.reserve(positions.size());
  for (std::size_t pos : positions) {
    if (pos < rows.size()) out.push_back(rows[pos]);
  }
  return out;
}

// Adds a stamped line to the log and makes the bare message the status text. Without a clock
// function the stamp is empty and the line starts with "[] ".
void FeederApp::log(std::string message) {
  const std::string stamp = env_.local_time_hms ? env_.local_time_hms() : std::string();
  std::string line = fmt::format("[{}] {}", stamp, message);
  last_status = std::move(message);
  log_lines.push_back(std::move(line));
  // Dropping a block keeps the erase rare: the 1001st line cuts the log to 801, so the next cut is
  // 200 lines away.
  if (log_lines.size() > kLogLineLimit) {
    log_lines.erase(log_lines.begin(), log_lines.begin() + kLogLinesDropped);
  }
}

// With no feed running this only clears feed_running and sets the status to offline, without a log
// line.
void FeederApp::stop_feed() {
  feed_running->store(false);
  if (stop_flag) {
    // stop_flag is emptied before the old flag is raised, so feed_active() is already false. A new
    // start makes a fresh flag, which raising the old one does not touch.
    StopFlag flag = std::move(stop_flag);
    stop_flag.reset();
    raise(flag);
    log("Stopping live market data stream...");
  }
  stream_status = StreamStatus::offline();
}

// Also serves as a restart: the running feed is stopped before the credentials are checked, so a
// refused start leaves it stopped. A required update returns earlier and changes nothing.
void FeederApp::start_feed() {
  if (required_update) return;
  stop_feed();
  BrokerCredentials credentials = active_credentials();
  const BrokerType broker = config.active_broker;
  if (trim(credentials.access_token).empty()) {
    log(fmt::format("Cannot start feed: {} Access Token is empty. Go to 'Broker Setup' first.",
                    broker_display(broker)));
    selected_tab = MainTab::BrokerSetup;
    return;
  }
  if (broker == BrokerType::zerodha && trim(credentials.api_key).empty()) {
    log("Cannot start feed: Zerodha Kite API Key is empty (required for WSS "
        "`api_key=...&access_token=...` handshake). Go to 'Broker Setup' first.");
    selected_tab = MainTab::BrokerSetup;
    return;
  }
  stop_flag = make_stop_flag();
  feed_running->store(true);
  // The whole watchlist goes along, disabled rows included, whereas start_backfill filters them
  // out first.
  starter_->live_feed(LiveFeedStart{std::move(credentials), config.watchlist, log_tx, stop_flag,
                                    tick_tx, status_tx, broker});
}

// start_backfill passes backfill_running as the flag; add_to_watchlist passes null, so its one-row
// run leaves that flag alone.
void FeederApp::spawn_backfill(std::vector<WatchlistSymbol> rows,
                               std::shared_ptr<std::atomic<bool>> running_flag) {
  starter_->backfill(BackfillStart{active_credentials(), config.default_backfill_interval,
                                   config.amibroker_path, std::move(rows), log_tx, bar_store,
                                   symbol_updates, std::move(running_flag),
                                   config.default_backfill_days, config.active_broker});
}

void FeederApp::start_backfill() {
  if (required_update) return;
  // exchange sets the flag and returns its old value in one step: the first call gets false and
  // goes on, a second gets true and only logs.
  if (backfill_running->exchange(true)) {
    log("Backfill is already running in the background...");
    return;
  }
  spawn_backfill(collect_enabled_watchlist(config.watchlist), backfill_running);
}

void FeederApp::start_update(VersionInfo info) {
  if (updating) return;
  // Feed and configuration are settled before the download, because the update launch ends the
  // process at once through exit_process.
  stop_feed();
  (void)save();
  pending_update = info;
  updating = true;
  update_progress = UpdateProgress::preparing();
  log(fmt::format("[Update] Downloading Tarvine AmiBroker ZuriZure v{}...", info.latest_version));
  starter_->update_download(std::move(info), config.tarvine_platform_url, config.amibroker_path,
                            update_progress_tx);
}

void FeederApp::load_scrip_master() {
  if (scrip_loading) return;
  scrip_loading = true;
  starter_->scrip_master_download(
      MasterCheckStart{active_credentials(), config.active_broker, scrip_tx, log_tx});
}

// Replaces the instrument list and what is derived from it. The index, the count and the segments
// come first, because rows is moved into instruments afterwards.
void FeederApp::apply_scrip_master(std::vector<InstrumentRecord> rows) {
  const ist::CivilDate today = env_.today ? env_.today() : ist::today();
  search_index = build_symbol_search_index(rows);
  active_instrument_count = count_active_instruments(search_index, today);
  std::vector<std::string> segments;
  for (const auto& row : rows) {
    if (!row.exchange.empty()) segments.push_back(row.exchange);
  }
  std::sort(segments.begin(), segments.end());
  // unique only drops equal neighbours, hence the sort: NSE, BSE, NSE becomes BSE, NSE.
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
  explorer_segments = std::move(segments);
  instruments = std::move(rows);
  ++instruments_generation;
  // Cached results are positions into the old list, so both caches are voided with a value the
  // generation counter does not reach in practice.
  explorer_search_key.generation = kNoSearchYet;
  quick_add_cache_generation = kNoSearchYet;
  explorer_results.clear();
  quick_add_results.clear();
}

void FeederApp::add_to_watchlist(const InstrumentRecord& record, bool continuous) {
  BrokerBindings bindings;
  bindings[record.broker_type] = BrokerBinding{record.broker_token, record.broker_symbol};

  std::string ticker;
  std::string type;
  std::string_view prefix;
  // A continuous row takes its ticker from the underlying but keeps this contract's broker token
  // and symbol.
  if (continuous) {
    ticker = continuous_symbol(underlying_symbol(record));
    type = "FUT";
    prefix = "Added continuous front-month ";
  } else {
    ticker = record.amibroker_symbol;
    type = record.instrument_type;
    prefix = "Added ";
  }

  // Tickers are compared without regard to ASCII case. A plain contract also counts as present
  // when its token is listed; a continuous one skips that test, since it shares the token of a
  // dated contract that may already have its own row.
  const bool duplicate = std::any_of(config.watchlist.begin(), config.watchlist.end(),
                                     [&](const WatchlistSymbol& row) {
    if (iequals_ascii(row.amibroker_symbol, ticker)) return true;
    return !continuous && !record.broker_token.empty() &&
           iequals_ascii(row.broker_token, record.broker_token);
  });
  if (duplicate) return;

  WatchlistSymbol row;
  row.broker_token = record.broker_token;
  row.broker_symbol = record.broker_symbol;
  row.amibroker_symbol = ticker;
  row.exchange = record.exchange;
  row.instrument_type = type;
  row.lot_size = record.lot_size;
  row.enabled = true;
  row.broker_bindings = std::move(bindings);
  config.watchlist.push_back(row);
  (void)save();

  const std::string message =
      fmt::format("{}{} ({}) to Watchlist.", prefix, ticker, record.broker_token);
  const SteadyTime now = env_.steady_now ? env_.steady_now() : std::chrono::steady_clock::now();
  add_feedback = TimedText{now, "\xE2\x9C\x93 " + message};
  log(message);

  // start_feed stops the old stream and starts one with the current watchlist, which already holds
  // the new row; the backfill covers this row alone.
  if (stop_flag) {
    log(fmt::format("Live feed active \xE2\x80\x94 auto-backfilling {} and resubscribing stream...",
                    row.amibroker_symbol));
    spawn_backfill({row}, nullptr);
    start_feed();
  }
}

// The busy flag is set before the task starts and is not cleared here; the task gets the session
// and action senders to report back.
void FeederApp::start_broker_action(BrokerAction kind, BrokerCredentials credentials) {
  switch (kind) {
    case BrokerAction::ConnectionTest: testing_connection = true; break;
    case BrokerAction::TotpSession: generating_session = true; break;
    case BrokerAction::OAuthLogin: waiting_browser_login = true; break;
  }
  const RepaintRequest repaint = window_ ? window_->repaint_request() : RepaintRequest{};
  starter_->broker_action(
      BrokerActionStart{kind, std::move(credentials), log_tx, session_tx, action_tx, repaint});
}

}  // namespace tarvine
