/*
 * Counts UTF-8 characters so that outside text can be cut to a drawable length, and picks the line
 * under the title from the check state.
 */
#include "main/page_text.h"

namespace pelmor {

namespace {

// A continuation byte has the bit pattern 10xxxxxx.
bool continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How many continuation bytes the byte that begins a character announces.
std::size_t continuations_announced(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  if ((b & 0xE0) == 0xC0) return 1;
  if ((b & 0xF0) == 0xE0) return 2;
  if ((b & 0xF8) == 0xF0) return 3;
  return 0;
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size(); ++chars) {
    // The count is checked before each step, so a text of exactly `max_chars` characters runs out
    // of bytes first and comes back whole.
    if (chars == max_chars) return std::string(text.substr(0, end)) + "\u2026";
    std::size_t more = continuations_announced(text[end]);
    ++end;
    // Stops early at a byte that does not continue the character, so a broken sequence still moves
    // on by at least its lead byte.
    while (more > 0 && end < text.size() && continuation(text[end])) {
      ++end;
      --more;
    }
  }
  return std::string(text);
}

std::string_view subtitle_text(bool checking, const std::optional<std::string>& check_message) {
  if (checking) return "Checking for new versions";
  if (check_message) return *check_message;
  return "Install, update and open the Pelmor apps on this computer.";
}

}  // namespace pelmor
