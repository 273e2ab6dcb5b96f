#pragma once
// Registry reads for the AmiBroker detection, done by running reg.exe from
// the system folder and reading what it prints.

#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/amibroker_host.h"

namespace tarvine {

// The value text from reg.exe's "query" output: the first line holding
// REG_SZ (else REG_EXPAND_SZ) with a non-empty text after the type name.
// Invalid UTF-8 is replaced, "%VAR%" references are left as they are.
std::optional<std::string> parse_reg_query_output(std::string_view output);

// Runs `reg.exe query <key> /v <value>` (or `/ve` for the default value);
// none when reg.exe cannot run, fails, or prints no string value.
std::optional<std::string> reg_query_value(const AmiBrokerHost& host, const std::string& key,
                                           const std::optional<std::string>& value_name);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_replace_invalid(std::string_view bytes);

}  // namespace tarvine
