/*
 * Reads up to three numbers from a version text and compares two versions by them, with missing or
 * non-numeric parts counting as 0.
 */
#include "install/version.h"

#include <charconv>

namespace pelmor {
namespace {

// A piece of digits only, within the u64 range; anything else reads as 0.
std::uint64_t read_piece(std::string_view piece) {
  if (piece.empty()) return 0;
  for (char c : piece) {
    // One non-digit makes the whole piece 0, e.g. "3rc1" from "1.2.3rc1" reads as 0.
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t value = 0;
  auto res = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // from_chars also fails when the digits overflow u64, and that too gives 0.
  return res.ec == std::errc{} ? value : 0;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view version) {
  while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
  std::vector<std::uint64_t> parts;
  for (;;) {
    auto cut = version.find_first_of(".-+");
    parts.push_back(read_piece(version.substr(0, cut)));
    if (parts.size() == 3 || cut == std::string_view::npos) break;
    version.remove_prefix(cut + 1);
  }
  return parts;
}

bool is_newer(std::string_view candidate, std::string_view reference) {
  auto a = version_parts(candidate);
  auto b = version_parts(reference);
  for (std::size_t i = 0; i < 3; ++i) {
    // Absent parts count as 0, so "1.2" against "1.2.0" finds no difference and returns false.
    std::uint64_t x = i < a.size() ? a[i] : 0;
    std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace pelmor
