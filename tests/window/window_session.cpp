// SPDX-License-Identifier: MIT
#include "window_session.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <tk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "handlers.hpp"
#include "main_window.hpp"
#include "registration_list.hpp"
#include "window_state.hpp"

extern char** environ;

namespace window_session {

using namespace std::chrono_literals;
using tessolan::main_window;

std::string text(std::initializer_list<tk::Arg> words) { return tessolan::call(words).text(); }
int number(std::initializer_list<tk::Arg> words) { return tessolan::call(words).integer(main_window.interp); }

std::vector<std::string> texts(std::initializer_list<tk::Arg> words) {
  std::vector<std::string> result;
  for (const tk::Obj& element : tessolan::call(words).elements(main_window.interp)) result.push_back(element.text());
  return result;
}

std::string var(const char* name) { return tk::get_var(main_window.interp, name).text(); }

void pump() {
  tessolan::call({"update"});
  while (Tcl_DoOneEvent(TCL_DONT_WAIT) != 0) {
  }
}

void pump_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    while (Tcl_DoOneEvent(TCL_DONT_WAIT) != 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string console_output_of(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  try {
    action();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

std::vector<std::string> console_lines_of(const std::function<void()>& action) {
  std::istringstream output(console_output_of(action));
  std::vector<std::string> lines;
  for (std::string line; std::getline(output, line);) lines.push_back(line);
  return lines;
}

std::string path_value(int slot) {
  const std::vector<std::string> cells = texts({tessolan::tv, "item", tessolan::item_id(slot), "-values"});
  return cells.size() > 1 ? cells[1] : std::string();
}

std::vector<std::string> path_values(int first, int last) {
  std::vector<std::string> values;
  for (int slot = first; slot <= last; ++slot) values.push_back(path_value(slot));
  return values;
}

PhotoPixels photo_pixels(const std::string& image) {
  Tk_PhotoHandle handle = Tk_FindPhoto(main_window.interp, image.c_str());
  if (handle == nullptr) throw tk::Error("no photo image " + image);
  Tk_PhotoImageBlock block;
  Tk_PhotoGetImage(handle, &block);
  PhotoPixels result{block.width, block.height, {}, {}};
  for (int y = 0; y < block.height; ++y) {
    for (int x = 0; x < block.width; ++x) {
      const unsigned char* pixel = block.pixelPtr + y * block.pitch + x * block.pixelSize;
      for (int c = 0; c < 3; ++c) result.rgb.push_back(pixel[block.offset[c]]);
      result.alpha.push_back(pixel[block.offset[3]]);
    }
  }
  return result;
}

bool is_filled_with(const std::string& image, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const PhotoPixels photo = photo_pixels(image);
  if (photo.width != tessolan::IMAGE_WIDTH || photo.height != tessolan::IMAGE_HEIGHT) return false;
  for (std::size_t i = 0; i < photo.rgb.size(); i += 3) {
    if (photo.rgb[i] != r || photo.rgb[i + 1] != g || photo.rgb[i + 2] != b) return false;
  }
  return true;
}

std::string row_image(int slot) { return text({tessolan::tv, "item", tessolan::item_id(slot), "-image"}); }

bool shows_blank_preview(int slot) { return is_filled_with(row_image(slot), 31, 31, 31); }

std::pair<int, int> centre_of(const std::string& widget) {
  return {number({"winfo", "rootx", widget}) + number({"winfo", "width", widget}) / 2,
          number({"winfo", "rooty", widget}) + number({"winfo", "height", widget}) / 2};
}

namespace {

// run_while_pumping, with the program's standard output going to output_file where one is given.
void run_pumping(const std::vector<std::string>& argv, const char* output_file) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output_file != nullptr) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << "cannot run " << argv[0];
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << argv[0] << " did not end within a minute";
    }
    while (Tcl_DoOneEvent(TCL_DONT_WAIT) != 0) {
    }
    std::this_thread::sleep_for(2ms);
  }
  pump();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
}

}  // namespace

void run_while_pumping(const std::vector<std::string>& argv) { run_pumping(argv, nullptr); }

std::string output_while_pumping(const std::vector<std::string>& argv) {
  char file_template[] = "/tmp/tessolan-output-XXXXXX";
  const int file = mkstemp(file_template);
  if (file < 0) throw std::runtime_error("cannot make a temporary file");
  close(file);
  run_pumping(argv, file_template);
  std::ifstream output(file_template);
  std::ostringstream text;
  text << output.rdbuf();
  std::filesystem::remove(file_template);
  return text.str();
}

