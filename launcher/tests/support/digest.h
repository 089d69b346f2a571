// The SHA-256 of a text as 64 lower-case hex digits, for tests that publish
// files and their digests.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/sha256.h"

namespace pelmor::test {

inline std::string sha256_of(std::string_view data) {
  Sha256 digest;
  digest.update(std::as_bytes(std::span(data.data(), data.size())));
  return digest.hex_digest();
}

}  // namespace pelmor::test
