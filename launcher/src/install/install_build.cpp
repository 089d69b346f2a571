#include "install/install_build.h"

#include <cstdio>
#include <optional>
#include <system_error>

#include "install/config.h"
#include "install/program_swap.h"
#include "platform/env.h"
#include "platform/file_moves.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

UserMessage message(std::string text) { return UserMessage{std::move(text)}; }

// A program file runs on POSIX systems only with its execute bit; Windows has
// no such bit and the call changes nothing there.
bool make_runnable(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add, ec);
  return !ec;
}

InstallResult install_windows_program(const CatalogEntry& entry, const fs::path& download,
                                      const std::string& failed) {
  auto local = get_env_path("LOCALAPPDATA");
  if (!local) return message(failed);
  const fs::path folder = *local / "Programs" / path_from_utf8(entry.name);
  const fs::path program = folder / path_from_utf8(entry.id + ".exe");

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return message(failed);

  fs::path previous = program;
  previous.replace_extension("old.exe");
  remove_file(previous);  // none there, or in use: the swap replaces it anyway

  // The new copy is written under a name of its own and only then renamed
  // into place, so that a failed or interrupted copy never costs the user
  // the program they have.
  fs::path staged = program;
  staged.replace_extension("new.exe");
  remove_file(staged);  // left over from an interrupted attempt
  bool staged_ok = fs::copy_file(download, staged, fs::copy_options::overwrite_existing, ec) &&
                   !ec && make_runnable(staged) && sync_file(staged);
  if (!staged_ok) {
    remove_file(staged);
    return message(failed);
  }

  switch (swap_in_program(staged, program, previous)) {
    case SwapResult::Done:
      return program;
    case SwapResult::ProgramBusy:
      remove_file(staged);
      return message(failed + ". Close it and try again.");
    case SwapResult::Failed:
      break;
  }
  remove_file(staged);
  return message(failed);
}

InstallResult install_windows_installer(const CatalogEntry& entry, const fs::path& download,
                                        const std::string& failed) {
  // A failure here shows as the installer failing to start.
  make_runnable(download);
  StepResult ran = run_step(Command{download, {"/S"}}, failed);
  if (auto* m = std::get_if<UserMessage>(&ran)) return *m;
  auto local = get_env_path("LOCALAPPDATA");
  if (!local) return message(failed);
  return *local / path_from_utf8(entry.name) / path_from_utf8(entry.id + ".exe");
}

// Creates a new empty file; true when that worked. Whatever is at the path
// already, a link planted there included, makes it fail untouched.
bool write_new_empty_file(const fs::path& path) {
  std::FILE* file = open_file(path, OpenMode::CreateNew);
  if (file == nullptr) return false;
  return std::fclose(file) == 0;
}

InstallResult install_mac(const CatalogEntry& entry, const fs::path& download,
                          const fs::path& work_dir, const std::string& failed) {
  std::error_code ec;
  const fs::path unpacked = work_dir / "unpacked";
  fs::remove_all(unpacked, ec);

  StepResult ran = run_step(
      Command{"ditto", {"-x", "-k", path_to_utf8(download), path_to_utf8(unpacked)}}, failed);
  if (auto* m = std::get_if<UserMessage>(&ran)) return *m;

  const fs::path bundle = unpacked / path_from_utf8(entry.name + ".app");
  if (!fs::exists(bundle, ec)) {
    return message(failed + ": the download held no " + entry.name + ".");
  }

  auto home = home_dir();
  if (!home) return message(failed);

  const fs::path probe = fs::path("/Applications") / ".pelmor-launcher-probe";
  const bool system_folder = write_new_empty_file(probe);
  fs::remove(probe, ec);
  const fs::path target = system_folder ? fs::path("/Applications") : *home / "Applications";
  const fs::path installed = target / path_from_utf8(entry.name + ".app");

  ec.clear();
  fs::create_directories(installed.parent_path(), ec);
  if (ec) return message(failed);
  fs::remove_all(installed, ec);

  ran = run_step(Command{"ditto", {path_to_utf8(bundle), path_to_utf8(installed)}}, failed);
  if (auto* m = std::get_if<UserMessage>(&ran)) return *m;
  return installed;
}

InstallResult install_linux(const CatalogEntry& entry, const fs::path& download,
                            const fs::path& work_dir, const std::string& failed) {
  std::error_code ec;
  const fs::path unpacked = work_dir / "unpacked";
  fs::remove_all(unpacked, ec);
  ec.clear();
  fs::create_directories(unpacked, ec);
  if (ec) return message(failed);

  StepResult ran =
      run_step(Command{"tar", {"-xzf", path_to_utf8(download), "-C", path_to_utf8(unpacked)}},
               failed);
  if (auto* m = std::get_if<UserMessage>(&ran)) return *m;

  // The first entry in the file system's own order, whatever its kind.
  fs::directory_iterator listing(unpacked, ec);
  if (ec || listing == fs::directory_iterator()) return message(failed);
  const fs::path script = listing->path() / "install.sh";

  ran = run_step(Command{"sh", {path_to_utf8(script)}}, failed);
  if (auto* m = std::get_if<UserMessage>(&ran)) return *m;

  auto home = home_dir();
  if (!home) return message(failed);
  return *home / ".local" / "bin" / path_from_utf8(entry.id);
}

}  // namespace

StepResult run_step(const Command& command, const std::string& context) {
  std::optional<int> code = run_and_wait(command);
  if (code && *code == 0) return std::monostate{};
  return message(context + ".");
}

InstallResult install_build(const CatalogEntry& entry, Platform platform,
                            const fs::path& download, const fs::path& work_dir) {
  const std::string failed = entry.name + " could not be installed";
  if (platform == Platform::Mac) return install_mac(entry, download, work_dir, failed);
  if (platform == Platform::Windows) {
    return entry.installer ? install_windows_installer(entry, download, failed)
                           : install_windows_program(entry, download, failed);
  }
  return install_linux(entry, download, work_dir, failed);
}

}  // namespace pelmor
