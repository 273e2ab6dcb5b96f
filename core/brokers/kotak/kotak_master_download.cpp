// g++ 12 misreads the destruction of values held in coroutine frames as a free of a
// non-heap pointer (a known false positive).
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#include "core/brokers/kotak/kotak_master_download.h"

#include <fmt/format.h>

#include "core/brokers/kotak/kotak_scrip_master.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

constexpr int kProbeDays = 8;
constexpr std::size_t kProbeMinBytes = 101;

// A 2xx status alone is not enough: the body must also have at least 101 bytes and contain
// "pSymbol", so a short or unrelated page does not mark a day's folder as found.
bool probe_accepts(const HttpResponse& r) {
  return r.is_success() && r.body.size() >= kProbeMinBytes &&
         r.body.find("pSymbol") != std::string::npos;
}

}  // namespace

boost::asio::awaitable<Result<KotakMasterDownload>> download_kotak_scrip_master(
    Runtime& runtime, const HttpClient& client, std::string cdn_base, ist::CivilDate today,
    std::size_t max_rows) {
  const auto files = kotak_segment_files();
  std::string folder;
  std::string first_body;
  // Days are tried one at a time, newest first, and a filled `folder` ends the search. A failed
  // request counts like a missing folder, so with no connection at all the result is
  // kKotakMasterNotFound after eight tries.
  for (int d = 0; d < kProbeDays && folder.empty(); ++d) {
    const std::string date = ist::format_date(ist::add_days(today, -d));
    auto reply = co_await client.send(
        runtime, HttpRequest::get(fmt::format("{}/{}/{}", cdn_base, date, files[0].file)));
    if (reply && probe_accepts(*reply)) {
      folder = fmt::format("{}/{}", cdn_base, date);
      // The probe already fetched the first segment file; keeping its body spares a second
      // download in the loop below.
      first_body = std::move(reply->body);
    }
  }
  if (folder.empty()) co_return fail(std::string(kKotakMasterNotFound));

  KotakMasterDownload out;
  out.rows.reserve(kKotakMasterReserve);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string body;
    if (i == 0) {
      body = std::move(first_body);
    } else {
      auto reply =
          co_await client.send(runtime, HttpRequest::get(fmt::format("{}/{}", folder, files[i].file)));
      if (!reply || !reply->is_success()) {
        out.complete = false;  // a missing file: today's list is not whole
        continue;
      }
      body = std::move(reply->body);
    }
    // Parsing a segment file takes a while: keep it off the io threads.
    auto job = [&rows = out.rows, &file = files[i], body = std::move(body), max_rows] {
      return append_kotak_master_rows(file, body, rows, max_rows);
    };
    // The job borrows out.rows from this coroutine's frame. Awaiting it before the next round
    // keeps that reference valid and lets one job at a time append, so no lock is needed. False
    // means the row limit stopped it; the rows read so far are kept.
    const bool room = co_await runtime.run_blocking(std::move(job));
    if (!room) {
      out.complete = false;
      break;
    }
  }
  if (out.rows.empty()) co_return fail(std::string(kKotakMasterEmpty));
  auto normalise = [&rows = out.rows] {
    for (auto& row : rows) normalize_instrument_record(row);
  };
  // Runs once over the full list, again on the blocking pool, and must be awaited because it
  // changes the rows in place.
  co_await runtime.run_blocking(std::move(normalise));
  co_return out;
}

}  // namespace tarvine
