// HTTP GET for the feed check and the downloads. Each request is a client of
// its own with the library's defaults: TLS verified against the system's root
// certificates, redirects followed (at most 10, only to http or https, and
// never from https to plain http), and a gzip content encoding undone. The
// caller pulls the body in chunks of its own size, so a body is never held
// whole unless the caller asks for it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace pelmor {

// Call once, on the main thread, before any thread makes a request: it sets
// up the HTTP library where its global set-up is not thread-safe (libcurl and
// OpenSSL; WinHTTP needs none).
void http_global_init();

// Every request gives up on a server that has gone quiet, so that a feed
// check or a download always ends. The figures are generous enough that a
// slow but live link never trips them.
inline constexpr std::chrono::seconds HTTP_CONNECT_TIMEOUT{30};
inline constexpr std::chrono::seconds HTTP_STALL_TIMEOUT{30};
// How long a read waits for its buffer to fill before it hands over what has
// arrived: a slow link still moves a progress bar several times a second.
inline constexpr std::chrono::milliseconds HTTP_READ_WAIT{250};

// How one request behaves. The defaults are the launcher's; tests lower the
// time-outs and trust a server of their own.
struct HttpOptions {
  // The connection, with its TLS handshake, is made within this time.
  std::chrono::seconds connect_timeout = HTTP_CONNECT_TIMEOUT;
  // A transfer that moves less than one byte a second for this long, whether
  // waiting for the response or in the middle of the body, has stalled.
  std::chrono::seconds stall_timeout = HTTP_STALL_TIMEOUT;
  // When not empty, the only root certificates trusted (PEM), in place of the
  // system's: for a test's own HTTPS server. WinHTTP trusts only the
  // system's store, so there a request given this fails.
  std::string root_certificates_pem;
};

// The request did not give a usable response: the address is not a valid
// http or https URL, the host could not be found or reached, TLS failed, a
// redirect could not be followed, the server stalled before the response's
// headers, or the final status is from 400 to 599.
// `detail` is for developers (the library's own text); it is never shown.
struct RequestFailed {
  std::string detail;
};

// Reading the body failed: the connection broke or stalled, the body was cut
// short of its announced length, its encoding was broken, or (for read_text) it was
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

  // Reads the next bytes of the body into `buffer`. Returns how many (at
  // least 1), 0 once the body has ended, or ReadFailed. A read fills the
  // whole buffer unless the body ends first or the read has waited
  // HTTP_READ_WAIT; then it returns what has arrived (waiting on for the
  // first byte). An empty buffer gives ReadFailed.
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
std::variant<HttpResponse, RequestFailed> http_get(const std::string& url, const HttpOptions& options = {});

}  // namespace pelmor
