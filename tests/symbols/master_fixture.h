/*
 * Builds an in-memory instrument master for the symbol tests. fixture_row fills one raw record,
 * fixture_master lists the raw rows in a fixed order and sends each through
 * normalize_instrument_record, and FixtureRow names the positions in the result. The enum and the
 * list are tied only by their order, so a row added, moved or removed in one needs the same change
 * at the same place in the other. Each call builds a new vector, so a test may alter its own copy
 * freely.
 */
#pragma once
// A small derivatives master as a broker parser would hand it over, then
// normalised: two indices, equities on two exchanges, NIFTY futures either
// side of an expiry, BANKNIFTY futures of one expiry on two exchanges, and the
// NIFTY 25 Jan 2024 24500 call spelled six ways.

#include <optional>
#include <string>
#include <vector>

#include "core/symbols/instrument_record.h"
#include "core/symbols/normalize.h"

namespace tarvine::testing {

// Does not set amibroker_symbol, so the ticker has to come out of normalisation. Broker type and
// tick size are the same for each row built here; a test that needs another broker overwrites the
// field afterwards, before it normalises the record.
inline InstrumentRecord fixture_row(std::string token, std::string broker_symbol, std::string name,
                                    std::string exchange, std::string kind,
                                    std::optional<std::string> expiry = std::nullopt,
                                    std::optional<double> strike = std::nullopt,
                                    std::uint32_t lot_size = 1) {
  InstrumentRecord r;
  r.broker_type = BrokerType::fyers;
  r.broker_token = std::move(token);
  r.broker_symbol = std::move(broker_symbol);
  r.name = std::move(name);
  r.exchange = std::move(exchange);
  r.instrument_type = std::move(kind);
  r.expiry = std::move(expiry);
  r.strike = strike;
  r.lot_size = lot_size;
  r.tick_size = 0.05;
  return r;
}

// Row positions, for the tests' expectations.
enum FixtureRow : std::size_t {
  kNiftyIndex,
  kBankIndex,
  // The BSE listing stands before the NSE one, so a lookup that simply took the first match would
  // return the wrong row for RELIANCE.
  kRelianceBse,
  kRelianceNse,
  kInfyBse,
  kNiftyDecFut,  // expired 28 Dec 2023
  kNiftyJanFut,  // 25 Jan 2024
  kNiftyFebFut,  // 29 Feb 2024
  kBankJanFutBfo,
  kBankJanFutNfo,
  kCall1,  // six spellings of NIFTY 25 Jan 2024 24500 CE
  kCall2,
  kCall3,
  kCall4,
  kCall5,
  kCall6,
  kNiftyPut,
  kNiftyFebCall,
  kUltraCe,  // an equity whose symbol ends in CE
  kCrudeFut,
  // The number of rows, 20, and so one past the last valid index. The mapping tests use it to mean
  // that no row is expected.
  kFixtureRows
};

inline std::vector<InstrumentRecord> fixture_master() {
  std::vector<InstrumentRecord> m = {
      fixture_row("NSE:NIFTY50-INDEX", "NSE:NIFTY50-INDEX", "Nifty 50", "NSE", "INDEX"),
      fixture_row("NSE:NIFTYBANK-INDEX", "NSE:NIFTYBANK-INDEX", "Nifty Bank", "NSE", "INDEX"),
      fixture_row("BSE:RELIANCE", "BSE:RELIANCE", "RELIANCE INDUSTRIES LTD", "BSE", "EQ"),
      fixture_row("NSE:RELIANCE-EQ", "NSE:RELIANCE-EQ", "RELIANCE INDUSTRIES LTD", "NSE", "EQ"),
      fixture_row("BSE:INFY", "BSE:INFY", "INFOSYS LTD", "BSE", "EQ"),
      fixture_row("NSE:NIFTY23DECFUT", "NSE:NIFTY23DECFUT", "NIFTY", "NFO", "FUT", "2023-12-28",
                  std::nullopt, 50),
      fixture_row("NSE:NIFTY24JANFUT", "NSE:NIFTY24JANFUT", "NIFTY", "NSE_FO", "FUTSTK",
                  "25-Jan-2024", std::nullopt, 50),
      fixture_row("NSE:NIFTY24FEBFUT", "NSE:NIFTY24FEBFUT", "NIFTY", "NFO", "FUT", "29FEB2024",
                  std::nullopt, 50),
      fixture_row("BSE:BANKNIFTY24JANFUT", "BSE:BANKNIFTY24JANFUT", "BANKNIFTY", "BFO", "FUT",
                  "2024-01-31", std::nullopt, 15),
      fixture_row("NSE:BANKNIFTY24JANFUT", "NSE:BANKNIFTY24JANFUT", "BANKNIFTY", "NFO", "FUT",
                  "2024-01-31", std::nullopt, 15),
      fixture_row("c1", "NIFTY24JAN24500CE", "NIFTY", "NFO", "OPT", "2024-01-25", 24500.0, 50),
      fixture_row("c2", "NSE:NIFTY2412524500CE", "NIFTY", "NFO", "CE", "1706140800", 24500.0, 50),
      fixture_row("c3", "NIFTY 25 JAN 24500 CE", "NIFTY", "NSE_FO", "OPTSTK", "25JAN24", 24500.0, 50),
      fixture_row("c4", "NFO:NIFTY25JAN2424500CE", "NIFTY", "NFO", "OPT", "25/01/2024", 24500.0, 50),
      fixture_row("c5", "nifty24jan24500ce", "Nifty", "nfo", "ce", "2024-01-25 15:30:00", 24500.0, 50),
      fixture_row("c6", "24500", "NIFTY 24500 CE JAN", "BFO", "OPT", "1706140800000", 24500.0, 50),
      fixture_row("p1", "NIFTY24JAN24500PE", "NIFTY", "NFO", "PE", "2024-01-25", 24500.0, 50),
      fixture_row("c7", "NIFTY24FEB24500CE", "NIFTY", "NFO", "OPT", "2024-02-29", 24500.0, 50),
      fixture_row("NSE:ULTRACE-EQ", "ULTRACE", "ULTRA CEMENT", "NSE", "EQ"),
      fixture_row("MCX:CRUDEOIL24JANFUT", "MCX:CRUDEOIL24JANFUT", "CRUDEOIL", "MCX_COMM", "FUTCOM",
                  "2024-01-19", std::nullopt, 100),
  };
  // The rows above mix spellings of kind, exchange and expiry. This step brings them to one form:
  // FUTSTK on NSE_FO with 25-Jan-2024 becomes FUT on NFO with 2024-01-25.
  for (auto& r : m) normalize_instrument_record(r);
  return m;
}

}  // namespace tarvine::testing
