#pragma once
// The pure rules of the instrument-master download: each broker's time-out,
// addresses and headers, which lists are cached or reused, and how Kotak
// Neo's dated folder is found.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ist.h"
#include "core/brokers/mod/dispatch_settings.h"
#include "core/config/records.h"
#include "core/net/http_client.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

// DhanHQ, FYERS and Upstox requests carry this user agent.
inline constexpr std::string_view kMasterUserAgent = "Tarvine-AmiBroker-Feeder/1.0";
inline constexpr std::string_view kAliceBlueMasterUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Tarvine-AmiBroker-Feeder/1.0";

// Total request time-out of each broker's master download, in seconds.
int master_timeout_secs(BrokerType broker);

std::string dhan_master_url(const BrokerEndpoints& endpoints);

// An Upstox list of 20 rows or fewer is a leftover of a cut-short download.
inline constexpr std::size_t kUpstoxMinCompleteRows = 21;

// Whether a downloaded list may be written as today's cache: only a complete
// download without a row limit, and for Upstox only more than 20 rows.
bool should_cache_master(BrokerType broker, std::size_t rows, std::size_t max_rows, bool complete);
// Whether a cached list can stand for today's master.
bool is_usable_master_cache(BrokerType broker, std::size_t rows);

// Kotak Neo publishes its files in a folder named by date: today and the
// seven days before, newest first, as "%Y-%m-%d".
std::vector<std::string> kotak_probe_dates(const ist::CivilDate& today);
// "{base}/{date}/transformed-v1/nse_cm-v1.csv"
std::string kotak_probe_url(std::string_view base, std::string_view date);
// A probe reply names a published folder when it is a 2xx body of at least
// 101 bytes that mentions "pSymbol".
bool kotak_probe_accepts(int status, std::string_view body);

// mStock's headers: version and content type always; the bearer token and
// the private key only when set (trimmed).
HttpHeaders mstock_master_headers(const BrokerCredentials& credentials);
// Kite's headers: the version always; "token key:access" only when both are set.
HttpHeaders zerodha_master_headers(const BrokerCredentials& credentials);

// The detail of a refused mStock master request: "message", else "error",
// when the body is JSON and that value a text; else the body's first 200 characters.
std::string mstock_master_error_detail(std::string_view body);

}  // namespace tarvine
