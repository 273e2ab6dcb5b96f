/*
 * Pins the callback page byte for byte, headers included, and the HTML escaping behind it. The
 * expected page is rebuilt here from title, accent colour and message, and Content-Length is taken
 * from its size.
 */
#include "core/brokers/oauth/callback_page.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvine {
namespace {

// Takes title and message already escaped, so a test states the escaped form itself rather than
// repeating the code under test. The title appears in both the tab and the heading, and the accent
// colours both the border and the heading.
std::string expected_body(const std::string& title, const std::string& accent,
                          const std::string& message) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><style>body{font-family:-apple-system,Segoe UI,Roboto,sans-serif;background:"
         "#0f172a;color:#f8fafc;display:flex;align-items:center;justify-content:center;height:"
         "100vh;margin:0;}.card{background:#1e293b;border:1px solid " +
         accent +
         ";border-radius:12px;padding:32px 36px;max-width:460px;text-align:center;}h2{margin:0 0 "
         "12px 0;color:" +
         accent +
         ";}p{margin:0;color:#cbd5e1;line-height:1.5;}</style></head><body><div "
         "class=\"card\"><h2>" +
         title + "</h2><p>" + message + "</p></div></body></html>";
}

TEST(OauthCallbackResponse, SuccessPageIsByteExact) {
  const std::string body =
      expected_body("FYERS Connected", "#10b981",
                    "Access token retrieved and saved to Tarvine AmiBroker Feeder. You can close "
                    "this tab.");
  const std::string expected =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  EXPECT_EQ(
      oauth_callback_response(
          "200 OK", "FYERS Connected",
          "Access token retrieved and saved to Tarvine AmiBroker Feeder. You can close this tab.",
          true),
      expected);
}

// The é takes two bytes in UTF-8, so a length counted in characters would be one short. The false
// flag also switches the accent from #10b981 to #ef4444.
TEST(OauthCallbackResponse, FailurePageEscapesAndCountsBytes) {
  const std::string page = oauth_callback_response("400 Bad Request", "A<b>&\"'",
                                                   "Broker returned error: <script>é", false);
  const std::string body = expected_body("A&lt;b&gt;&amp;&quot;&#39;", "#ef4444",
                                         "Broker returned error: &lt;script&gt;é");
  EXPECT_EQ(page,
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST(HtmlEscape, FiveSpecialCharacters) {
  // The & has to be replaced before or together with the others; done later, it would escape the &
  // of the entities just written.
  EXPECT_EQ(html_escape("&<>\"'x"), "&amp;&lt;&gt;&quot;&#39;x");
  EXPECT_EQ(html_escape(""), "");
}

}  // namespace
}  // namespace tarvine
