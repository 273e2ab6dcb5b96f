#pragma once
// A GET whose reply body is handed over chunk by chunk as it arrives, so a
// large download is counted, hashed and written without ever being held in
// memory, and can be refused on its status or announced length before a
// single body byte is taken. Same transport rules as HttpClient: explicit
// (empty) proxy, no signals, TLS peer and host verification plus an optional
// extra CA, redirects that never leave https.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace tarvine {

struct StreamGetOptions {
  int timeout_secs = 180;  // the whole request, body included
  std::optional<std::filesystem::path> extra_ca_file;
};

struct StreamHandlers {
  // The final reply's status and Content-Length (none when absent); false
  // stops the transfer.
  std::function<bool(int status, std::optional<std::uint64_t> content_length)> on_reply;
  // One chunk of the body; false stops the transfer.
  std::function<bool(std::string_view chunk)> on_chunk;
};

struct StreamOutcome {
  bool replied = false;        // on_reply was called
  bool stopped = false;        // a handler returned false
  std::optional<std::string> transport_error;  // redacted text, when the transfer failed otherwise
};

// Fails only when the transfer could not be set up (CA file unreadable).
Result<StreamOutcome> stream_get(const std::string& url, const StreamGetOptions& options,
                                 const StreamHandlers& handlers);

}  // namespace tarvine
