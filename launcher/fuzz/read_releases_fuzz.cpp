// Fuzz target: any bytes given to the feed reader give a feed or a read error
// with a place and a short description, never a crash, a hang or unbounded
// memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/feed.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = pelmor::read_releases(text);
  if (auto* error = std::get_if<pelmor::ReadError>(&result)) {
    // Every error of a feed has a place inside the text.
    if (error->line == 0 || error->description.empty()) std::abort();
    if (error->column > size) std::abort();
    // A value named in the description is cut to a short prefix: 64
    // characters escaped at most six bytes each, and the words around them.
    // Characters are only counted in valid UTF-8, which a fetched feed is.
    if (pelmor::is_valid_utf8(text) && error->description.size() > 512) std::abort();
  }
  return 0;
}
