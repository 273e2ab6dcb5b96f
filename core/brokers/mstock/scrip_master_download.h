#pragma once
// mStock's scrip master: one GET under the Type B base with the user's
// token and private key when set.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/config/records.h"
#include "core/net/http_client.h"
#include "core/symbols/instrument_record.h"

namespace tarvine {

inline constexpr int kMstockMasterTimeoutSecs = 45;

// GET "{base}/instruments/OpenAPIScripMaster": "X-Mirae-Version" "1" and
// "Content-Type" "application/json" always, then "Authorization" "Bearer {}"
// and "X-PrivateKey" each only when its trimmed value is not empty.
HttpRequest mstock_scrip_master_request(std::string_view api_base,
                                        const BrokerCredentials& credentials);

// The detail of a refused request: the body's "message" (else "error") when
// the body is a JSON object and that value a text, else its first 200 characters.
std::string mstock_scrip_master_refusal_detail(std::string_view body);

// Blocking. Transport failures pass the client's text on; a status outside
// 200-299 fails with "mStock Scrip Master HTTP {}: {}"; a body that is not
// JSON with the JSON reader's text; otherwise parse_mstock_scrip_master's
// rows, normalised, or its error.
Result<std::vector<InstrumentRecord>> download_mstock_scrip_master_with(
    const HttpClient& client, std::string_view api_base, const BrokerCredentials& credentials,
    std::size_t max_rows);

}  // namespace tarvine
