// What the Linux download benchmarks share: nginx on 127.0.0.1 serving a
// folder, and shell commands timed from start to exit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace pelmor::bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);

// Runs `script` with sh and returns how long it took; ends the program when
// the script fails.
double run_shell(const std::string& script);

// nginx serving the files of `root`/www on a free port of 127.0.0.1, with
// its own configuration, logs and temporary files under `root`/nginx. It is
// stopped when this goes out of scope.
class LocalNginx {
 public:
  explicit LocalNginx(const std::filesystem::path& root);
  ~LocalNginx();
  LocalNginx(const LocalNginx&) = delete;
  LocalNginx& operator=(const LocalNginx&) = delete;

  // "http://127.0.0.1:<port>/<name>".
  std::string url(const std::string& name) const;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace pelmor::bench
