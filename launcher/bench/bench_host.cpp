/*
 * Runs the benchmarks' local helpers. free_port asks the kernel for an unused loopback port.
 * LocalNginx writes an nginx configuration for that port under root, forks and execs nginx in the
 * foreground, and polls with port_open until it accepts connections; its destructor stops and
 * reaps it. run_shell times an sh command and ends the program on a non-zero status.
 */
#include "bench_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/process.h"

namespace fs = std::filesystem;

namespace pelmor::bench {

namespace {

// With sin_port left zero by the value-initialisation, bind lets the kernel choose a port, which
// getsockname reads back before the socket closes.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A completed connect means something is listening; used only to wait for nginx.
bool port_open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_shell(const std::string& script) {
  auto start = Clock::now();
  // The time includes starting sh, not only the script.
  auto code = run_and_wait({"sh", {"-c", script}});
  double s = seconds_since(start);
  if (code != 0) {
    std::fprintf(stderr, "command failed: %s\n", script.c_str());
    std::exit(1);
  }
  return s;
}

LocalNginx::LocalNginx(const fs::path& root) : port_(free_port()) {
  const fs::path conf_dir = root / "nginx";
  fs::create_directories(conf_dir);
  {
    std::ofstream conf(conf_dir / "nginx.conf");
    // daemon off and master_process off keep nginx in the forked child, so pid_ is the serving
    // process that the destructor signals and reaps; every temp path points into conf_dir so nginx
    // writes nothing outside root.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (conf_dir / "pid").string()
         << ";\nerror_log " << (conf_dir / "error.log").string() << ";\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
         << "  client_body_temp_path " << conf_dir.string() << ";\n"
         << "  proxy_temp_path " << conf_dir.string() << ";\n"
         << "  fastcgi_temp_path " << conf_dir.string() << ";\n"
         << "  uwsgi_temp_path " << conf_dir.string() << ";\n"
         << "  scgi_temp_path " << conf_dir.string() << ";\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << (root / "www").string()
         << ";\n  }\n}\n";
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execlp("nginx", "nginx", "-p", conf_dir.c_str(), "-c", (conf_dir / "nginx.conf").c_str(),
             static_cast<char*>(nullptr));
    // _Exit skips atexit handlers and stream flushes copied into the child when exec fails.
    std::_Exit(127);
  }
  // Polls at most 200 times at 25 ms, about 5 s.
  for (int i = 0; i < 200 && !port_open(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  if (!port_open(port_)) {
    std::fprintf(stderr, "nginx did not start\n");
    std::exit(1);
  }
}

LocalNginx::~LocalNginx() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string LocalNginx::url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace pelmor::bench
