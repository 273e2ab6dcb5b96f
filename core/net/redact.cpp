/*
 * Removes user-info, query and fragment from URLs by plain text search, so malformed addresses
 * need no special path. The free-text search widens each "://" to the left over scheme characters
 * and to the right up to a closing character, then passes that run to redact_url. Masking a known
 * secret is independent of this.
 */
#include "core/net/redact.h"

#include <cctype>

namespace tarvine {

namespace {

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters that end a URL quoted in prose.
bool ends_url(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == '`' || c == ')' || c == ']' || c == ',';
}

}  // namespace

std::string redact_url(std::string_view url) {
  std::string_view rest = url;
  std::string out;
  if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
    out.append(rest.substr(0, sep + 3));
    rest.remove_prefix(sep + 3);
  }
  const auto authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  // The last '@' counts, so "u:p@x@host" leaves "host". One in the path is not reached, because
  // the authority has been cut off first.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  out.append(authority);
  if (authority_end != std::string_view::npos) {
    std::string_view tail = rest.substr(authority_end);
    tail = tail.substr(0, tail.find_first_of("?#"));
    out.append(tail);
  }
  return out;
}

std::string redact_urls_in(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    std::size_t start = sep;
    while (start > i && is_scheme_char(text[start - 1])) --start;
    if (start == sep) {  // "://" without a scheme in front: keep as text
      out.append(text.substr(i, sep + 3 - i));
      i = sep + 3;
      continue;
    }
    std::size_t end = sep + 3;
    while (end < text.size() && !ends_url(text[end])) ++end;
    out.append(text.substr(i, start - i));
    out.append(redact_url(text.substr(start, end - start)));
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

void mask_secret(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  // The search resumes behind the inserted stars, so a secret of "*" cannot match its own
  // replacement for ever.
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
}

}  // namespace tarvine