std::vector<std::string> x_client(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{TESSOLAN_PYTHON3, TESSOLAN_WINDOW_TEST_DIR "/x_client.py"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

namespace {

void drop_with(const std::filesystem::path& tool, const std::vector<std::filesystem::path>& files,
               std::pair<int, int> at) {
  std::vector<std::string> argv{tool.string(), "--at", std::to_string(at.first), std::to_string(at.second), "--"};
  for (const std::filesystem::path& file : files) argv.push_back(file.string());
  run_while_pumping(argv);
}

std::filesystem::path shared_tool(const char* name) {
  const std::filesystem::path tool = std::filesystem::path(TESSOLAN_SHARED_DIR) / "tools" / name;
  return std::filesystem::exists(tool) ? tool : std::filesystem::path();
}

}  // namespace

void drop_files(const std::vector<std::filesystem::path>& files, std::pair<int, int> at) {
  drop_with(xdnd_drop_tool(), files, at);
}

void drop_files_from_gtk(const std::vector<std::filesystem::path>& files, std::pair<int, int> at) {
  drop_with(gtk_drop_tool(), files, at);
}

std::vector<std::string> qt_drag(const std::vector<std::filesystem::path>& files, std::pair<int, int> at) {
  std::vector<std::string> argv{TESSOLAN_PYTHON3, TESSOLAN_WINDOW_TEST_DIR "/qt_drag_source.py", "--at",
                                std::to_string(at.first), std::to_string(at.second)};
  for (const std::filesystem::path& file : files) argv.push_back(file.string());
  return argv;
}

void drop_files_from_qt(const std::vector<std::filesystem::path>& files, std::pair<int, int> at) {
  run_while_pumping(qt_drag(files, at));
}

std::vector<std::string> cursors_shown_during(const std::function<void()>& action) {
  char folder_template[] = "/tmp/tessolan-cursors-XXXXXX";
  const std::filesystem::path folder = mkdtemp(folder_template);
  const std::filesystem::path stop_file = folder / "stop";
  const std::string command =
      std::string(TESSOLAN_PYTHON3) + " " TESSOLAN_WINDOW_TEST_DIR "/x_client.py cursors " + stop_file.string();
  FILE* watcher = popen(command.c_str(), "r");
  if (watcher == nullptr) throw std::runtime_error("cannot run " + command);
  std::vector<std::string> cursors;
  auto read_line = [&] {
    char line[64];
    if (std::fgets(line, sizeof line, watcher) == nullptr) return false;
    cursors.emplace_back(line, std::strcspn(line, "\n"));
    return true;
  };
  // Ends the watcher and reads what it saw after its first line.
  auto finish = [&] {
    std::ofstream{stop_file.string()}.close();
    while (read_line()) {
    }
    const int status = pclose(watcher);
    std::filesystem::remove_all(folder);
    return status;
  };
  // The first line tells that the watcher is watching.
  if (!read_line()) {
    finish();
    throw std::runtime_error(command + " did not start");
  }
  try {
    action();
  } catch (...) {
    finish();
    throw;
  }
  // The event loop goes on after the work, as it does after a handler.
  for (int i = 0; i < 25; ++i) {
    pump();
    std::this_thread::sleep_for(2ms);
  }
  if (finish() != 0) throw std::runtime_error(command + " failed");
  return cursors;
}

void expect_busy_cursor_during(const std::function<void()>& action) {
  // The watch cursor's first picture as this X server draws it (a cursor theme may animate it).
  const std::vector<std::string> watch = cursors_shown_during([] {
    tessolan::call({tessolan::root, "configure", "-cursor", "watch"});
    tessolan::call({"update", "idletasks"});
    std::this_thread::sleep_for(100ms);
    tessolan::call({tessolan::root, "configure", "-cursor", ""});
    tessolan::call({"update", "idletasks"});
  });
  ASSERT_GE(watch.size(), 3u) << "the watch cursor did not show";
  ASSERT_EQ(watch.front(), watch.back());

  const std::vector<std::string> shown = cursors_shown_during(action);
  ASSERT_GE(shown.size(), 3u) << "no other cursor showed during the work";
  EXPECT_EQ(shown.front(), watch.front()) << "another cursor before the work";
  EXPECT_EQ(shown[1], watch[1]) << "another cursor than watch during the work";
  EXPECT_EQ(shown.back(), watch.front()) << "the cursor from before did not come back";
  for (std::size_t i = 1; i + 1 < shown.size(); ++i) EXPECT_NE(shown[i], watch.front()) << "shown " << i;
  EXPECT_EQ(text({tessolan::root, "cget", "-cursor"}), "");
}

namespace {

// The standard output of x_client.py with these arguments, after the window's pending redraws.
std::string x_client_output(const std::vector<std::string>& arguments) {
  pump();
  std::string command = std::string(TESSOLAN_PYTHON3) + " " TESSOLAN_WINDOW_TEST_DIR "/x_client.py";
  for (const std::string& argument : arguments) command += " " + argument;
  FILE* client = popen(command.c_str(), "r");
  if (client == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, client) != nullptr) output += buffer;
  if (pclose(client) != 0) throw std::runtime_error(command + " failed");
  return output;
}

double lightness(const std::string& colour) {
  double channels[3];
  for (int i = 0; i < 3; ++i) {
    const double value = std::stoi(colour.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    channels[i] = value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * channels[0] + 0.7152 * channels[1] + 0.0722 * channels[2];
}

}  // namespace

ShownColours shown_colours(int x, int y, int width, int height) {
  std::istringstream output(
      x_client_output({"colours", std::to_string(x), std::to_string(y), std::to_string(width), std::to_string(height)}));
  ShownColours colours;
  output >> colours.background >> colours.text;
  return colours;
}

std::string shown_pixel(int x, int y) {
  std::istringstream output(x_client_output({"pixel", std::to_string(x), std::to_string(y)}));
  std::string colour;
  output >> colour;
  return colour;
}

double contrast(const std::string& a, const std::string& b) {
  const double lighter = std::max(lightness(a), lightness(b));
  const double darker = std::min(lightness(a), lightness(b));
  return (lighter + 0.05) / (darker + 0.05);
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  run_while_pumping(argv);
}

std::filesystem::path xdnd_drop_tool() { return shared_tool("xdnd-drop"); }
std::filesystem::path gtk_drop_tool() { return shared_tool("gtk-drop"); }

void WindowTest::SetUpTestSuite() { Tcl_FindExecutable(nullptr); }

void WindowTest::SetUp() {
  startup_output_ = console_output_of([this] { tessolan::open_main_window(interp_.get()); });
  pump();
}

void WindowTest::TearDown() { tessolan::close_main_window(); }

void WindowTest::drop(const std::vector<std::filesystem::path>& files) {
  std::vector<tk::Obj> paths;
  for (const std::filesystem::path& file : files) paths.emplace_back(file.string());
  tessolan::drop_treeview(tk::list(paths));
  pump();
}

}  // namespace window_session
