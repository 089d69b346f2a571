/*
 * Tests a streaming gzip decoder that is given input in pieces and writes its output into a
 * caller's buffer. decode_all drives it the way a client reading a body would: it gives more input
 * only when the decoder asks for it, drains output through a fixed buffer, and calls finish once
 * the input runs out. The decoder reports failures as strings, either from a decode or from
 * finish. The tests cover extreme piece and buffer sizes, gzip members one after another, damaged
 * or cut streams, and an empty body.
 */
#include "platform/gzip_body.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace pelmor {
namespace {

struct Decoded {
  std::string body;
  // Set when decode or finish reports a failure; the body then holds whatever was decoded before
  // it.
  std::optional<std::string> failure;
};

// `encoded` given in pieces of `piece` bytes and decoded through a buffer of
// `out` bytes, as a client does while a body arrives.
Decoded decode_all(const std::string& encoded, std::size_t piece, std::size_t out) {
  GzipBody gzip;
  Decoded result;
  std::vector<std::byte> buffer(out);
  std::size_t offset = 0;
  for (;;) {
    // Input is only given when the decoder asks for it; otherwise the loop keeps draining output
    // the decoder still holds, which a highly compressed piece can spread over many buffers.
    if (gzip.needs_input()) {
      // Once the input is used up, finish decides whether the stream ended properly.
      if (offset == encoded.size()) break;
      const std::size_t n = std::min(piece, encoded.size() - offset);
      gzip.give(std::as_bytes(std::span(encoded.data() + offset, n)));
      offset += n;
    }
    // A decode returns either the number of bytes written to the buffer or a failure message.
    auto got = gzip.decode(buffer);
    if (auto* failed = std::get_if<std::string>(&got)) {
      result.failure = *failed;
      return result;
    }
    const std::size_t n = std::get<std::size_t>(got);
    EXPECT_LE(n, out);
    result.body.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  // finish catches streams that decoded cleanly so far but stopped early, such as one cut in its
  // trailer.
  result.failure = gzip.finish();
  return result;
}

TEST(GzipBody, DecodesWhateverThePiecesAndBuffers) {
  const std::string patterned = test::pattern_text(1'000'003);
  // Decodes about a thousand to one: one piece fills many buffers, and the
  // decoder holds output that needs no more input.
  const std::string repetitive(4 * 1024 * 1024, 'x');
  // The sizes reach the extremes: one-byte pieces with large buffers, large pieces with a one-byte
  // buffer, and a 4 MiB run of 'x' fed three bytes at a time.
  struct Case {
    const std::string& body;
    std::size_t piece;
    std::size_t out;
  } cases[] = {
      {patterned, 1, 65'536}, {patterned, 65'536, 1}, {patterned, 8192, 262'144},
      {repetitive, 65'536, 777}, {repetitive, 3, 262'144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.body.size()) + " bytes, pieces of " + std::to_string(c.piece) + ", out " +
                 std::to_string(c.out));
    const Decoded decoded = decode_all(test::gzip(c.body), c.piece, c.out);
    EXPECT_EQ(decoded.failure, std::nullopt);
    EXPECT_TRUE(decoded.body == c.body) << "the body differs";
  }
}

TEST(GzipBody, MembersOneAfterAnother) {
  // Two complete members joined together decode to one body, and pieces of 5 and a 4-byte buffer
  // split both the member boundary and the output.
  const Decoded decoded = decode_all(test::gzip("first ") + test::gzip("second"), 5, 4);
  EXPECT_EQ(decoded.failure, std::nullopt);
  EXPECT_EQ(decoded.body, "first second");
}

TEST(GzipBody, BrokenOrUnfinishedStreamsFail) {
  const std::string whole = test::gzip(test::pattern_text(100'000));
  std::string corrupt = whole;
  // XOR with 0x55 changes bits in the middle of the compressed data.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
  std::string bad_trailer = whole;
  bad_trailer[bad_trailer.size() - 5] = static_cast<char>(bad_trailer[bad_trailer.size() - 5] ^ 0x01);  // the CRC
  struct Case {
    const char* name;
    std::string encoded;
  } cases[] = {
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"cut in the trailer", whole.substr(0, whole.size() - 3)},
      {"a byte changed", corrupt},
      {"wrong checksum", bad_trailer},
      {"not gzip at all", "{\"apps\":{}}"},
      {"other bytes after the stream", whole + "junk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(decode_all(c.encoded, 4096, 65'536).failure, std::nullopt);
  }
}

TEST(GzipBody, EmptyBodyIsEmpty) {
  // With no input the loop stops before any decode, so finish alone must accept the empty stream.
  const Decoded decoded = decode_all("", 4096, 4096);
  EXPECT_EQ(decoded.failure, std::nullopt);
  EXPECT_EQ(decoded.body, "");
}

}  // namespace
}  // namespace pelmor
