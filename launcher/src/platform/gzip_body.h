// A gzip-encoded response body undone as it arrives, for an HTTP client
// whose library leaves the encoding to its caller. The body is one gzip
// stream, or several members one after another; it must end where a member
// ends. No library headers.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace pelmor {

class GzipBody {
 public:
  GzipBody();
  ~GzipBody();
  GzipBody(GzipBody&&) noexcept;
  GzipBody& operator=(GzipBody&&) noexcept;

  // True when every encoded byte handed over has been decoded; only then may
  // the next ones be given.
  bool needs_input() const;
  // The next encoded bytes. They stay the caller's, and must stay in place
  // until needs_input() holds again.
  void give(std::span<const std::byte> encoded);
  // Decodes what it can into `out`: how many bytes (0 when it needs input),
  // or what is wrong with the encoding.
  std::variant<std::size_t, std::string> decode(std::span<std::byte> out);
  // Once the encoded body has ended: what is wrong when it did not end where
  // a member ends. An empty body is no stream at all, and no fault.
  std::optional<std::string> finish() const;

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace pelmor
