#pragma once
// A few DhanHQ master rows as DhanHQ writes them: the future's trading symbol
// in DhanHQ's own dashed form.

namespace tarvine::testing {

inline const char* kDhanRoadMasterCsv =
    "SEM_EXM_EXCH_ID,SEM_SEGMENT,SEM_SMST_SECURITY_ID,SEM_TRADING_SYMBOL,SEM_LOT_UNITS,"
    "SEM_CUSTOM_SYMBOL,SEM_EXPIRY_DATE,SEM_STRIKE_PRICE,SEM_OPTION_TYPE,SEM_TICK_SIZE,SM_SYMBOL_NAME\r\n"
    "NSE,I,13,NIFTY,1.0,Nifty 50,,-0.01,XX,0.0,NIFTY 50\r\n"
    "NSE,E,2885,RELIANCE,1.0,Reliance,,-0.01,XX,0.05,RELIANCE INDUSTRIES\r\n"
    "NSE,D,35001,NIFTY-Jan2030-FUT,75.0,NIFTY JAN FUT,2030-01-31 14:30:00,-0.01,XX,0.05,NIFTY\r\n"
    "NSE,C,99,IGNORED,1.0,,,,,,\r\n";

}  // namespace tarvine::testing
