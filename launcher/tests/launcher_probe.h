// Starting the launcher program as a child process and looking at its window
// on the X display: shared by the window tests and the idle benchmark.
// Include after GoogleTest: Xlib's macros (None, Bool, Status) clash with its names.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

extern char** environ;

namespace pelmor::probe {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using test::eventually;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The launcher as a child process with its output in files of its own, in
// `working_folder` when one is given (else in this process's).
class Launcher {
 public:
  Launcher(const std::string& program, const std::vector<std::string>& args,
           const std::optional<std::string>& display, const fs::path& working_folder = {}) {
    char dir_template[] = "/tmp/pelmor-launcher-probe-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = dir_template;

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) {
        env.emplace_back(*e);
      }
    }
    if (display) env.push_back("DISPLAY=" + *display);

    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("could not start " + argv_text[0]);
  }

  ~Launcher() {
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  pid_t pid() const { return pid_; }

  // The exit code once the process has ended by itself; none on a timeout or
  // when it was ended by a signal.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    eventually(timeout, [&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      return status_.has_value();
    });
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

  // For a failure message: how the process ended, as far as has been seen.
  std::string how_it_ended() const {
    if (!status_) return "it was still running";
    if (WIFSIGNALED(*status_)) {
      return "it was ended by signal " + std::to_string(WTERMSIG(*status_)) + " (" +
             strsignal(WTERMSIG(*status_)) + ")";
    }
    return "it exited with status " + std::to_string(WEXITSTATUS(*status_));
  }

  std::string out() const { return read_file(dir_ / "stdout"); }
  std::string err() const { return read_file(dir_ / "stderr"); }

 private:
  fs::path dir_;
  pid_t pid_ = 0;
  std::optional<int> status_;
};

// One property of a window as 32-bit items (Xlib hands them over as longs).
inline std::vector<unsigned long> cardinals(Display* display, Window window, const char* name,
                                     Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 24, False,
                         type, &actual_type, &format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    if (actual_type == type && format == 32) {
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      items.assign(longs, longs + count);
    }
    XFree(data);
  }
  return items;
}

inline std::string utf8_property(Display* display, Window window, const char* name) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &actual_type, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr) {
    text.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return text;
}

// Windows come and go while a test looks at them (Wine makes and drops
// hidden helper windows): a request about one that has just gone fails with
// BadWindow, which must not end the test program as Xlib's default handler
// does. Such a request reads as finding nothing.
inline int ignore_vanished_windows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch) return 0;
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s\n", text);
  std::abort();
}

// The mapped top-level window of the process, if it has one yet.
inline std::optional<Window> window_of(Display* display, pid_t pid) {
  XSetErrorHandler(ignore_vanished_windows);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned int i = 0; i < count && !found; ++i) {
    const auto pids = cardinals(display, children[i], "_NET_WM_PID", XA_CARDINAL);
    XWindowAttributes attributes;
    if (pids.size() == 1 && pids[0] == static_cast<unsigned long>(pid) &&
        XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// How many colours the window shows: 1 before anything was drawn (or for a
// blank frame), more once the panel and its text are there.
inline std::size_t colours_shown(Display* display, Window window, int width, int height) {
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  for (int y = 0; y < height; y += 2) {
    for (int x = 0; x < width; x += 2) colours.insert(XGetPixel(image, x, y));
  }
  XDestroyImage(image);
  return colours.size();
}

inline void close_like_a_user(Display* display, Window window) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

}  // namespace pelmor::probe
