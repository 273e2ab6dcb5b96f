#pragma once
// The two AmiBroker import-format files the OLE imports name: the field
// order of both matches the CSV rows the bridge writes.

#include <string_view>

namespace tarvine {

inline constexpr std::string_view kRtFormatName = "tarvine_rt.format";
inline constexpr std::string_view kBackfillFormatName = "tarvine_backfill.format";

inline constexpr std::string_view kRtFormatText =
    "# Tarvine Free AmiBroker Real-Time Tick & Intraday Format\n"
    "$FORMAT Ticker, Date_YMD, Time, Open, High, Low, Close, Volume, OpenInt\n"
    "$SKIPLINES 0\n"
    "$SEPARATOR ,\n"
    "$CONT 1\n"
    "$GROUP 255\n"
    "$AUTOADD 1\n"
    "$DEBUG 0\n"
    "$TICKMODE 1\n";

inline constexpr std::string_view kBackfillFormatText =
    "# Tarvine Free AmiBroker Intraday & EOD Backfill Format\n"
    "$FORMAT Ticker, Date_YMD, Time, Open, High, Low, Close, Volume, OpenInt\n"
    "$SKIPLINES 0\n"
    "$SEPARATOR ,\n"
    "$CONT 1\n"
    "$GROUP 255\n"
    "$AUTOADD 1\n"
    "$DEBUG 0\n";

}  // namespace tarvine
