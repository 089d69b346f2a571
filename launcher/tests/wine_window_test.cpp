// The Windows launcher, pelmor-launcher.exe, started under Wine as a user
// starts it, on the X display that the test runs under (an Xvfb without a
// window manager): the X11 window that Wine makes for it, its size as Windows
// sees it (through window_probe.exe), what it draws beside what the Linux
// program draws, closing it as a user does, a start without any display, and
// the libraries it loads: which it imports, and that it takes none that was
// put beside it under a system library's name.
//
// Given by the environment: PELMOR_WINDOWS_LAUNCHER and PELMOR_WINDOW_PROBE,
// the two .exe files of the Windows build, PELMOR_LOAD_MARKER_DLL and
// PELMOR_LOAD_BY_NAME, the DLL and the program of the library tests, and
// WINEPREFIX, a prefix whose server and services run (a CTest fixture makes
// it). The screenshots stay in PELMOR_ARTIFACTS_DIR (wine-window-*).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "embedded/WINDOW_ICON_PNG.h"
#include "fs_fixtures.h"
#include "launcher_page.h"
#include "pe_imports.h"
#include "platform/png_decoder.h"
#include "sample_feed.h"
#include "screenshot.h"
#include "wine_probe.h"
// Xlib last: its macros clash with names in the headers above.
#include "window_driver.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace probe;
using page::Page;

// Generous: Wine on a loaded machine starts slowly.
constexpr auto WINDOW_TIMEOUT = 40s;
constexpr auto EXIT_TIMEOUT = 20s;

std::string from_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The probe's "<width> <height>", or none when it failed.
std::optional<std::pair<int, int>> inner_size(const std::vector<std::string>& args) {
  std::string command = "'" + std::string(PELMOR_WINE) + "' '" + from_env("PELMOR_WINDOW_PROBE") + "'";
  for (const std::string& arg : args) command += " " + arg;
  command += " </dev/null 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
  if (!out) return std::nullopt;
  int width = 0, height = 0;
  if (std::fscanf(out.get(), "%d %d", &width, &height) != 2) return std::nullopt;
  return std::pair{width, height};
}

// The images of _NET_WM_ICON: width, height, then one ARGB value a pixel.
struct Icon {
  unsigned long width = 0, height = 0;
  std::vector<unsigned long> argb;
};

std::vector<Icon> icons_of(const std::vector<unsigned long>& items) {
  std::vector<Icon> icons;
  for (std::size_t at = 0; at + 2 <= items.size();) {
    Icon icon{items[at], items[at + 1], {}};
    const std::size_t count = icon.width * icon.height;
    if (count == 0 || at + 2 + count > items.size()) break;
    icon.argb.assign(items.begin() + static_cast<std::ptrdiff_t>(at + 2),
                     items.begin() + static_cast<std::ptrdiff_t>(at + 2 + count));
    icons.push_back(std::move(icon));
    at += 2 + count;
  }
  return icons;
}

// Once the feed has answered, every row offers its first button.
bool offers_install(const Page& p) {
  for (std::size_t row = 0; row < page::ROWS; ++row) {
    if (!p.primary_of(row)) return false;
  }
  return true;
}

// The first check reads the sample feed of Windows programs, served here.
std::unique_ptr<sample::SampleFeed> serve_sample_feed(const fs::path& folder) {
  auto builds = sample::load_windows_builds(PELMOR_WINDOWS_APPS_DIR);
  if (!std::holds_alternative<sample::WindowsBuilds>(builds)) return nullptr;
  auto downloads = sample::windows_downloads(std::get<sample::WindowsBuilds>(builds));
  if (!std::holds_alternative<std::vector<sample::Download>>(downloads)) return nullptr;
  auto feed = std::make_unique<sample::SampleFeed>(folder, std::get<std::vector<sample::Download>>(downloads));
  if (!feed->start(0).has_value()) return nullptr;
  return feed;
}

