// SPDX-License-Identifier: MIT
// The real main window, built in the test's own process on the X server that with-xvfb
// started, for the window tests: reading it through Tk, pumping its event loop, and acting on
// it as a user would, with real drops (xdnd-drop), pointer clicks and key presses (xdotool).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tk.hpp"
#include "window_state.hpp"

namespace window_session {

// Results of one Tk command in the window's interpreter.
std::string text(std::initializer_list<tk::Arg> words);
int number(std::initializer_list<tk::Arg> words);
std::vector<std::string> texts(std::initializer_list<tk::Arg> words);
std::string var(const char* name);

// Handles every pending event and redraw, as the event loop does between two user actions.
void pump();

// Keeps the event loop running for a while, handling events as they come.
void pump_for(std::chrono::milliseconds duration);

// What `action` printed on standard output, as it stands and as lines.
std::string console_output_of(const std::function<void()>& action);
std::vector<std::string> console_lines_of(const std::function<void()>& action);

// A slot's path value; "" when it is absent or empty, which no reader tells apart.
std::string path_value(int slot);
std::vector<std::string> path_values(int first, int last);

// The pixels of a photo image, lines from the top: RGB bytes, and one alpha byte per pixel.
struct PhotoPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alpha;
};
PhotoPixels photo_pixels(const std::string& image);

// Whether a photo image is 64x64 and every pixel of it is (r, g, b).
bool is_filled_with(const std::string& image, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The image that a slot's row shows, and whether it is a blank preview (every pixel 31, 31, 31).
std::string row_image(int slot);
bool shows_blank_preview(int slot);

// The centre of a widget on the screen.
std::pair<int, int> centre_of(const std::string& widget);

// Runs a program to its end while the window's event loop goes on; fails the test when it
// cannot be run or ends with a status other than 0. The second form returns what the program
// printed on standard output.
void run_while_pumping(const std::vector<std::string>& argv);
std::string output_while_pumping(const std::vector<std::string>& argv);

// The command line of the window tests' second X client (tests/window/x_client.py) with these
// arguments, for run_while_pumping.
std::vector<std::string> x_client(const std::vector<std::string>& arguments);

// Drops `files` onto screen point (x, y) from a simulated file manager, and handles the drop:
// tkdnd's drag source (xdnd-drop), or GTK's, as GNOME Files, Thunar and most file choosers
// drag (gtk-drop, which also carries lists too long for xdnd-drop).
void drop_files(const std::vector<std::filesystem::path>& files, std::pair<int, int> at);
void drop_files_from_gtk(const std::vector<std::filesystem::path>& files, std::pair<int, int> at);

// The command line of the window tests' Qt 5 drag source (tests/window/qt_drag_source.py),
// which drags `files` onto screen point (x, y) as KDE's file manager and every Qt program drag,
// for run_while_pumping; it prints how the drag ended ("end copy" when the window took it).
std::vector<std::string> qt_drag(const std::vector<std::filesystem::path>& files, std::pair<int, int> at);
void drop_files_from_qt(const std::vector<std::filesystem::path>& files, std::pair<int, int> at);

// The cursors that the X server shows while `action` runs (a second X client watches them,
// tests/window/x_client.py): one digest of its picture for the cursor shown at the start, and
// one more each time it changes, up to 50 ms after the end, while the event loop goes on.
std::vector<std::string> cursors_shown_during(const std::function<void()>& action);

// Expects the busy cursor (watch) to show over the window while `action` runs, and the cursor
// from before to come back after it, as the X server shows them where the pointer is.
void expect_busy_cursor_during(const std::function<void()>& action);

// Colours as the X server shows them (#rrggbb), read by a second X client: in a box of the
// screen, the most common one and the one most unlike it in lightness; and one pixel's.
struct ShownColours {
  std::string background;
  std::string text;
};
ShownColours shown_colours(int x, int y, int width, int height);
std::string shown_pixel(int x, int y);

// The contrast ratio of two colours #rrggbb (WCAG 2: 1 for the same lightness, up to 21).
double contrast(const std::string& a, const std::string& b);

// xdotool with these arguments, then the events it caused.
void xdotool(const std::vector<std::string>& arguments);

// The tools of ../shared (xdnd-drop, gtk-drop); empty when that folder is absent.
std::filesystem::path xdnd_drop_tool();
std::filesystem::path gtk_drop_tool();

// Each test gets a new interpreter with a new window, as a start of the program would; what
// the start-up printed is kept in startup_output_.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Registers pictures by the drop handler itself, as a drop of these paths would.
  void drop(const std::vector<std::filesystem::path>& files);

  tk::Interp interp_;
  std::string startup_output_;
};

// Skips the test, saying why, when ../shared/tools/xdnd-drop is absent.
#define SKIP_WITHOUT_XDND_DROP()                                                            \
  if (window_session::xdnd_drop_tool().empty()) {                                           \
    GTEST_SKIP() << TESSOLAN_SHARED_DIR "/tools/xdnd-drop is absent: no real drops here";   \
  }

// Skips the test, saying why, when ../shared/tools/gtk-drop is absent.
#define SKIP_WITHOUT_GTK_DROP()                                                              \
  if (window_session::gtk_drop_tool().empty()) {                                             \
    GTEST_SKIP() << TESSOLAN_SHARED_DIR "/tools/gtk-drop is absent: no GTK drags here";      \
  }

}  // namespace window_session
