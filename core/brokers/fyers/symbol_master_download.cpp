/*
 * Downloads the master files one after another through the caller's client and gathers their rows
 * in a single list. A failed request, status or parse clears the completeness flag and moves on to
 * the next file, so partial data is still returned. Normalisation runs once at the end, over
 * whatever was collected.
 */
#include "core/brokers/fyers/symbol_master_download.h"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/brokers/fyers/symbol_master.h"
#include "core/net/http_client.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

struct MasterFile {
  std::string_view path;
  std::string_view label;
};

constexpr std::array<MasterFile, 2> kFiles = {{
    {"/sym_details/NSE_CM_sym_master.json", "NSE"},
    {"/sym_details/NSE_FO_sym_master.json", "NFO"},
}};

}  // namespace

Result<FyersMasterRows> download_fyers_symbol_master_with(const HttpClient& client,
                                                          std::string_view base,
                                                          std::size_t max_rows) {
  FyersMasterRows out;
  std::optional<std::string> last_failure;
  for (const auto& file : kFiles) {
    // The limit spans both files: if the first one fills it, the second is never requested.
    if (max_rows != 0 && out.rows.size() >= max_rows) {
      out.complete = false;
      break;
    }
    auto reply = client.perform(HttpRequest::get(
        fmt::format("{}{}", base, file.path), {{"User-Agent", std::string(kFyersMasterUserAgent)}}));
    if (!reply) {
      last_failure = fmt::format("FYERS {} request failed: {}", file.label, reply.error());
      out.complete = false;
      continue;
    }
    if (!reply->is_success()) {
      last_failure = fmt::format("FYERS {} HTTP {}", file.label, http_status_text(reply->status));
      out.complete = false;
      continue;
    }
    // The JSON is parsed in full before rows are appended, so a file that fails here adds none and
    // earlier rows stay.
    if (auto parsed = parse_fyers_symbol_master_body(file.label, reply->body, max_rows, out.rows);
        !parsed) {
      last_failure = fmt::format("FYERS {} JSON parse failed: {}", file.label, parsed.error());
      out.complete = false;
      continue;
    }
  }
  // Catches a limit reached inside the last file, which the check at the top of the loop never
  // sees. Hitting the limit exactly also counts as incomplete.
  if (max_rows != 0 && out.rows.size() >= max_rows) out.complete = false;
  if (out.rows.empty()) {
    return fail(last_failure.value_or("FYERS Scrip Master returned 0 instruments"));
  }
  for (auto& row : out.rows) normalize_instrument_record(row);
  return out;
}

}  // namespace tarvine
