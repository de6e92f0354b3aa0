// Real drops from a simulated file manager (xdnd-drop) onto the real window: paths that need
// quoting arrive exactly and are never evaluated, a drop anywhere on the window arrives, and
// tkdnd's URI decoding gives each name as it is on disk.
#include <gtest/gtest.h>
#include <tk.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "file_drop_x11.hpp"
#include "fixtures.hpp"
#include "handlers.hpp"
#include "window_session.hpp"

namespace tessolan {
namespace {

using namespace window_session;
namespace fs = std::filesystem;

class FileDropTest : public WindowTest {
 protected:
  fs::path picture(const std::string& name) {
    const fs::path path = scratch_ / name;
    fixtures::write_png(path, fixtures::filled(8, 8, 40, 80, 120));
    return path;
  }

  fixtures::ScratchFolder scratch_;
};

// From tkdnd's drag source (xdnd-drop) and from GTK's (gtk-drop), which encode the names
// differently and send them as different types of data.
TEST_F(FileDropTest, NamesThatNeedQuotingArriveExactly) {
  const std::vector<std::string> names{
      "blank and  two blanks.png", "{braced}.png", "un{balanced.png", "close}only.png", "brackets [x].png",
      "[set ::evaluated 1].png",   "$HOME.png",    "$::env(HOME).png", "semi;colon.png", "double\"quote.png",
      "single'quote.png",          "back\\slash.png", "back\\{slash brace.png", "日本.png", "夕焼け の 空 2.png",
      "%41 percent.png",           "#hash.png",    "tab\there.png",   "plus+and&amp.png", "ü é ß.png",
      "smile 😀 and 𝄞.png"};
  std::vector<fs::path> files;
  for (const std::string& name : names) files.push_back(picture(name));
  // And a folder whose own name needs quoting.
  fs::create_directory(scratch_ / "dir {x} [y]");
  files.push_back(picture("dir {x} [y]/inner $z.png"));

  struct Source {
    const char* name;
    fs::path tool;
    void (*drop)(const std::vector<fs::path>&, std::pair<int, int>);
  };
  std::string absent;
  for (const Source& source : {Source{"xdnd-drop", xdnd_drop_tool(), drop_files},
                               Source{"gtk-drop", gtk_drop_tool(), drop_files_from_gtk}}) {
    SCOPED_TRACE(source.name);
    if (source.tool.empty()) {
      absent += std::string(" ") + source.name;
      continue;
    }
    console_output_of([] { right_click_delete_all(); });
    source.drop(files, centre_of(tv));

    ASSERT_EQ(main_window.file_total_number, static_cast<int>(files.size())) << var(msg);
    EXPECT_EQ(var(msg), "ファイルを追加しました。");
    for (std::size_t slot = 0; slot < files.size(); ++slot) {
      EXPECT_EQ(path_value(static_cast<int>(slot)), files[slot].string());
    }
    EXPECT_EQ(text({"info", "exists", "::evaluated"}), "0") << "a dropped name was evaluated as script";
  }
  if (!absent.empty()) GTEST_SKIP() << TESSOLAN_SHARED_DIR "/tools lacks" << absent << ": no drops from there";
}

// The widgets of the window, each the innermost one under the point of a drop.
// The empty-list hint comes first, while it is shown.
const char* const drop_points[] = {front_mes_label, title_label, topcomment_label, chkbox_isOutReset,
                                   save_button,     tv,          v_scr,            h_scr,
                                   file_num_label,  message_label, l_frame_chk};

TEST_F(FileDropTest, ADropAnywhereOnTheWindowArrives) {
  SKIP_WITHOUT_XDND_DROP();
  const fs::path file = picture("anywhere.png");
  int expected = 0;
  for (const char* widget : drop_points) {
    SCOPED_TRACE(widget);
    std::pair<int, int> at = centre_of(widget);
    if (std::string(widget) == l_frame_chk) at.second = number({"winfo", "rooty", widget}) + 3;  // its caption
    // The last drop left the pointer over its widget; moving on hides a tooltip shown there.
    const auto [away_x, away_y] = centre_of(title_label);
    xdotool({"mousemove", std::to_string(away_x), std::to_string(away_y)});
    ASSERT_EQ(text({"winfo", "containing", at.first, at.second}), widget);
    drop_files({file}, at);
    ++expected;
    EXPECT_EQ(main_window.file_total_number, expected) << "the drop did not arrive";
    EXPECT_EQ(var(msg), "ファイルを追加しました。");
    call({"set", msg, ""});
  }
  // The padding of a frame at the window's left edge belongs to no widget but the frames.
  const int x = number({"winfo", "rootx", root}) + 2;
  const int y = number({"winfo", "rooty", frame_bottom}) + 2;
  ASSERT_EQ(text({"winfo", "containing", x, y}), frame_bottom);
  drop_files({file}, {x, y});
  EXPECT_EQ(main_window.file_total_number, expected + 1);
}

// A drag source whose window is gone by the time the window answers it, as when a file
// manager closes or crashes in the middle of a drag: the window goes on, says nothing, and
// the next drop works. Told by a second X client, which names a window that it has just
// destroyed (tkdnd reads the source's type list when the source says it keeps one there),
// and by GTK's drag source, ended while it drags over the window.
TEST_F(FileDropTest, ADragSourceThatVanishedChangesNothing) {
  const std::string window = text({"wm", "frame", root});
  const fs::path file = picture("after.png");
  const auto [x, y] = centre_of(tv);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  std::vector<Case> cases{
      {"a source that is gone", {TESSOLAN_PYTHON3, TESSOLAN_SOURCE_DIR "/tests/window/x_client.py", "vanished-source",
                                 window, "0"}},
      {"a source that is gone, with its types in its type list",
       {TESSOLAN_PYTHON3, TESSOLAN_SOURCE_DIR "/tests/window/x_client.py", "vanished-source", window, "1"}},
  };
  // And a GTK file manager that quits while it drags over the window, where that tool is.
  if (!gtk_drop_tool().empty()) {
    cases.push_back({"GTK's source ended in the middle of its drag",
                     {gtk_drop_tool().string(), "--hold", "--at", std::to_string(x), std::to_string(y), "--",
                      file.string()}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const std::string console = console_output_of([&] {
      run_while_pumping(c.argv);
      // A round trip to the X server, so that the errors of the window's answers are in.
      text({"winfo", "pointerxy", root});
      pump();
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(console, "");
    EXPECT_EQ(main_window.file_total_number, 0);
    EXPECT_EQ(var(msg), "");
  }
  SKIP_WITHOUT_XDND_DROP();
  drop_files({file}, {x, y});
  ASSERT_EQ(main_window.file_total_number, 1);
  EXPECT_EQ(path_value(0), file.string());
  EXPECT_EQ(var(msg), "ファイルを追加しました。");
}

// While a drop is worked on, the busy cursor shows over the window, and the cursor from
// before comes back; seen as the X server shows it, with the pointer over the list.
TEST_F(FileDropTest, BusyCursorWhileADropIsWorkedOn) {
  std::vector<tk::Obj> paths;
  for (int i = 0; i < 4; ++i) {
    const fs::path path = scratch_ / ("large " + std::to_string(i) + ".png");
    fixtures::write_png(path, fixtures::filled(3000, 3000, static_cast<std::uint8_t>(50 * i), 90, 30));
    paths.emplace_back(path.string());
  }
  const auto [x, y] = centre_of(tv);
  xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  const tk::Obj drop_data = tk::list(paths);
  // The Tcl command that the drop targets call.
  expect_busy_cursor_during([&] { console_output_of([&] { call({"drop_treeview", drop_data}); }); });
  EXPECT_EQ(main_window.file_total_number, 4);
}

// A GTK file manager sends a list too long for one property (here over 300 KB of URIs) in
// pieces, by the incremental transfer; the window must read it whole, and read the next drop
// afresh.
TEST_F(FileDropTest, LongListsFromGtkArriveWholeAndAlone) {
  SKIP_WITHOUT_GTK_DROP();
  // Three folder levels of long names, which also need percent-encoding.
  fs::path folder = scratch_.path();
  for (const char* level : {"a", "b", "c"}) {
    folder /= std::string(level) + " 日本 " + std::string(240, 'x');
    fs::create_directory(folder);
  }
  std::vector<fs::path> files;
  std::vector<std::string> registered;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "picture " + std::to_string(i) + std::string(200, 'y') + ".png";
    if (i == 7 || i == 150 || i == 299) {
      files.push_back(picture(fs::relative(folder / name, scratch_.path()).string()));
      registered.push_back(files.back().string());
    } else {
      files.push_back(folder / ("missing " + name));
    }
  }
  ASSERT_GT(files.front().string().size(), 1000u);

  const std::vector<std::string> lines = console_lines_of([&] { drop_files_from_gtk(files, centre_of(tv)); });
  ASSERT_EQ(main_window.file_total_number, 3) << var(msg);
  EXPECT_EQ(path_values(0, 2), registered);
  EXPECT_EQ(var(msg), "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。");
  ASSERT_EQ(lines.size(), 302u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool real = i == 7 || i == 150 || i == 299;
    if (real) {
      EXPECT_EQ(lines[i], "PNG");
    } else {
      EXPECT_NE(lines[i].find(files[i].string()), std::string::npos) << "line " << i << " does not name its file";
    }
  }

  const fs::path next = picture("next.png");
  drop_files_from_gtk({next}, centre_of(tv));
  ASSERT_EQ(main_window.file_total_number, 4) << var(msg);
  EXPECT_EQ(path_value(3), next.string());
  EXPECT_EQ(var(msg), "ファイルを追加しました。");
}

// What tkdnd makes of a text/uri-list that a file manager sends, with the window's repair.
TEST_F(FileDropTest, UriListsDecodeToTheNamesOnDisk) {
  struct Case {
    const char* uri_list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///tmp/%E6%97%A5%E6%9C%AC.png", {"/tmp/日本.png"}},
      {"file:///tmp/%e6%97%a5%e6%9c%ac.png", {"/tmp/日本.png"}},  // lower-case escapes
      {"file:///tmp/日本.png", {"/tmp/日本.png"}},                // sent without escapes
      {"file:///tmp/%C3%BC%20x.png\r\nfile:///tmp/%7Bb%7D%5B%24%5D.png\r\n", {"/tmp/ü x.png", "/tmp/{b}[$].png"}},
      {"file:///tmp/%2541.png", {"/tmp/%41.png"}},
      {"file:///tmp/100%.png", {"/tmp/100%.png"}},  // a lone percent sign stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri_list);
    const tk::Obj paths = call({"::tkdnd::xdnd::_normalise_data", "text/uri-list", c.uri_list});
    std::vector<std::string> got;
    for (const tk::Obj& path : paths.elements(main_window.interp)) got.push_back(path.text());
    EXPECT_EQ(got, c.paths);
  }
  EXPECT_FALSE(repair_uri_decoding(main_window.interp)) << "a second repair has nothing left to do";
}

// Tk and tkdnd in a second interpreter, which the window never saw.
void start_tk_with_tkdnd(Tcl_Interp* interp) {
  tk::call(interp, {"set", "argv", ""});
  ASSERT_EQ(Tcl_Init(interp), TCL_OK);
  ASSERT_EQ(Tk_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
  tk::call(interp, {"package", "require", "tkdnd"});
}

TEST_F(FileDropTest, TkdndThatDecodesUtf8IsLeftAsItWas) {
  // A tkdnd whose unquoting already decodes UTF-8, as later versions do.
  tk::Interp other;
  ASSERT_NO_FATAL_FAILURE(start_tk_with_tkdnd(other.get()));
  tk::call(other.get(), {"rename", "::tkdnd::urn_unquote", "::tkdnd::latin1_unquote"});
  tk::eval_fixed(other.get(),
                 "proc ::tkdnd::urn_unquote {url} {encoding convertfrom utf-8 [::tkdnd::latin1_unquote $url]}");
  const std::string body = tk::call(other.get(), {"info", "body", "::tkdnd::urn_unquote"}).text();

  EXPECT_FALSE(repair_uri_decoding(other.get()));
  EXPECT_EQ(tk::call(other.get(), {"info", "body", "::tkdnd::urn_unquote"}).text(), body);
  tk::call(other.get(), {"destroy", "."});
}

TEST_F(FileDropTest, UnrepairedTkdndGivesMojibake) {
  // The fault as this tkdnd has it, in an interpreter that the window did not repair.
  tk::Interp other;
  ASSERT_NO_FATAL_FAILURE(start_tk_with_tkdnd(other.get()));
  const std::string unquoted =
      tk::call(other.get(), {"::tkdnd::xdnd::_normalise_data", "text/uri-list", "file:///tmp/%E6%97%A5.png"}).text();
  if (unquoted == "/tmp/日.png") GTEST_SKIP() << "this tkdnd decodes UTF-8 itself";
  EXPECT_TRUE(repair_uri_decoding(other.get()));
  EXPECT_EQ(
      tk::call(other.get(), {"::tkdnd::xdnd::_normalise_data", "text/uri-list", "file:///tmp/%E6%97%A5.png"}).text(),
      "/tmp/日.png");
  tk::call(other.get(), {"destroy", "."});
}

}  // namespace
}  // namespace tessolan
