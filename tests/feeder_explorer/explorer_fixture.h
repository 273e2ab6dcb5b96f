#pragma once
// A small hand-built DhanHQ-style master: an index, two stocks, dated
// futures (one expired), options and a commodity future. Today is 2024-01-10.

#include <optional>
#include <string>
#include <vector>

#include "core/config/records.h"
#include "core/symbols/instrument_record.h"

namespace tarvine::explorer_test {

// Builds the rows that the explorer tests feed to the code under test. One helper fills a master
// record and marks it as a Dhan row, another strings nine of them into a master, and the last
// makes an enabled watchlist row. Leaving out the expiry gives a contract without a date, and the
// lot size falls back to 1. Nothing is shared between calls, so a test may change what it gets.
inline InstrumentRecord record(std::string token, std::string broker_symbol,
                               std::string amibroker_symbol, std::string name,
                               std::string exchange, std::string type,
                               std::optional<std::string> expiry = std::nullopt,
                               std::uint32_t lot = 1) {
  InstrumentRecord r;
  r.broker_type = BrokerType::dhan;
  r.broker_token = std::move(token);
  r.broker_symbol = std::move(broker_symbol);
  r.amibroker_symbol = std::move(amibroker_symbol);
  r.name = std::move(name);
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(type);
  r.expiry = std::move(expiry);
  r.lot_size = lot;
  return r;
}

// Nine rows, of which only NIFTY04JAN24FUT is past its expiry, so eight are listed. They stand out
// of listing order on purpose of the sorting checks. The MCX_COMM row must stay last: a tab test
// drops that exchange with pop_back().
inline std::vector<InstrumentRecord> small_master() {
  return {
      record("35001", "NIFTY-Jan2024-FUT", "NIFTY24JANFUT", "NIFTY", "NSE_FO", "FUT",
             "2024-01-25", 50),
      record("2885", "RELIANCE", "RELIANCE", "RELIANCE INDUSTRIES", "NSE_EQ", "EQ"),
      record("13", "NIFTY", "NIFTY", "NIFTY 50", "IDX_I", "INDEX"),
      record("34000", "NIFTY-Jan2024-4-FUT", "NIFTY04JAN24FUT", "NIFTY", "NSE_FO", "FUT",
             "2024-01-04", 50),
      record("43000", "NIFTY-Jan2024-21500-CE", "NIFTY25JAN2421500CE", "NIFTY", "NSE_FO", "CE",
             "2024-01-25", 50),
      record("43001", "NIFTY-Jan2024-21500-PE", "NIFTY25JAN2421500PE", "NIFTY", "NSE_FO", "PE",
             "2024-01-25", 50),
      record("3045", "SBIN", "SBIN", "STATE BANK OF INDIA", "NSE_EQ", "EQ"),
      record("35002", "BANKNIFTY-Jan2024-FUT", "BANKNIFTY24JANFUT", "BANKNIFTY", "NSE_FO", "FUT",
             "2024-01-25", 15),
      record("42000", "CRUDEOIL-Feb2024-FUT", "CRUDEOIL24FEBFUT", "CRUDEOIL", "MCX_COMM", "FUT",
             "2024-02-19", 100),
  };
}

// Without a token the row can match an instrument by ticker only.
inline WatchlistSymbol watch(std::string ticker, std::string token = "") {
  WatchlistSymbol row;
  row.amibroker_symbol = std::move(ticker);
  row.broker_token = std::move(token);
  row.enabled = true;
  return row;
}

}  // namespace tarvine::explorer_test
