/*
 * Builds the HTML answer shown in the browser after a login attempt, as a complete response ready
 * to write to the socket. Title and message are escaped first and then placed into a fixed page
 * whose accent colour tells success from failure. The head is added last, since it needs the
 * finished body's length.
 */
#include "core/brokers/oauth/callback_page.h"

#include <fmt/format.h>

namespace tarvine {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands it inserts are not escaped again: "a<b" gives
  // "a&lt;b". Going byte by byte leaves UTF-8 intact, as bytes of multi-byte characters never
  // equal these ASCII signs.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string oauth_callback_response(std::string_view status_text, std::string_view title,
                                    std::string_view message, bool success) {
  const std::string_view accent = success ? "#10b981" : "#ef4444";
  const std::string safe_title = html_escape(title);
  const std::string safe_message = html_escape(message);
  std::string body;
  // The title counts twice because it appears in both the head and the heading.
  body.reserve(1024 + safe_title.size() * 2 + safe_message.size());
  body += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
  body += safe_title;
  body +=
      "</title><style>body{font-family:-apple-system,Segoe UI,Roboto,sans-serif;"
      "background:#0f172a;color:#f8fafc;display:flex;align-items:center;"
      "justify-content:center;height:100vh;margin:0;}.card{background:#1e293b;"
      "border:1px solid ";
  body += accent;
  body +=
      ";border-radius:12px;padding:32px 36px;max-width:460px;text-align:center;}"
      "h2{margin:0 0 12px 0;color:";
  body += accent;
  body +=
      ";}p{margin:0;color:#cbd5e1;line-height:1.5;}</style></head><body>"
      "<div class=\"card\"><h2>";
  body += safe_title;
  body += "</h2><p>";
  body += safe_message;
  body += "</p></div></body></html>";
  // Content-Length counts bytes, which is what size() gives for UTF-8. The body goes in as an
  // argument, so the braces of its style sheet are not read as format fields. The status text is
  // not escaped and must be a plain status line text without line breaks.
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status_text, body.size(), body);
}

}  // namespace tarvine
