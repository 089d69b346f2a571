// How quickly the launcher shows its first frame and how little it works
// while idle, measured from outside as a user would see it: the time from
// starting the program until its window shows drawn content, and the CPU time
// the process uses over a stretch of idling after that.
//
// Run on an X display of its own (the build's target run_window_idle_bench
// does this):
//   xvfb-run -a -s "-screen 0 1280x1024x24" window_idle_bench [runs] [idle seconds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

struct Run {
  double first_frame_s = -1;  // start to the first frame on screen
  double startup_cpu_s = -1;  // CPU used until then
  double idle_cpu_s = -1;     // CPU used over the idle stretch
  int exit_code = -1;
};

Run measure(Display* display, const std::string& program, double idle_seconds) {
  Run run;
  const auto start = Clock::now();
  Launcher launcher(program, {}, std::getenv("DISPLAY"));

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

  if (idle_seconds > 0) {
    // Let the frames that follow start-up settle, then leave it alone.
    std::this_thread::sleep_for(500ms);
    const double before = cpu_seconds(launcher.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
    run.idle_cpu_s = cpu_seconds(launcher.pid()) - before;
  }

  close_like_a_user(display, *window);
  run.exit_code = launcher.wait_for_exit(10s).value_or(-1);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double idle_seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_idle_bench needs an X display; run it under xvfb-run -a\n");
    return 2;
  }

  std::vector<double> first_frames;
  std::printf("run  first frame  start-up CPU  exit\n");
  for (int i = 0; i < runs; ++i) {
    const Run run = measure(display, PELMOR_LAUNCHER_PATH, 0);
    if (run.first_frame_s < 0) return 1;
    first_frames.push_back(run.first_frame_s);
    std::printf("%3d  %9.3f s  %10.3f s  %4d\n", i + 1, run.first_frame_s, run.startup_cpu_s,
                run.exit_code);
  }
  std::sort(first_frames.begin(), first_frames.end());
  std::printf("start to first frame: median %.3f s, min %.3f s, max %.3f s (goal < 0.5 s)\n",
              first_frames[first_frames.size() / 2], first_frames.front(), first_frames.back());

  const Run idle = measure(display, PELMOR_LAUNCHER_PATH, idle_seconds);
  if (idle.idle_cpu_s < 0) return 1;
  std::printf("idle: %.3f s of CPU over %.1f s = %.2f%% of one core (goal < 1%%), exit %d\n",
              idle.idle_cpu_s, idle_seconds, 100.0 * idle.idle_cpu_s / idle_seconds,
              idle.exit_code);
  XCloseDisplay(display);
  return 0;
}
