// How quickly the launcher shows its first frame and how little it works
// while idle, measured from outside as a user would see it: the time from
// starting the program until its window shows drawn content, and the CPU time
// the process uses over a stretch of idling after that; and, with --spinner,
// the CPU it uses while a row shows its spinner for a download that trickles
// in from a server of the benchmark's own on 127.0.0.1.
//
// Run on an X display of its own (the build's target run_window_idle_bench
// does this):
//   xvfb-run -a -s "-screen 0 1280x1024x24" window_idle_bench [runs] [idle seconds] [--spinner]
//       [--wine PELMOR-LAUNCHER.EXE]
// With --wine it measures the Windows launcher under Wine instead, in the
// Wine prefix that WINEPREFIX names (its server running), and gives the
// Wine server's CPU beside the launcher's.
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_page.h"
#include "platform/process.h"
// Xlib last: its macros clash with names in the headers above.
#include "launcher_probe.h"

namespace {

using namespace pelmor::probe;
using Clock = std::chrono::steady_clock;

constexpr auto WINDOW_TIMEOUT = 30s;

// User plus system CPU time of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program to start: the Linux launcher, or wine with the .exe.
struct Program {
  std::string path = PELMOR_LAUNCHER_PATH;
  std::vector<std::string> args;
  bool wine = false;
};

// The Wine server of WINEPREFIX: the one whose working folder is the
// server folder named after the prefix's device and inode.
pid_t wine_server_pid() {
  const char* prefix = std::getenv("WINEPREFIX");
  struct stat info {};
  if (prefix == nullptr || stat(prefix, &info) != 0) return 0;
  char name[64];
  std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", ec);
    if (!ec && cwd.filename() == name) return static_cast<pid_t>(std::stoi(pid));
  }
  return 0;
}

