/*
 * Downloads the segment files one after another and gathers their instruments in one list. The
 * coroutine prepares the client and moves it into a job for the blocking pool, where
 * parse_aliceblue_contracts appends each file to the same rows and seen keys. A max_rows of 0
 * means no limit.
 */
#include "core/brokers/aliceblue/contract_download.h"

#include <set>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/brokers/aliceblue/contracts.h"
#include "core/net/http_client.h"

namespace tarvine {

Result<AliceBlueContracts> download_aliceblue_contracts_with(const HttpClient& client,
                                                             std::string_view base,
                                                             std::size_t max_rows) {
  AliceBlueContracts out;
  std::set<std::string> seen;
  for (const std::string_view segment : kAliceBlueContractSegments) {
    if (max_rows != 0 && out.rows.size() >= max_rows) {
      out.complete = false;
      break;
    }
    auto reply = client.perform(HttpRequest::get(fmt::format("{}/{}.csv", base, segment)));
    if (!reply || !reply->is_success() || trim_view(reply->body).size() <= 30) continue;
    parse_aliceblue_contracts(segment, reply->body, out.rows, seen, max_rows);
  }
  // Tested again because the last segment can reach the limit after the loop's final check. A list
  // that exactly meets the limit also counts as incomplete.
  if (max_rows != 0 && out.rows.size() >= max_rows) out.complete = false;
  if (out.rows.empty()) {
    return fail(fmt::format("Failed to download AliceBlue V2 contract masters from {}", base));
  }
  return out;
}

boost::asio::awaitable<Result<AliceBlueContracts>> download_aliceblue_contracts(
    Runtime& runtime, std::string base, std::size_t max_rows,
    std::optional<std::string> extra_ca_file) {
  HttpClientOptions options;
  options.timeout_secs = kAliceBlueContractTimeoutSecs;
  options.extra_ca_file = std::move(extra_ca_file);
  options.user_agent = std::string(kAliceBlueContractUserAgent);
  auto client = HttpClient::create(std::move(options));
  if (!client) co_return std::move(client).take_error();
  // The job owns the client and the base text, so it does not refer back to the coroutine's
  // locals.
  auto job = [client = std::move(*client), base = std::move(base),
              max_rows]() -> Result<AliceBlueContracts> {
    return download_aliceblue_contracts_with(client, base, max_rows);
  };
  co_return co_await runtime.run_blocking(std::move(job));
}

}  // namespace tarvine
