/*
 * Fetches the instrument master over HTTP, parses it on the runtime's blocking pool and falls back
 * to local files when that yields no rows. The coroutine itself only awaits: the reply body, or a
 * file path, is moved into a parse job, and a JobOutcome comes back. The outcome keeps two
 * failures apart, a parser that reported an error and a job that threw. The download's last error
 * is remembered, so that it is what the caller sees when no fallback gives rows either.
 */
#include "core/brokers/upstox/scrip_master_download.h"

#include <exception>
#include <fstream>

#include <fmt/format.h>

#include "core/base/http_status.h"
#include "core/brokers/upstox/scrip_master.h"
#include "core/net/http_client.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

constexpr const char* kUserAgent = "Tarvine-AmiBroker-Feeder/1.0";

using Rows = std::vector<InstrumentRecord>;

// A parse job's outcome; `task_failure` when the job itself broke.
struct JobOutcome {
  // Starts as an empty success, so task_failure has to be checked first; otherwise a broken job
  // looks like an empty list.
  Result<Rows> rows = Rows{};
  std::optional<std::string> task_failure;
};

template <class F>
boost::asio::awaitable<JobOutcome> run_parse_job(Runtime& runtime, F parse, bool normalize) {
  // Normalising happens in the same job as parsing, and exceptions from either become a
  // task_failure here.
  auto job = [parse = std::move(parse), normalize]() mutable -> JobOutcome {
    try {
      Result<Rows> rows = parse();
      if (rows && normalize) {
        for (auto& row : *rows) normalize_instrument_record(row);
      }
      return JobOutcome{std::move(rows), std::nullopt};
    } catch (const std::exception& e) {
      return JobOutcome{Rows{}, std::string(e.what())};
    }
  };
  std::optional<std::string> failure;
  try {
    co_return co_await runtime.run_blocking(std::move(job));
  } catch (const std::exception& e) {
    // Reached when run_blocking itself throws, since the job already catches the standard
    // exceptions of its own work.
    failure = e.what();
  }
  co_return JobOutcome{Rows{}, failure};
}

}  // namespace

std::string upstox_parser_task_error(std::string_view reason) {
  return fmt::format("Upstox Scrip Master parser task failed: {}", reason);
}

boost::asio::awaitable<Result<std::vector<InstrumentRecord>>> download_upstox_scrip_master(
    Runtime& runtime, UpstoxMasterSource source, std::size_t max_rows, ist::CivilDate cutoff) {
  HttpClientOptions options;
  options.timeout_secs = source.timeout_secs;
  options.extra_ca_file = source.extra_ca_file;
  options.user_agent = kUserAgent;
  auto client = HttpClient::create(std::move(options));
  // Without a client the function ends here, and the fallback files are not tried.
  if (!client) co_return std::move(client).take_error();

  std::optional<std::string> last_error;
  HttpHeaders headers{{"User-Agent", kUserAgent}};
  HttpRequest request =
      HttpRequest::get(source.assets_host + std::string(kUpstoxMasterPath), std::move(headers));
  auto reply = co_await client->send(runtime, std::move(request));
  if (!reply) {
    last_error = fmt::format("Upstox Scrip Master download failed: {}", reply.error());
  } else if (!reply->is_success()) {
    last_error = fmt::format("Upstox Scrip Master HTTP error: {}", http_status_text(reply->status));
  } else {
    // The body moves into the job; only the rows come back.
    auto parse = [body = std::move(reply->body), max_rows, cutoff] {
      // The parser gets the body owned by this closure, which therefore has to live until the
      // parse returns.
      return parse_upstox_scrip_master_bytes(body, max_rows, cutoff);
    };
    JobOutcome outcome = co_await run_parse_job(runtime, std::move(parse), source.normalize_rows);
    // A thrown exception ends the download at once, while a parse error or an empty list only sets
    // last_error and goes on to the files.
    if (outcome.task_failure) co_return fail(upstox_parser_task_error(*outcome.task_failure));
    if (!outcome.rows) {
      last_error = fmt::format("Upstox Scrip Master parse error: {}", outcome.rows.error());
    } else if (outcome.rows->empty()) {
      last_error = "Upstox Scrip Master returned empty list";
    } else {
      co_return std::move(outcome.rows);
    }
  }

  // Fallback copies: any failure here moves on silently.
  for (const auto& path : source.fallback_files) {
    auto parse = [path, max_rows, cutoff]() -> Result<Rows> {
      // The file is opened inside the job, so its disk access stays on the blocking pool too.
      std::ifstream file(path, std::ios::binary);
      if (!file) return fail("cannot open");
      return parse_upstox_scrip_master(file, max_rows, cutoff);
    };
    JobOutcome outcome = co_await run_parse_job(runtime, std::move(parse), source.normalize_rows);
    if (!outcome.task_failure && outcome.rows && !outcome.rows->empty()) {
      co_return std::move(outcome.rows);
    }
  }
  co_return fail(last_error.value_or("Failed to download Upstox Scrip Master"));
}

}  // namespace tarvine
