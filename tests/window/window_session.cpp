#include "window_session.hpp"

#include <spawn.h>
#include <tk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "handlers.hpp"
#include "main_window.hpp"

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

void run_while_pumping(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ), 0) << "cannot run " << argv[0];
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