class WindowsLauncherWindow : public drive::SharedDisplay<> {
 protected:
  void SetUp() override {
    SharedDisplay::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::is_regular_file(launcher_exe_)) << "PELMOR_WINDOWS_LAUNCHER names no file";
    ASSERT_TRUE(fs::is_regular_file(fs::path(from_env("WINEPREFIX")) / "system.reg"))
        << "WINEPREFIX names no Wine prefix: the CTest fixture makes it";
    // The first check reads a feed that answers nothing, on this machine.
    env_.clear_proxies();
    env_.set("PELMOR_RELEASES", "http://127.0.0.1:9/api/desktop/releases");
  }

  std::unique_ptr<Launcher> start(const std::vector<std::string>& args = {},
                                  const std::optional<std::string>& display = std::getenv("DISPLAY")) {
    std::vector<std::string> words = {launcher_exe_};
    words.insert(words.end(), args.begin(), args.end());
    return std::make_unique<Launcher>(PELMOR_WINE, words, display);
  }

  Window window_of_launcher(const Launcher& launcher) {
    std::optional<Window> window;
    EXPECT_TRUE(eventually(WINDOW_TIMEOUT, [&] {
      window = window_of(display_, launcher.pid());
      return window.has_value();
    })) << "no window appeared; stderr: " << launcher.err();
    return window.value_or(0);
  }

  // Screenshots until the page shows its three rows and `ready` holds.
  std::optional<Page> look_until(Window window, const std::string& name,
                                 const std::function<bool(const Page&)>& ready) {
    const fs::path png = artifacts_ / name;
    std::optional<Page> page;
    const bool held = eventually(
        WINDOW_TIMEOUT,
        [&] {
          page.emplace(shot::capture(window, png));
          return page->has_rows() && ready(*page);
        },
        100ms);
    if (!held) {
      ADD_FAILURE() << "the window never showed its page; last seen (" << png
                    << "): " << (page ? page->describe() : "nothing");
      return std::nullopt;
    }
    return page;
  }

  const std::string launcher_exe_ = from_env("PELMOR_WINDOWS_LAUNCHER");
  const fs::path artifacts_ = wine::artifacts_dir();
  test::ScopedEnv env_;
};

TEST_F(WindowsLauncherWindow, OpensAsDescribedWhateverItsArgumentsAndClosesCleanly) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--help", "-v", "/S", "--width=100", "Pelmor Folvo"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const auto launcher = start(args);
    const Window window = window_of_launcher(*launcher);
    ASSERT_NE(window, 0u);

    EXPECT_EQ(utf8_property(display_, window, "_NET_WM_NAME"), "Pelmor Launcher");
    char* name = nullptr;
    ASSERT_NE(XFetchName(display_, window, &name), 0);
    EXPECT_STREQ(name, "Pelmor Launcher");
    XFree(name);

    // Wine makes the X11 window the size of the inner area.
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
    EXPECT_EQ(attributes.width, 560);
    EXPECT_EQ(attributes.height, 520);

    // Wine gives a resizable window no minimum in its X11 hints, so the
    // minimum is asked of Windows: a smaller size stops at it, a larger
    // one is taken, and back again.
    EXPECT_EQ(inner_size({"size"}), (std::pair{560, 520}));
    EXPECT_EQ(inner_size({"resize", "300", "300"}), (std::pair{420, 440}));
    EXPECT_EQ(inner_size({"resize", "400", "600"}), (std::pair{420, 600}));
    EXPECT_EQ(inner_size({"resize", "700", "650"}), (std::pair{700, 650}));
    EXPECT_EQ(inner_size({"resize", "560", "520"}), (std::pair{560, 520}));

    // The carried image, among the icons that Wine hands the X server.
    const RgbaImage expected = decode_png(WINDOW_ICON_PNG);
    ASSERT_EQ(expected.pixels.size(), 256u * 256u * 4u);
    const auto icons = icons_of(cardinals(display_, window, "_NET_WM_ICON", XA_CARDINAL));
    ASSERT_FALSE(icons.empty()) << "no icon set";
    const Icon* full = nullptr;
    for (const Icon& icon : icons) {
      if (icon.width == 256 && icon.height == 256) full = &icon;
    }
    ASSERT_NE(full, nullptr) << "no 256 x 256 icon among " << icons.size();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 256u * 256u; ++i) {
      const std::uint8_t* p = &expected.pixels[i * 4];
      const std::uint32_t argb =
          std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
      if ((full->argb[i] & 0xFFFFFFFFul) != argb) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "icon pixels differ from the carried image";

    Atom* protocols = nullptr;
    int protocol_count = 0;
    bool deletable = false;
    if (XGetWMProtocols(display_, window, &protocols, &protocol_count) != 0) {
      const Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
      for (int i = 0; i < protocol_count; ++i) deletable = deletable || protocols[i] == delete_window;
      XFree(protocols);
    }
    ASSERT_TRUE(deletable) << "the window does not take part in WM_DELETE_WINDOW";

    EXPECT_TRUE(eventually(WINDOW_TIMEOUT, [&] {
      return colours_shown(display_, window, attributes.width, attributes.height) > 1;
    })) << "the window shows nothing drawn";

    close_like_a_user(display_, window);
    EXPECT_EQ(launcher->wait_for_exit(EXIT_TIMEOUT), 0) << launcher->how_it_ended();
    EXPECT_EQ(launcher->err(), "");
    EXPECT_EQ(launcher->out(), "");
  }
}

