/*
 * Compares status codes with their "code phrase" text, and checks the bare phrase separately.
 */
#include "core/base/http_status.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(HttpStatus, CodeBlankAndReasonPhrase) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {200, "200 OK"},
      {204, "204 No Content"},
      {302, "302 Found"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {407, "407 Proxy Authentication Required"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {504, "504 Gateway Timeout"},
      {599, "599 <unknown status code>"},
      {299, "299 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_status_text(c.code), c.text);
  EXPECT_EQ(http_reason_phrase(401), "Unauthorized");
  // An unknown code has an empty phrase here, while http_status_text puts a placeholder after the
  // number. Callers of the bare phrase therefore have to handle the empty case themselves.
  EXPECT_TRUE(http_reason_phrase(599).empty());
}

}  // namespace
}  // namespace tarvine
