// pelmor-sample-feed: serves the sample releases feed and its downloads on
// 127.0.0.1 until it is interrupted (SIGINT or SIGTERM).
//
//   pelmor-sample-feed --port N --root DIR [--windows]
//
// Port 0 takes a free port. Once it serves, it prints
// "listening on http://127.0.0.1:PORT" on standard output; each request is
// noted on standard error.
//
// The downloads are shell scripts for the Linux launcher, which note each
// start in DIR/opened.log. With --windows they are the sample Windows programs
// cross-built with this tree (windows_apps/), for the Windows launcher; they
// note each start in the folder that PELMOR_SAMPLE_MARKERS names in the
// launcher's environment.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "sample_feed.h"

namespace {

int usage(const std::string& problem) {
  std::cerr << "pelmor-sample-feed: " << problem << "\n"
            << "usage: pelmor-sample-feed --port N --root DIR [--windows]   (N = 0 takes a free port)\n";
  return 2;
}

std::optional<int> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

// The sample Windows programs, stamped for every app and version.
std::optional<std::vector<pelmor::sample::Download>> windows_downloads() {
  const std::string folder = PELMOR_WINDOWS_APPS_DIR;
  if (folder.empty()) {
    std::cerr << "pelmor-sample-feed: this build has no sample Windows apps: x86_64-w64-mingw32-gcc-posix "
                 "was not found when it was configured\n";
    return std::nullopt;
  }
  auto builds = pelmor::sample::load_windows_builds(folder);
  if (auto* error = std::get_if<pelmor::sample::StampError>(&builds)) {
    std::cerr << "pelmor-sample-feed: " << error->text << "\n";
    return std::nullopt;
  }
  auto downloads = pelmor::sample::windows_downloads(std::get<pelmor::sample::WindowsBuilds>(builds));
  if (auto* error = std::get_if<pelmor::sample::StampError>(&downloads)) {
    std::cerr << "pelmor-sample-feed: " << error->text << "\n";
    return std::nullopt;
  }
  return std::get<std::vector<pelmor::sample::Download>>(std::move(downloads));
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> port;
  std::optional<std::filesystem::path> root;
  bool windows = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--windows") {
      windows = true;
    } else if ((arg == "--port" || arg == "--root") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--port") {
        port = parse_port(value);
        if (!port) return usage("not a port number: " + value);
      } else {
        root = value;
      }
    } else {
      return usage("unexpected argument: " + arg);
    }
  }
  if (!port) return usage("--port is missing");
  if (!root) return usage("--root is missing");

  std::error_code ec;
  std::filesystem::create_directories(*root, ec);
  if (ec) {
    std::cerr << "pelmor-sample-feed: cannot create " << *root << ": " << ec.message() << "\n";
    return 1;
  }

  // Taken by sigwait below, on this thread; the server's threads, started
  // afterwards, inherit the mask and never see them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::optional<std::vector<pelmor::sample::Download>> downloads;
  if (windows) {
    downloads = windows_downloads();
    if (!downloads) return 1;
  }
  pelmor::sample::SampleFeed feed = downloads ? pelmor::sample::SampleFeed(*root, std::move(*downloads))
                                              : pelmor::sample::SampleFeed(*root);
  feed.log_requests();
  const std::optional<int> bound = feed.start(*port);
  if (!bound) {
    std::cerr << "pelmor-sample-feed: cannot serve on 127.0.0.1 port " << *port << "\n";
    return 1;
  }
  std::cout << "listening on http://127.0.0.1:" << *bound << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  feed.stop();
  return 0;
}
