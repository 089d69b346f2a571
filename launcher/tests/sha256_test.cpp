/*
 * Checks the Sha256 hasher against known digests: fed in one piece, fed in uneven pieces, and read
 * out midway and then fed more, which needs hex_digest() to leave the running state usable.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pelmor {
namespace {

// Views the characters of the text as bytes in place, which is the form update() takes.
std::span<const std::byte> bytes(std::string_view text) { return std::as_bytes(std::span(text)); }

TEST(Sha256, KnownDigests) {
  // The 56-byte input is too long for its padding to fit in one 64-byte block, so this case takes
  // the two-block path.
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    Sha256 digest;
    digest.update(bytes(c.input));
    EXPECT_EQ(digest.hex_digest(), c.digest) << c.input;
  }
}

TEST(Sha256, StreamedInUnevenPiecesMatchesOneShot) {
  const std::string million(1'000'000, 'a');
  Sha256 digest;
  std::size_t offset = 0;
  // Piece lengths run 1, 4, 13, 40, 121 and so on, wrapping at 65,521, so the pieces end at varied
  // offsets within blocks; the last piece is cut down to what remains.
  for (std::size_t piece = 1; offset < million.size(); piece = piece * 3 % 65'521 + 1) {
    const std::size_t n = std::min(piece, million.size() - offset);
    digest.update(bytes(std::string_view(million).substr(offset, n)));
    offset += n;
  }
  EXPECT_EQ(digest.hex_digest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, DigestMidwayThenContinue) {
  Sha256 digest;
  digest.update(bytes("ab"));
  EXPECT_EQ(digest.hex_digest(), "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
  digest.update(bytes("c"));
  EXPECT_EQ(digest.hex_digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace pelmor
