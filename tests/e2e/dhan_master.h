#pragma once
// The whole road's DhanHQ side: a few master rows as DhanHQ writes them (the
// future's trading symbol in DhanHQ's own dashed form) and the feed's frames.

#include <string>
#include <vector>

#include "tests/brokers_dhan/dhan_packets.h"
#include "tests/fakes/fake_ws_server.h"

namespace tarvine::testing {

inline const char* kDhanRoadMasterCsv =
    "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL,SEM_LOT_UNITS,"
    "SEM_CUSTOM_SYMBOL,SEM_EXPIRY_DATE,SEM_STRIKE_PRICE,SEM_OPTION_TYPE,SEM_TICK_SIZE,SM_SYMBOL_NAME\r\n"
    "NSE,I,13,NIFTY,1.0,Nifty 50,,-0.01,XX,0.0,NIFTY 50\r\n"
    "NSE,E,2885,RELIANCE,1.0,Reliance,,-0.01,XX,0.05,RELIANCE INDUSTRIES\r\n"
    "NSE,D,35001,NIFTY-Jan2030-FUT,75.0,NIFTY JAN FUT,2030-01-31 14:30:00,-0.01,XX,0.05,NIFTY\r\n"
    "NSE,C,99,IGNORED,1.0,,,,,,\r\n";

inline std::string dhan_bytes(const test::DhanPacket& p) { return std::string(p.bytes().begin(), p.bytes().end()); }

// After both subscription messages: an index, an equity and the front NIFTY
// future, eight ticks in all.
inline std::vector<fakes::WsAction> dhan_road_feed() {
  using fakes::WsAction;
  return {
      WsAction::await_frames(2),
      WsAction::binary(dhan_bytes(test::dhan_ticker(0, 13, 21500.5f))),
      WsAction::binary(dhan_bytes(test::dhan_full(1, 2885, 2950.25f, 10, 1000, 0, 2940, 2935, 2960, 2930))),
      WsAction::binary(dhan_bytes(test::dhan_ticker(0, 13, 21510.25f))),
      WsAction::binary(dhan_bytes(test::dhan_full(1, 2885, 2955.5f, 5, 1500, 0, 2940, 2935, 2960, 2930))),
      WsAction::binary(dhan_bytes(test::dhan_ticker(0, 13, 21495.75f))),
      WsAction::binary(dhan_bytes(test::dhan_full(1, 2885, 2948.0f, 7, 1800, 0, 2940, 2935, 2960, 2930))),
      WsAction::binary(dhan_bytes(test::dhan_ticker(2, 35001, 21600.5f))),
      WsAction::binary(dhan_bytes(test::dhan_ticker(2, 35001, 21620.25f))),
  };
}

}  // namespace tarvine::testing
