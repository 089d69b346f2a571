// Running Windows programs under Wine from a test of the Linux build, and
// finding their files: Wine's Z: drive and the folders of a prefix, and the
// marker files that the sample Windows apps write when they start.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fs_fixtures.h"

extern char** environ;

namespace pelmor::wine {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A start takes 0.1 s once the server runs; a loaded machine is far slower.
constexpr auto RUN_TIMEOUT = 60s;

// `wine <program> <args...>` with its streams on /dev/null; the exit code, or
// none when it could not be started, was killed, or outlived RUN_TIMEOUT.
inline std::optional<int> run_under_wine(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"wine", program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "wine", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;

  const auto deadline = std::chrono::steady_clock::now() + RUN_TIMEOUT;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

// The same file as Wine's Z: drive names it.
inline std::string windows_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

// A "C:\..." path of the prefix as a path on this side.
inline fs::path unix_path(const fs::path& prefix, std::string windows) {
  if (windows.size() < 3 || windows[1] != ':' || windows[2] != '\\') return {};
  fs::path path = prefix / "dosdevices" / (std::string(1, static_cast<char>(std::tolower(windows[0]))) + ":");
  for (char& c : windows) {
    if (c == '\\') c = '/';
  }
  return path / fs::path(windows.substr(3));
}

// A folder variable ("LOCALAPPDATA", "APPDATA", "TEMP") as the prefix gives
// it to Windows programs, as a path on this side (Wine sets these from the
// prefix, whatever this process's environment says); empty when unknown.
inline fs::path prefix_folder(const fs::path& prefix, const std::string& variable) {
  const std::string command =
      "WINEPREFIX='" + prefix.string() + "' wine cmd /c echo %" + variable + "% </dev/null 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
  if (!out) return {};
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out.get()) != nullptr) text += buffer;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return unix_path(prefix, text);
}

// What a marker file says. The command line is everything after the second
// line, less the final newline.
struct Marker {
  std::string name;
  std::string version;
  std::string command_line;
};

inline std::optional<Marker> read_marker(const fs::path& path) {
  const std::string text = test::read_file(path);
  const std::size_t first = text.find('\n');
  const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  if (second == std::string::npos || text.back() != '\n') return std::nullopt;
  return Marker{text.substr(0, first), text.substr(first + 1, second - first - 1),
                text.substr(second + 1, text.size() - second - 2)};
}

// The arguments part of a Windows command line: what follows the program's
// name, which is quoted or ends at the first blank.
inline std::string arguments_of(const std::string& command_line) {
  std::size_t end = 0;
  if (command_line.starts_with('"')) {
    end = command_line.find('"', 1);
    end = end == std::string::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(" \t");
    if (end == std::string::npos) end = command_line.size();
  }
  const std::size_t args = command_line.find_first_not_of(" \t", end);
  return args == std::string::npos ? std::string() : command_line.substr(args);
}

// Where a test keeps its screenshots: PELMOR_ARTIFACTS_DIR, which the
// Windows build's CTest sets to a folder of its own, else artifacts/ in the
// working folder. Made when missing.
inline fs::path artifacts_dir() {
  const char* named = std::getenv("PELMOR_ARTIFACTS_DIR");
  const fs::path dir = named != nullptr && *named != '\0' ? fs::path(named) : fs::current_path() / "artifacts";
  fs::create_directories(dir);
  return dir;
}

}  // namespace pelmor::wine
