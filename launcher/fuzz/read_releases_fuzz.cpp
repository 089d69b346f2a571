// Fuzz target: any bytes given to the feed reader give a feed or a read error
// with a place, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = pelmor::read_releases(text);
  if (auto* error = std::get_if<pelmor::ReadError>(&result)) {
    // Every error of a feed has a place inside the text.
    if (error->line == 0 || error->description.empty()) std::abort();
    if (error->column > size) std::abort();
  }
  return 0;
}
