// pelmor-sample-feed: serves the sample releases feed and its downloads on
// 127.0.0.1 until it is interrupted (SIGINT or SIGTERM).
//
//   pelmor-sample-feed --port N --root DIR
//
// Port 0 takes a free port. Once it serves, it prints
// "listening on http://127.0.0.1:PORT" on standard output; each request is
// noted on standard error.
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "sample_feed.h"

namespace {

int usage(const std::string& problem) {
  std::cerr << "pelmor-sample-feed: " << problem << "\n"
            << "usage: pelmor-sample-feed --port N --root DIR   (N = 0 takes a free port)\n";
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

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> port;
  std::optional<std::filesystem::path> root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--port" || arg == "--root") && i + 1 < argc) {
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

  pelmor::sample::SampleFeed feed(*root);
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
