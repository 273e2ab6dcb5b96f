#pragma once
// Opens a web address in the user's default browser. The address always goes
// to the system as one argument (never through a shell), because login
// addresses carry '&' and other characters a shell would act on.

#include <functional>
#include <string>

#include "core/base/result.h"

namespace tarvine {

// What the browser login calls to show the broker's page; tests put a fake here.
using BrowserLauncher = std::function<Status(const std::string& url)>;

// xdg-open on Linux, ShellExecuteW "open" on Windows. Only http and https
// addresses are opened, so a bad setting cannot make it start a local program.
Status open_in_default_browser(const std::string& url);

// True when `url` starts with "http://" or "https://" (scheme in any case).
bool is_web_address(const std::string& url);

}  // namespace tarvine
