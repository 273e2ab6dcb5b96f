#pragma once
// Byte/text codecs: Base64 (standard padded, URL-safe unpadded), hex, and the
// two percent-encodings (a URL path component, and HTML form encoding for
// query strings and form bodies; they differ in space, "~" and "*").

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.h"

namespace tarvine {

// Standard alphabet ("+", "/"), "=" padding to a multiple of four.
std::string base64_encode(std::string_view bytes);
// Strict: standard alphabet only, exact padding, zero unused bits, no white space.
Result<std::string> base64_decode(std::string_view text);
// URL-safe alphabet ("-", "_"), no padding.
std::string base64url_encode_unpadded(std::string_view bytes);
// URL-safe alphabet, no "=" at all, zero unused bits.
Result<std::string> base64url_decode_unpadded(std::string_view text);

// Two lower-case hex digits per byte.
std::string hex_encode(std::string_view bytes);
// Even number of hex digits, either case.
Result<std::string> hex_decode(std::string_view text);

// Letters, digits and "-._~" kept; every other byte "%XX" (upper-case hex).
std::string url_encode_component(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and "*-._" kept, space
// as "+", every other byte "%XX" (upper-case hex).
std::string form_encode(std::string_view text);

struct FormField {
  std::string_view name;
  std::string_view value;
};
// "name=value&name=value" in the given order.
std::string form_urlencode(std::initializer_list<FormField> fields);
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& fields);
// Appends the form-encoded fields to the URL's query (before any "#fragment"),
// adding "?" or "&" as needed. No fields: the URL unchanged.
std::string append_query(std::string_view url, std::initializer_list<FormField> fields);
std::string append_query(std::string_view url,
                         const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace tarvine
