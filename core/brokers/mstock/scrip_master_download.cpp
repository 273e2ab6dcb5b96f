/*
 * Fetches mStock's instrument list over HTTP and returns normalised rows. The download builds the
 * request, performs it on the caller's client, and then either words a refusal from the reply or
 * parses the body and normalises the rows in place. Errors travel back as Result values, and
 * parsing starts only after a success status.
 */
#include "core/brokers/mstock/scrip_master_download.h"

#include <fmt/format.h>
#include <simdjson.h>

#include "core/base/http_status.h"
#include "core/base/text.h"
#include "core/brokers/mstock/scrip_master.h"
#include "core/symbols/normalize.h"

namespace tarvine {
namespace {

// The first `count` characters (UTF-8 code points) of `text`; a stray byte counts as one.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    // Takes one lead byte, then the continuation bytes (10xxxxxx) that belong to it. "é" is C3 A9
    // and counts once, so the cut does not split a valid character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

HttpRequest mstock_scrip_master_request(std::string_view api_base,
                                        const BrokerCredentials& credentials) {
  HttpHeaders headers{{"X-Mirae-Version", "1"}, {"Content-Type", "application/json"}};
  // The check is on the trimmed value, so a token of blanks sends no header rather than a bare
  // "Bearer ".
  if (auto token = trim(credentials.access_token); !token.empty()) {
    headers.emplace_back("Authorization", "Bearer " + token);
  }
  if (auto key = trim(credentials.api_secret); !key.empty()) headers.emplace_back("X-PrivateKey", key);
  return HttpRequest::get(std::string(api_base) + "/instruments/OpenAPIScripMaster",
                          std::move(headers));
}

std::string mstock_scrip_master_refusal_detail(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::object reply;
  // The view promises no spare bytes after its end, so simdjson is left to make its padded copy
  // here. A refusal may well be HTML or plain text; a failed parse just leads to the excerpt
  // below.
  if (parser.parse(body.data(), body.size()).get_object().get(reply) == simdjson::SUCCESS) {
    simdjson::dom::element value;
    const bool found = reply.at_key("message").get(value) == simdjson::SUCCESS ||
                       reply.at_key("error").get(value) == simdjson::SUCCESS;
    std::string_view text;
    // A "message" that is present but no text does not lead on to "error"; the excerpt of the body
    // is used instead.
    if (found && value.get_string().get(text) == simdjson::SUCCESS) return std::string(text);
  }
  return std::string(first_chars(body, 200));
}

Result<std::vector<InstrumentRecord>> download_mstock_scrip_master_with(
    const HttpClient& client, std::string_view api_base, const BrokerCredentials& credentials,
    std::size_t max_rows) {
  auto reply = client.perform(mstock_scrip_master_request(api_base, credentials));
  if (!reply) return std::move(reply).take_error();
  if (!reply->is_success()) {
    return fail(fmt::format("mStock Scrip Master HTTP {}: {}", http_status_text(reply->status),
                            mstock_scrip_master_refusal_detail(reply->body)));
  }
  // Works inside the reply's own buffer and may enlarge it, so the reply must stay alive and
  // modifiable during the call.
  auto rows = parse_mstock_scrip_master_body(reply->body, max_rows);
  if (!rows) return rows;
  for (auto& row : *rows) normalize_instrument_record(row);
  return rows;
}

}  // namespace tarvine
