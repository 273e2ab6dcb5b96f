#include "core/net/redact.h"

#include <gtest/gtest.h>

namespace tarvine {
namespace {

TEST(RedactUrl, DropsQueryFragmentAndUserInfo) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://api.example.com/v2/charts?access_token=abc&x=1", "https://api.example.com/v2/charts"},
      {"https://user:secret@host:8443/p#frag", "https://host:8443/p"},
      {"wss://feed.example.com?token=abc", "wss://feed.example.com"},
      {"http://host", "http://host"},
      {"http://a@b@host/x?y", "http://host/x"},
      {"host/path?q=1", "host/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.in), c.out) << c.in;
}

TEST(RedactUrl, FindsUrlsInsideText) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"error sending request for url (https://h/p?token=t): refused", "error sending request for url (https://h/p): refused"},
      {"'http://u:p@h/a?b' and \"wss://h2/?k=v\"", "'http://h/a' and \"wss://h2/\""},
      {"no url here", "no url here"},
      {"odd ://thing?x", "odd ://thing?x"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_urls_in(c.in), c.out) << c.in;
}

TEST(MaskSecret, ReplacesEveryOccurrence) {
  const struct {
    const char* text;
    const char* secret;
    const char* out;
  } cases[] = {
      {"token=abc abc", "abc", "token=*** ***"},
      {"aaaa", "aa", "******"},  // no overlapping second match inside the mask
      {"a***b", "*", "a*********b"},  // a secret found in the mask is not matched again
      {"nothing", "", "nothing"},
      {"nothing", "zz", "nothing"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    mask_secret(text, c.secret);
    EXPECT_EQ(text, c.out) << c.text << " / " << c.secret;
  }
}

}  // namespace
}  // namespace tarvine