// A feed with one app whose download trickles in (1 KiB every 50 ms, for
// far longer than a measurement), so that its row shows the spinner.
class TrickleFeed {
 public:
  TrickleFeed() {
    server_.Get("/api/desktop/releases", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"apps": {"word": {"version": "1.0.0", "windows": {"install": {"url": ")" +
                          url("/word.exe") + R"(", "size": 104857600, "sha256": "00"}}}}})",
                      "application/json");
    });
    server_.Get("/word.exe", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(104857600, "application/octet-stream",
                               [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(50ms);
                                 const std::string chunk(1024, 'x');
                                 return offset < 104857600 && sink.write(chunk.data(), chunk.size());
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TrickleFeed() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct Run {
  double first_frame_s = -1;  // start to the first frame on screen
  double startup_cpu_s = -1;  // CPU used until then
  double idle_cpu_s = -1;     // CPU used over the idle stretch
  double server_cpu_s = -1;   // the Wine server's, over the same stretch
  int exit_code = -1;
};

Run measure(Display* display, const Program& program, double idle_seconds, bool spinner = false) {
  Run run;
  const auto start = Clock::now();
  Launcher launcher(program.path, program.args, std::getenv("DISPLAY"));

  std::optional<Window> window;
  XWindowAttributes attributes{};
  const bool drawn = eventually(
      WINDOW_TIMEOUT,
      [&] {
        if (!window) {
          window = window_of(display, launcher.pid());
          if (!window || XGetWindowAttributes(display, *window, &attributes) == 0) {
            window.reset();
            return false;
          }
        }
        return colours_shown(display, *window, attributes.width, attributes.height) > 1;
      },
      1ms);
  if (!drawn) {
    std::fprintf(stderr, "no drawn window within %lld s; stderr: %s\n",
                 static_cast<long long>(WINDOW_TIMEOUT.count()), launcher.err().c_str());
    return run;
  }
  run.first_frame_s = std::chrono::duration<double>(Clock::now() - start).count();
  run.startup_cpu_s = cpu_seconds(launcher.pid());

  if (spinner) {
    // Install on the first row, once the feed has answered.
    const fs::path png = fs::temp_directory_path() / ("window-idle-bench-" + std::to_string(getpid()) + ".png");
    std::optional<pelmor::page::Page> page;
    const bool offered = eventually(WINDOW_TIMEOUT, [&] {
      page.emplace(pelmor::shot::capture(*window, png));
      return page->primary_of(0).has_value();
    }, 100ms);
    std::error_code ec;
    fs::remove(png, ec);
    if (!offered) {
      std::fprintf(stderr, "the first row never offered Install\n");
      return run;
    }
    const auto button = *page->primary_of(0);
    const std::string id = std::to_string(*window);
    pelmor::run_and_wait(pelmor::Command{
        "xdotool", {"mousemove", "--window", id, std::to_string(button.cx()), std::to_string(button.cy()),
                    "sleep", "0.15", "click", "1", "sleep", "0.2", "mousemove", "--window", id, "1", "1"}});
  }
  if (idle_seconds > 0) {
    // Let the frames that follow start-up settle, then leave it alone.
    std::this_thread::sleep_for(500ms);
    const pid_t server = program.wine ? wine_server_pid() : 0;
    const double before = cpu_seconds(launcher.pid());
    const double server_before = server != 0 ? cpu_seconds(server) : 0;
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    run.idle_cpu_s = cpu_seconds(launcher.pid()) - before;
    if (server != 0) run.server_cpu_s = cpu_seconds(server) - server_before;
  }

  close_like_a_user(display, *window);
  run.exit_code = launcher.wait_for_exit(10s).value_or(-1);
  return run;
}

void print_cpu(const char* what, const char* goal, const Run& run, double seconds) {
  std::printf("%s: %.3f s of CPU over %.1f s = %.2f%% of one core%s, exit %d\n", what, run.idle_cpu_s, seconds,
              100.0 * run.idle_cpu_s / seconds, goal, run.exit_code);
  if (run.server_cpu_s >= 0) {
    std::printf("%*s  the Wine server meanwhile: %.3f s = %.2f%% of one core\n", static_cast<int>(std::strlen(what)),
                "", run.server_cpu_s, 100.0 * run.server_cpu_s / seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  Program program;
  bool spinner = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--wine" && i + 1 < argc) {
      program = Program{PELMOR_WINE, {argv[++i]}, true};
    } else if (arg == "--spinner") {
      spinner = true;
    } else {
      positional.push_back(arg);
    }
  }
  const int runs = positional.size() > 0 ? std::max(1, std::atoi(positional[0].c_str())) : 5;
  const double idle_seconds = positional.size() > 1 ? std::atof(positional[1].c_str()) : 10.0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_idle_bench needs an X display; run it under xvfb-run -a\n");
    return 2;
  }

  std::vector<double> first_frames;
  std::printf("%s\n", program.wine ? ("under Wine: " + program.args[0]).c_str() : program.path.c_str());
  std::printf("run  first frame  start-up CPU  exit\n");
  for (int i = 0; i < runs; ++i) {
    const Run run = measure(display, program, 0);
    if (run.first_frame_s < 0) return 1;
    first_frames.push_back(run.first_frame_s);
    std::printf("%3d  %9.3f s  %10.3f s  %4d\n", i + 1, run.first_frame_s, run.startup_cpu_s,
                run.exit_code);
  }
  std::sort(first_frames.begin(), first_frames.end());
  std::printf("start to first frame: median %.3f s, min %.3f s, max %.3f s (goal < 0.5 s)\n",
              first_frames[first_frames.size() / 2], first_frames.front(), first_frames.back());

  const Run idle = measure(display, program, idle_seconds);
  if (idle.idle_cpu_s < 0) return 1;
  print_cpu("idle", " (goal < 1%)", idle, idle_seconds);

  if (spinner) {
    TrickleFeed feed;
    setenv("PELMOR_RELEASES", feed.url("/api/desktop/releases").c_str(), 1);
    const Run busy = measure(display, program, idle_seconds, true);
    if (busy.idle_cpu_s < 0) return 1;
    print_cpu("a download's spinner", "", busy, idle_seconds);
  }
  XCloseDisplay(display);
  return 0;
}
