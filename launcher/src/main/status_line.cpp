/*
 * Builds the text under an app row and its download bar's fill from the row's state, what was
 * found installed and what the feed offers.
 */
#include "main/status_line.h"

#include <algorithm>
#include <cmath>

namespace pelmor {

std::string megabytes(std::uint64_t bytes) {
  // The division is exact, so halfway values occur exactly; nearbyint under
  // the default rounding mode sends them to the even neighbour.
  const double mb = std::nearbyint(static_cast<double>(bytes) / 1048576.0);
  return std::to_string(static_cast<std::uint64_t>(mb));
}

std::string status_line(const RowState& state, const std::optional<std::filesystem::path>& installed_path,
                        const std::optional<std::string>& installed_version,
                        const std::optional<std::string>& newer, bool available, bool feed_held) {
  // The state comes before what is installed: a download or install under way hides the version
  // text.
  if (const auto* download = std::get_if<Downloading>(&state)) {
    return "Downloading " + megabytes(download->done) + " of " + megabytes(download->total) + " MB";
  }
  if (std::holds_alternative<Installing>(state)) return "Installing";
  if (installed_path) {
    if (!installed_version) return "On this computer.";
    std::string line = "Version " + *installed_version + " is on this computer.";
    if (newer) line += " Version " + *newer + " is out.";
    return line;
  }
  if (available) return "Not installed yet.";
  // With no installed copy and no build, the wording tells a held feed from none.
  return feed_held ? "Not out for this computer yet." : "Not installed.";
}

float progress_fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0f;
  return std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
}

}  // namespace pelmor
