// A stand-in for the SHA-256 digest, for the test programs that link
// support/stand_in_sha256.cpp in place of the real one: it reads every byte
// it is fed (so that the sanitizers see a chunk freed under it), can throw on
// a chosen update, and always gives STAND_IN_DIGEST.
#pragma once

#include <cstddef>

namespace pelmor::test {

inline constexpr const char* STAND_IN_DIGEST =
    "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";

struct StandInDigest {
  // The update (counted from 1 since the last reset) that throws; 0 for none.
  int throw_on_update = 0;
};

// Applies to every digest made from now on until the next call.
void set_stand_in_digest(StandInDigest behaviour);

}  // namespace pelmor::test
