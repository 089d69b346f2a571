// The launcher program itself, started as a user starts it, on the X display
// that the test runs under (an Xvfb without a window manager): the window it
// opens, closing it as a user does, and a start without any display.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "embedded/WINDOW_ICON_PNG.h"
#include "platform/png_decoder.h"
// Xlib last: its macros clash with names in the headers above.
#include "window_driver.h"

namespace pelmor {
namespace {

using namespace probe;

// Generous: a loaded machine running the suite in parallel starts slowly.
constexpr auto WINDOW_TIMEOUT = 20s;
constexpr auto EXIT_TIMEOUT = 10s;

class LauncherWindow : public drive::SharedDisplay<testing::TestWithParam<std::vector<std::string>>> {};

// Command-line arguments are not read: every start looks the same.
TEST_P(LauncherWindow, OpensAsDescribedAndClosesCleanly) {
  Launcher launcher(PELMOR_LAUNCHER_PATH, GetParam(), std::getenv("DISPLAY"));

  std::optional<Window> window;
  ASSERT_TRUE(eventually(WINDOW_TIMEOUT, [&] {
    window = window_of(display_, launcher.pid());
    return window.has_value();
  })) << "no window appeared; stderr: " << launcher.err();

  EXPECT_EQ(utf8_property(display_, *window, "_NET_WM_NAME"), "Pelmor Launcher");
  char* name = nullptr;
  ASSERT_NE(XFetchName(display_, *window, &name), 0);
  EXPECT_STREQ(name, "Pelmor Launcher");
  XFree(name);

  XWindowAttributes attributes;
  ASSERT_NE(XGetWindowAttributes(display_, *window, &attributes), 0);
  EXPECT_EQ(attributes.width, 560);
  EXPECT_EQ(attributes.height, 520);

  // No window manager enforces the minimum here, so the hint is what counts.
  XSizeHints hints;
  long supplied = 0;
  ASSERT_NE(XGetWMNormalHints(display_, *window, &hints, &supplied), 0);
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 420);
  EXPECT_EQ(hints.min_height, 440);

  // The icon: width, height, then one ARGB value a pixel, rows from the top.
  const auto icon = cardinals(display_, *window, "_NET_WM_ICON", XA_CARDINAL);
  ASSERT_EQ(icon.size(), 2u + 256u * 256u);
  EXPECT_EQ(icon[0], 256u);
  EXPECT_EQ(icon[1], 256u);
  const RgbaImage expected = decode_png(WINDOW_ICON_PNG);
  ASSERT_EQ(expected.pixels.size(), 256u * 256u * 4u);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < 256u * 256u; ++i) {
    const std::uint8_t* p = &expected.pixels[i * 4];
    const std::uint32_t argb = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 |
                               std::uint32_t{p[1]} << 8 | p[2];
    if ((icon[2 + i] & 0xFFFFFFFFul) != argb) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "icon pixels differ from the carried image";

  EXPECT_TRUE(eventually(WINDOW_TIMEOUT, [&] {
    return colours_shown(display_, *window, attributes.width, attributes.height) > 1;
  })) << "the window shows nothing drawn";

  Atom* protocols = nullptr;
  int protocol_count = 0;
  bool deletable = false;
  if (XGetWMProtocols(display_, *window, &protocols, &protocol_count) != 0) {
    const Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    for (int i = 0; i < protocol_count; ++i) deletable = deletable || protocols[i] == delete_window;
    XFree(protocols);
  }
  ASSERT_TRUE(deletable) << "the window does not take part in WM_DELETE_WINDOW";

  close_like_a_user(display_, *window);
  EXPECT_EQ(launcher.wait_for_exit(EXIT_TIMEOUT), 0) << launcher.how_it_ended();
  EXPECT_EQ(launcher.err(), "");
  EXPECT_EQ(launcher.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, LauncherWindow,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"--help", "-v", "--width=100",
                                                                  "Pelmor Folvo"}));

TEST(LauncherWithoutDisplay, ExitsWithStatusOneAndAnErrorLine) {
  const std::vector<std::optional<std::string>> displays = {std::nullopt, ":65000"};
  for (const auto& display : displays) {
    SCOPED_TRACE(display.value_or("no DISPLAY"));
    Launcher launcher(PELMOR_LAUNCHER_PATH, {}, display);
    EXPECT_EQ(launcher.wait_for_exit(EXIT_TIMEOUT), 1) << launcher.how_it_ended();
    const std::string err = launcher.err();
    EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("Error: \n").size()) << "the shell's text is missing";
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "more than one line: " << err;
    EXPECT_EQ(launcher.out(), "");
  }
}

}  // namespace
}  // namespace pelmor
