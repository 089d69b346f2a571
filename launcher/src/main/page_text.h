// The texts the page picks from the application state. UI-free.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmor {

// At most this many characters of a text that holds anything from outside
// (the feed, installed.json, a message) are drawn. ImGui puts every
// character of a label into the window's one draw list, four vertices each,
// and aborts beyond 65,536 vertices; the page has fewer than ten such texts.
inline constexpr std::size_t SHOWN_TEXT_CHARS = 1000;

// `text` when it has at most `max_chars` characters; otherwise its first
// `max_chars` characters, cut on a character boundary, followed by "…". A
// byte that is not part of a UTF-8 sequence counts as a character of its own,
// as ImGui draws it.
std::string shown_text(std::string_view text, std::size_t max_chars = SHOWN_TEXT_CHARS);

// The line under the title.
std::string_view subtitle_text(bool checking, const std::optional<std::string>& check_message);

}  // namespace pelmor
