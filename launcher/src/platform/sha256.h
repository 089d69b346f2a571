// A streaming SHA-256 digest: feed the bytes as they arrive, then take the
// digest as hex text.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace pelmor {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> data);

  // The digest of everything fed so far, as 64 lower-case hex digits. The
  // digest can still be fed afterwards.
  std::string hex_digest() const;

 private:
  // The digest library's state, defined by each implementation.
  struct State;
  State* state_;
};

}  // namespace pelmor
