#include "platform/file_names.h"

#include <array>

namespace pelmor {
namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// The names Windows takes for devices wherever they appear: with NUL the
// download's bytes would vanish while its digest still matched. The digits
// include 0 and the superscripts one to three (in UTF-8), as Windows counts
// them.
bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL",
                                                            "CONIN$", "CONOUT$"};
  for (std::string_view device : plain) {
    if (same_ignoring_ascii_case(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view port = stem.substr(0, 3);
  if (!same_ignoring_ascii_case(port, "COM") && !same_ignoring_ascii_case(port, "LPT")) return false;
  const std::string_view digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

bool is_usable_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // A device name counts with any extension ("con.exe") and with blanks
  // before the dot ("nul .txt").
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return !is_device_name(stem);
}

}  // namespace pelmor