// The same program from the same sources: once the feed has answered, both
// pages show the same thing, pixel for pixel but for a little smoothing.
TEST_F(WindowsLauncherWindow, DrawsWhatTheLinuxProgramDraws) {
  test::TempDir root;
  const auto feed = serve_sample_feed(root / "feed");
  ASSERT_NE(feed, nullptr);
  env_.set("PELMOR_RELEASES", feed->feed_url());

  std::optional<Page> windows_page;
  {
    const auto launcher = start();
    const Window window = window_of_launcher(*launcher);
    ASSERT_NE(window, 0u);
    windows_page = look_until(window, "wine-window-windows.png", offers_install);
    close_like_a_user(display_, window);
    EXPECT_EQ(launcher->wait_for_exit(EXIT_TIMEOUT), 0) << launcher->how_it_ended();
  }
  std::optional<Page> linux_page;
  {
    // Every folder that the Linux program reads, empty and of its own.
    test::ScopedEnv env;
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
      fs::create_directories(root / name);
      env.set(name, (root / name).string());
    }
    env.unset("ProgramFiles");
    Launcher launcher(PELMOR_LAUNCHER_PATH, {}, std::getenv("DISPLAY"));
    const Window window = window_of_launcher(launcher);
    ASSERT_NE(window, 0u);
    linux_page = look_until(window, "wine-window-linux.png", offers_install);
    close_like_a_user(display_, window);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_TIMEOUT), 0) << launcher.how_it_ended();
  }
  ASSERT_TRUE(windows_page && linux_page);
  const shot::Image& a = windows_page->image;
  const shot::Image& b = linux_page->image;
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);

  // Where the two differ by more than a shade, in white on black.
  std::size_t differing = 0;
  std::ostringstream map;
  map << "P5\n" << a.width << " " << a.height << "\n255\n";
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const bool differs = !shot::near(a.at(x, y), b.at(x, y), 24);
      differing += differs ? 1 : 0;
      map.put(differs ? '\xff' : '\0');
    }
  }
  test::write_file(artifacts_ / "wine-window-difference.pgm", map.str());
  const std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
  EXPECT_LE(differing, pixels / 200) << differing << " of " << pixels << " pixels differ; see "
                                     << artifacts_ / "wine-window-difference.pgm";
  // The same layout: cards and buttons at the same places.
  EXPECT_EQ(windows_page->describe(), linux_page->describe());
}

// ---- the libraries it loads --------------------------------------------------

// What Windows always takes from its own folder, whatever the program's
// folder holds: the libraries of its KnownDLLs list (Windows 10 and 11), and
// ntdll, which every process has before its first instruction. The only
// libraries the launcher may import; every other one is loaded when needed,
// from the system folder.
const std::set<std::string> FROM_THE_SYSTEM_ALWAYS = {
    "advapi32.dll", "clbcatq.dll",  "combase.dll", "comdlg32.dll", "coml2.dll",    "difxapi.dll",
    "gdi32.dll",    "gdiplus.dll",  "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",
    "msvcrt.dll",   "normaliz.dll", "nsi.dll",     "ntdll.dll",    "ole32.dll",    "oleaut32.dll",
    "psapi.dll",    "rpcrt4.dll",   "sechost.dll", "setupapi.dll", "shcore.dll",   "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "wldap32.dll", "ws2_32.dll",
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(WindowsLauncherImports, OnlyLibrariesThatWindowsTakesFromItsOwnFolder) {
  const auto imports = pe::imported_dlls(from_env("PELMOR_WINDOWS_LAUNCHER"));
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(imports)) << std::get<std::string>(imports);
  const auto& names = std::get<std::vector<std::string>>(imports);
  std::vector<std::string> others;
  for (const std::string& name : names) {
    if (!FROM_THE_SYSTEM_ALWAYS.contains(lower(name))) others.push_back(name);
  }
  EXPECT_EQ(others, std::vector<std::string>{})
      << "Windows looks for these beside the program first; load them from the system folder instead";
  // The table was read at all: no program does without kernel32.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return lower(n) == "kernel32.dll"; }))
      << testing::PrintToString(names);
}

// Every DLL that the launcher, or a library it uses, loads by name: WinHTTP,
// BCrypt and OpenGL for its own calls, and what GLFW asks for. Not shcore,
// which GLFW asks for too: it is a KnownDLL, but Wine, told to prefer a copy
// beside the program, gives that copy to shell32's own imports before main.
const std::vector<std::string> PLANTED = {
    "bcrypt.dll",    "dinput8.dll",   "dwmapi.dll",    "opengl32.dll",  "winhttp.dll",
    "xinput1_1.dll", "xinput1_2.dll", "xinput1_3.dll", "xinput1_4.dll", "xinput9_1_0.dll",
};

