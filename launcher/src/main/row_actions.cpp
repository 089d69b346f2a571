#include "main/row_actions.h"

#include <string_view>
#include <utility>

#include "install/install_job.h"
#include "main/row_values.h"
#include "main/web_page.h"
#include "platform/path_text.h"

namespace pelmor {

namespace {

// The text after the last dot of the path's final component; none when that
// component has no dot, starts with its only dot, or is "..".
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path_to_utf8(path.filename());
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

void open_app(AppState& state, const AppRow& row) {
  if (!row.installed_path) return;
  if (start_detached(open_command(*row.installed_path))) {
    state.notice.reset();
  } else {
    state.notice = Notice{row.entry.name + " could not be opened.", true};
  }
}

void open_apps_page(AppState& state) {
  if (open_web_page()) {
    state.notice.reset();
  } else {
    state.notice = Notice{"Your browser could not be opened.", true};
  }
}

void start_install(AppState& state, std::size_t index) {
  AppRow& row = state.rows[index];
  const AppRelease* release = row_release(state.releases, row.entry.key);
  const File* file = windows_install_file(release);
  if (file == nullptr) return;

  row.state = Downloading{0, file->size};
  state.notice.reset();
  InstallJob job{
      .sender = state.sender,
      .file = *file,
      .version = release->version,
      .entry = row.entry,
      .context = state.context,
      .index = index,
      .platform = Platform::Windows,
  };
  if (!state.services.start_install(std::move(job))) {
    // No worker will ever report on this row: give it back rather than leave
    // it spinning for the rest of the run.
    row.state = Idle{};
    state.notice = Notice{row.entry.name + " could not be installed", true};
  }
}

}  // namespace

std::vector<RowButton> row_buttons(const std::optional<std::filesystem::path>& installed_path,
                                   const std::optional<std::string>& newer, bool available) {
  if (!installed_path) {
    if (available) return {{"Install", true, RowAction::Install}};
    return {{"About this app", false, RowAction::About}};
  }
  std::vector<RowButton> buttons{{"Open", true, RowAction::Open}};
  if (newer) buttons.push_back({"Update", false, RowAction::Install});
  return buttons;
}

Command open_command(const std::filesystem::path& installed_path) {
  if (extension_of(installed_path) == "app") return Command{"open", {"-a", path_to_utf8(installed_path)}};
  // A program found relative to the working folder has no folder part; as a
  // bare name it would be looked up on PATH and could start another program.
  if (!installed_path.has_parent_path()) return Command{std::filesystem::path(".") / installed_path, {}};
  return Command{installed_path, {}};
}

void carry_out_row_action(AppState& state, std::size_t index, RowAction action) {
  if (index >= state.rows.size()) return;
  switch (action) {
    case RowAction::Open:
      open_app(state, state.rows[index]);
      break;
    case RowAction::About:
      open_apps_page(state);
      break;
    case RowAction::Install:
      start_install(state, index);
      break;
  }
}

}  // namespace pelmor
