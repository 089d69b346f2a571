// HTTP GET for the feed check and the downloads. Each request is a client of
// its own with the library's defaults: TLS verified against the system's root
// certificates, redirects followed (at most 10, and only to http or https),
// and a gzip content encoding undone. The caller pulls the body in chunks of
// its own size, so a body is never held whole unless the caller asks for it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace pelmor {

// Call once, on the main thread, before any thread makes a request: it sets
// up libcurl and OpenSSL, whose global set-up is not thread-safe.
void http_global_init();

// The request did not give a usable response: the address is not a valid
// http or https URL, the host could not be found or reached, TLS failed, a
// redirect could not be followed, or the final status is from 400 to 599.
// `detail` is for developers (the library's own text); it is never shown.
struct RequestFailed {
  std::string detail;
};

// Reading the body failed: the connection broke, the body was cut short of
// its announced length, its encoding was broken, or (for read_text) it was
// too long or not UTF-8. `detail` is for developers.
struct ReadFailed {
  std::string detail;
};

// A response whose headers have arrived; the body is read from it. Releasing
// it ends the transfer. One thread at a time.
class HttpResponse {
 public:
  struct Transfer;

  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  ~HttpResponse();
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;

  // The final response's status code.
  long status() const;
  // The Content-Type header as sent; empty when there is none.
  const std::string& content_type() const;

  // Reads the next bytes of the body into `buffer`: at most buffer.size(),
  // possibly fewer. Returns how many (at least 1), 0 once the body has ended,
  // or ReadFailed. An empty buffer gives ReadFailed.
  std::variant<std::size_t, ReadFailed> read(std::span<std::byte> buffer);

  // Reads the rest of the body as text of at most `limit` bytes; a longer
  // body fails. When the content type begins with "text/", each byte that is
  // not part of a valid UTF-8 sequence becomes "?"; for any other content
  // type, or none, a body that is not valid UTF-8 fails.
  std::variant<std::string, ReadFailed> read_text(std::size_t limit);

 private:
  std::unique_ptr<Transfer> transfer_;
};

// Sends a GET for `url` and waits until the final response's headers have
// arrived.
std::variant<HttpResponse, RequestFailed> http_get(const std::string& url);

// For tests only: from now on every request trusts exactly this certificate
// (PEM text; a test server's own) instead of the system's root certificates.
// The empty text goes back to the system's roots. Call while no request runs.
void http_trust_only_for_tests(std::string certificate_pem);

}  // namespace pelmor