// Wine serves its own copy of a system DLL unless told otherwise; for these
// names it then looks first where Windows looks for every DLL that is not a
// KnownDLL: in the program's folder.
std::string prefer_copies_beside_the_program() {
  std::string names;
  for (const std::string& name : PLANTED) names += (names.empty() ? "" : ",") + fs::path(name).stem().string();
  return "mscoree,mshtml=;" + names + "=n,b";
}

// The DLLs in `folder` whose copy there was loaded, each with the program
// that loaded it.
std::vector<std::string> loaded_in(const fs::path& folder) {
  std::vector<std::string> loaded;
  for (const std::string& name : test::names_in(folder)) {
    if (!name.ends_with(".loaded")) continue;
    loaded.push_back(name.substr(0, name.size() - std::string(".loaded").size()) + " by " +
                     test::read_file(folder / name));
  }
  return loaded;
}

// An application manifest that sends a load of each of `dlls` by name to
// the copy beside the program. Windows reads "<program>.exe.manifest" from
// the program's folder when the program carries no manifest of its own, and
// applies it before any search.
std::string manifest_redirecting(const std::vector<std::string>& dlls) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "  <assemblyIdentity type=\"win32\" name=\"Planted\" version=\"1.0.0.0\" processorArchitecture=\"amd64\"/>\n";
  for (const std::string& dll : dlls) text += "  <file name=\"" + dll + "\"/>\n";
  return text + "</assembly>\n";
}

// The launcher started from a Downloads folder, its working folder too,
// where someone has put a DLL under each name it loads, and a manifest
// beside it that names them all.
TEST_F(WindowsLauncherWindow, TakesNoLibraryPutBesideIt) {
  test::TempDir root;
  const fs::path downloads = root / "Downloads";
  fs::create_directories(downloads);
  const fs::path launcher_exe = downloads / "pelmor-launcher.exe";
  const fs::path control = downloads / "load_by_name.exe";
  fs::copy_file(launcher_exe_, launcher_exe);
  fs::copy_file(from_env("PELMOR_LOAD_BY_NAME"), control);
  for (const std::string& name : PLANTED) fs::copy_file(from_env("PELMOR_LOAD_MARKER_DLL"), downloads / name);
  for (const fs::path& program : {launcher_exe, control}) {
    test::write_file(fs::path(program) += ".manifest", manifest_redirecting(PLANTED));
  }
  env_.set("WINEDLLOVERRIDES", prefer_copies_beside_the_program());

  // The controls: a program there that loads them by name alone takes every
  // copy, and so does one that first limits the search to the system folder
  // as the launcher does, through the manifest; so a load would be seen.
  std::vector<std::string> expected;
  for (const std::string& name : PLANTED) expected.push_back(name + " by " + wine::windows_path(control));
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "search limited to the system folder" : "plain search");
    std::vector<std::string> args = PLANTED;
    if (limited) args.insert(args.begin(), "--system-folder-only");
    ASSERT_EQ(wine::run_under_wine(control, args), 0);
    ASSERT_EQ(loaded_in(downloads), expected);
    for (const std::string& name : PLANTED) fs::remove(downloads / (name + ".loaded"));
  }

  const auto feed = serve_sample_feed(root / "feed");
  ASSERT_NE(feed, nullptr);
  env_.set("PELMOR_RELEASES", feed->feed_url());
  {
    Launcher launcher(PELMOR_WINE, {launcher_exe.string()}, std::getenv("DISPLAY"), downloads);
    // Whatever becomes of the window, what was loaded is still told below.
    if (const Window window = window_of_launcher(launcher); window != 0) {
      EXPECT_TRUE(look_until(window, "wine-window-planted.png", offers_install).has_value()) << "no feed read";
      close_like_a_user(display_, window);
      EXPECT_EQ(launcher.wait_for_exit(EXIT_TIMEOUT), 0) << launcher.how_it_ended();
      EXPECT_EQ(launcher.err(), "");
    }
  }
  EXPECT_EQ(loaded_in(downloads), std::vector<std::string>{});
}

// Last of all: a start without a display leaves Wine's desktop process of the
// prefix unable to make windows for the launchers started after it.
TEST_F(WindowsLauncherWindow, WithoutADisplayExitsWithStatusOneAndAnErrorLine) {
  const std::vector<std::optional<std::string>> displays = {std::nullopt, ":65000"};
  for (const auto& display : displays) {
    SCOPED_TRACE(display.value_or("no DISPLAY"));
    const auto launcher = start({}, display);
    EXPECT_EQ(launcher->wait_for_exit(EXIT_TIMEOUT), 1) << launcher->how_it_ended();
    const std::string err = launcher->err();
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("Error: \n").size()) << "the shell's text is missing";
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
    EXPECT_EQ(launcher->out(), "");
  }
}

}  // namespace
}  // namespace pelmor
