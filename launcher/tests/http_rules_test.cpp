/*
 * Checks three URL rules: which URLs fetchable_scheme accepts and the lowercase scheme it reports
 * for them, which scheme changes redirect_allowed lets a redirect make, and how resolve_location
 * joins a Location value to the current URL. The tests are table-driven, and each case runs under
 * SCOPED_TRACE so that a failure names the input that broke it.
 */
#include "platform/http_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pelmor {
namespace {

TEST(HttpRules, FetchableSchemeTakesOnlyAbsoluteHttpAndHttpsUrls) {
  struct Case {
    std::string url;
    std::optional<std::string> scheme;
  } cases[] = {
      {"http://127.0.0.1:8080/feed", "http"},
      {"HTTPS://Example.COM/feed?x=1#top", "https"},
      {"http://[::1]:80/", "http"},
      {"https://user@host/", "https"},
      {"", std::nullopt},
      {"not a url", std::nullopt},
      {"http://", std::nullopt},
      {"http:///feed", std::nullopt},
      {"http://:80/feed", std::nullopt},
      {"http:/host/feed", std::nullopt},
      {"127.0.0.1:8080/feed", std::nullopt},
      {" http://host/feed", std::nullopt},
      {"http://host/a b", std::nullopt},
      {std::string("http://host/\0x", 15), std::nullopt},
      {"ftp://host/x", std::nullopt},
      {"file:///etc/hostname", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The case with an embedded NUL is built with an explicit length of 15, so the NUL and the
    // byte after it reach fetchable_scheme instead of ending the literal early.
    EXPECT_EQ(fetchable_scheme(c.url), c.scheme);
  }
}

TEST(HttpRules, RedirectsStayOnTlsOnceBegunThere) {
  // An upgrade from http to https passes and a downgrade does not; the loop shows that any other
  // scheme, empty included, is refused from either starting scheme.
  EXPECT_TRUE(redirect_allowed("http", "http"));
  EXPECT_TRUE(redirect_allowed("http", "https"));
  EXPECT_TRUE(redirect_allowed("https", "https"));
  EXPECT_FALSE(redirect_allowed("https", "http"));
  for (const char* other : {"file", "ftp", "data", ""}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(redirect_allowed("http", other));
    EXPECT_FALSE(redirect_allowed("https", other));
  }
}

TEST(HttpRules, LocationIsResolvedAgainstTheCurrentUrl) {
  // The base has a port, a ;p segment parameter and a query, so the cases show which parts
  // survive: a path reference drops the query, "?y" keeps the path, and "" or "#frag" keep
  // everything but the fragment.
  const std::string base = "http://a.example:8080/b/c/d;p?q";
  struct Case {
    const char* reference;
    const char* target;
  } cases[] = {
      {"https://other.example/x", "https://other.example/x"},
      {"//other.example/x?y", "http://other.example/x?y"},
      {"/hop2", "http://a.example:8080/hop2"},
      {"g", "http://a.example:8080/b/c/g"},
      {"./g", "http://a.example:8080/b/c/g"},
      {"g/", "http://a.example:8080/b/c/g/"},
      {"../g", "http://a.example:8080/b/g"},
      {"../../../../g", "http://a.example:8080/g"},
      {"/./g/../h", "http://a.example:8080/h"},
      {"?y", "http://a.example:8080/b/c/d;p?y"},
      {"", "http://a.example:8080/b/c/d;p?q"},
      {"#frag", "http://a.example:8080/b/c/d;p?q"},
      {"g?y#s", "http://a.example:8080/b/c/g?y"},
      {".", "http://a.example:8080/b/c/"},
      {"..", "http://a.example:8080/b/"},
      {"file:///etc/hostname", "file:///etc/hostname"},
      {"HTTP://Host/A/./B", "http://Host/A/B"},
      // What may not stand in a URL is encoded, as other clients send it.
      {"/a b/\xC3\xA9", "http://a.example:8080/a%20b/%C3%A9"},
  };
  // resolve_location returns a file: URL unchanged; refusing it is left to redirect_allowed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolve_location(base, c.reference), c.target);
  }
  // A base with no path gives a relative path a leading slash, but a query-only reference is
  // appended straight after the host.
  EXPECT_EQ(resolve_location("http://host", "x"), "http://host/x");
  EXPECT_EQ(resolve_location("http://host", "?q"), "http://host?q");
}

}  // namespace
}  // namespace pelmor
