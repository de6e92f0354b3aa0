// SPDX-License-Identifier: MIT
// Real drops onto the real window, from simulated file managers (xdnd-drop, gtk-drop) and from
// a second X client (x_client.py): paths that need quoting arrive exactly and are never
// evaluated, a drop anywhere on the window arrives, each dropped URI gives the file's name as
// it is on disk or says why not, and no drag source can end the window or a drop.
#include <gtest/gtest.h>
#include <tk.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.hpp"
#include "handlers.hpp"
#include "registration_list.hpp"
#include "window_guards.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace window_session;
namespace fs = std::filesystem;

// Tk and tkdnd in a second interpreter, which the window never saw.
void start_tk_with_tkdnd(Tcl_Interp* interp) {
  tk::call(interp, {"set", "argv", ""});
  ASSERT_EQ(Tcl_Init(interp), TCL_OK);
  ASSERT_EQ(Tk_Init(interp), TCL_OK) << Tcl_GetStringResult(interp);
  tk::call(interp, {"package", "require", "tkdnd"});
}

class FileDropTest : public WindowTest {
 protected:
  fs::path picture(const std::string& name) {
    const fs::path path = scratch_ / name;
    fixtures::write_png(path, fixtures::filled(8, 8, 40, 80, 120));
    return path;
  }

  fixtures::ScratchFolder scratch_;
};

// From tkdnd's drag source (xdnd-drop), GTK's (gtk-drop) and Qt's (qt_drag_source.py), which
// encode the names differently and send them as different types of data.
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
                               Source{"gtk-drop", gtk_drop_tool(), drop_files_from_gtk},
                               Source{"Qt 5", TESSOLAN_WINDOW_TEST_DIR "/qt_drag_source.py", drop_files_from_qt}}) {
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

// Qt's drag source, as KDE's file manager and every Qt 5 or 6 program drag files: QDrag with
// their URLs, started by a press and a move of the pointer. Qt serves the list only to a
// request with the drop's time stamp or from the window that the drop was sent to, and refuses
// any other. One picture, three with a name of blanks and Japanese letters, then one more.
TEST_F(FileDropTest, DropsFromQtArrive) {
  const std::vector<std::vector<fs::path>> drops{
      {picture("one.png")},
      {picture("first.png"), picture("夕焼け の 空 2.png"), picture("third.png")},
      {picture("second drop.png")}};
  std::size_t registered = 0;
  for (const std::vector<fs::path>& files : drops) {
    SCOPED_TRACE(files.front().filename().string());
    std::string ended;
    const std::vector<std::string> lines =
        console_lines_of([&] { ended = output_while_pumping(qt_drag(files, centre_of(tv))); });
    EXPECT_EQ(ended, "end copy\n");
    ASSERT_EQ(main_window.file_total_number, static_cast<int>(registered + files.size())) << var(msg);
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(path_value(static_cast<int>(registered + i)), files[i].string());
    }
    EXPECT_EQ(var(msg), "ファイルを追加しました。");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "PNG");
    registered += files.size();
  }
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
  const fs::path file = picture("after.png");
  const auto [x, y] = centre_of(tv);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  std::vector<Case> cases{
      {"a source that is gone", x_client({"vanished-source", std::to_string(x), std::to_string(y), "0"})},
      {"a source that is gone, with its types in its type list",
       x_client({"vanished-source", std::to_string(x), std::to_string(y), "1"})},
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

// tkdnd itself is left as it was: the window takes the drop before tkdnd would read it. Its
// own reading turns the escapes of UTF-8 bytes into Latin-1 characters (mojibake), which is
// why the window does not use it.
TEST_F(FileDropTest, TkdndIsLeftAsItWas) {
  tk::Interp other;
  ASSERT_NO_FATAL_FAILURE(start_tk_with_tkdnd(other.get()));
  EXPECT_EQ(text({"info", "body", "::tkdnd::urn_unquote"}),
            tk::call(other.get(), {"info", "body", "::tkdnd::urn_unquote"}).text());
  EXPECT_EQ(text({"info", "procs", "::_selection_get"}), "") << "tkdnd's reader was replaced";
  const std::string unquoted =
      text({"::tkdnd::xdnd::_normalise_data", "text/uri-list", "file:///tmp/%E6%97%A5.png"});
  if (unquoted != "/tmp/日.png") {  // a later tkdnd may decode UTF-8 itself
    EXPECT_EQ(unquoted, "/tmp/\u00e6\u0097\u00a5.png");
  }
  tk::call(other.get(), {"destroy", "."});
}

// What the drag source of x_client.py prints of the XdndFinished it got: a drop taken, or not.
constexpr char taken[] = "finished 3 XdndActionCopy\n";
constexpr char not_taken[] = "finished 0 None\n";

// Why a drop whose list never came was given up, as the console and the tooltip say.
constexpr char timed_out[] =
    "cannot read the dropped files: the program they were dragged from did not hand over their list within 5 "
    "seconds";

// The status line's tooltip (tklib's tooltip keeps each widget's text); "" when it has none.
std::string status_tooltip() {
  const std::string name = std::string("::tooltip::tooltip(") + message_label + ")";
  if (text({"info", "exists", name}) != "1") return "";
  return text({"set", name});
}

// Drops from the window tests' second X client, which drags as a file manager does and prints
// the XdndFinished it got.
class XdndDropTest : public FileDropTest {
 protected:
  void SetUp() override {
    FileDropTest::SetUp();
    at_ = centre_of(tv);
  }

  // Drops these entries of a text/uri-list, with the source's XdndLeave in `order`; returns the
  // source's account of XdndFinished.
  std::string drop_uris(const std::string& order, const std::vector<std::string>& entries) {
    std::vector<std::string> arguments{"drop", std::to_string(at_.first), std::to_string(at_.second), order};
    arguments.insert(arguments.end(), entries.begin(), entries.end());
    return output_while_pumping(x_client(arguments));
  }

  std::string uri(const fs::path& file) { return "file://" + file.string(); }

  // Runs x_client.py with these arguments and expects `answer` from it, with nothing on the
  // console or standard error; then a drop that registers.
  void expect_quiet_then_a_drop(const std::vector<std::string>& arguments, const std::string& answer) {
    testing::internal::CaptureStderr();
    std::string got;
    const std::string console = console_output_of([&] { got = output_while_pumping(x_client(arguments)); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(console, "");
    EXPECT_EQ(got, answer);
    const int before = main_window.file_total_number;
    console_output_of([&] { EXPECT_EQ(drop_uris("none", {uri(picture("next.png"))}), taken); });
    EXPECT_EQ(main_window.file_total_number, before + 1) << "the next drop did not register";
  }

  std::pair<int, int> at_;  // where the drops go: the list's centre
};

// Wayland compositors' bridges to X11 (mutter with XWayland, sway) send XdndLeave while the
// drop's data is still on its way: right after XdndDrop, or once the window has asked for the
// data. The drop goes on all the same, and each arrives whole.
TEST_F(XdndDropTest, ALeaveDuringTheDropDoesNotEndIt) {
  const fs::path file = picture("left.png");
  int expected = 0;
  for (const char* order : {"none", "after-drop", "before-data"}) {
    SCOPED_TRACE(order);
    std::string finished;
    const std::vector<std::string> lines = console_lines_of([&] { finished = drop_uris(order, {uri(file)}); });
    EXPECT_EQ(finished, taken);
    ++expected;
    ASSERT_EQ(main_window.file_total_number, expected) << "the drop was lost";
    EXPECT_EQ(path_value(expected - 1), file.string());
    EXPECT_EQ(lines, (std::vector<std::string>{"PNG", "file_num = " + std::to_string(expected), "val_max = 600"}));
    EXPECT_EQ(var(msg), "ファイルを追加しました。");
  }
}

// What the source reads in XdndFinished (XDND 5: bit 0 of data.l[1], the action in data.l[2];
// bit 1 as tkdnd's drag sources read it): a drop taken; one refused while the window takes
// none; one whose data never comes, given up after 5 s while the window goes on answering
// (another drag meanwhile is told that the window takes nothing now), which the console and
// the status line's tooltip say.
TEST_F(XdndDropTest, TheSourceIsToldTheOutcome) {
  const fs::path file = picture("told.png");
  EXPECT_EQ(drop_uris("none", {uri(file)}), taken);
  EXPECT_EQ(main_window.file_total_number, 1);
  {
    const DropsRefused refused;
    EXPECT_EQ(drop_uris("none", {uri(file)}), not_taken);
  }
  EXPECT_EQ(main_window.file_total_number, 1);

  // A second drag comes over the window while it waits for the data, from a client that Tk
  // starts a second into the wait.
  const fs::path meanwhile = scratch_ / "meanwhile";
  std::vector<tk::Obj> command;
  for (const std::string& word : x_client({"drop-status", std::to_string(at_.first), std::to_string(at_.second)})) {
    command.emplace_back(word);
  }
  command.emplace_back(">");
  command.emplace_back(meanwhile.string());
  command.emplace_back("&");
  command.insert(command.begin(), tk::Obj("exec"));
  call({"after", 1000, tk::list(command)});
  testing::internal::CaptureStderr();
  std::string finished;
  const std::vector<std::string> console = console_lines_of([&] { finished = drop_uris("no-data", {uri(file)}); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(finished, not_taken);
  EXPECT_EQ(console, (std::vector<std::string>{timed_out, "file_num = 1", "val_max = 600"}));
  EXPECT_EQ(status_tooltip(), timed_out);
  EXPECT_EQ(main_window.file_total_number, 1);
  for (int i = 0; i < 500 && fixtures::read_file(meanwhile).empty(); ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::uint8_t> told = fixtures::read_file(meanwhile);
  EXPECT_EQ(std::string(told.begin(), told.end()), "refused\n") << "the window did not answer while it waited";
  EXPECT_EQ(output_while_pumping(x_client({"drop-status", std::to_string(at_.first), std::to_string(at_.second)})),
            "accepted\n");
  EXPECT_EQ(drop_uris("none", {uri(file)}), taken) << "the next drop";
  EXPECT_EQ(main_window.file_total_number, 2);
}

// Each way in which a drag source may answer the window's request for the list: the window
// takes the answer to its own request (the drop's time stamp, from the window dropped on, as
// Qt demands), whole or in pieces (INCR), and no other; a refusal, or something that is no list,
// ends the wait at once (the time-out's reason would say otherwise), with its reason on the
// console and in the status line's tooltip. Each is followed by a drop that registers.
TEST_F(XdndDropTest, EachAnswerToTheRequestForTheList) {
  const fs::path file = picture("answered.png");
  const fs::path next = picture("next one.png");
  const char* const refused = "cannot read the dropped files: the program they were dragged from refused to hand "
                              "over their list";
  const char* const no_list = "cannot read the dropped files: the program they were dragged from sent something "
                              "that is no list of files";
  struct Case {
    const char* answer;
    const char* reason;  // nullptr: the drop is taken
  };
  const Case cases[] = {{"right", nullptr},      {"twice", nullptr},       {"late", nullptr},
                        {"incr", nullptr},       {"stale-first", nullptr}, {"refuse", refused},
                        {"refuse-as-qt", refused}, {"not-a-list", no_list}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const int before = main_window.file_total_number;
    std::string finished;
    const std::vector<std::string> lines = console_lines_of([&] { finished = drop_uris(c.answer, {uri(file)}); });
    if (c.reason == nullptr) {
      EXPECT_EQ(finished, taken);
      ASSERT_EQ(main_window.file_total_number, before + 1);
      EXPECT_EQ(path_value(before), file.string());
      EXPECT_EQ(var(msg), "ファイルを追加しました。");
    } else {
      EXPECT_EQ(finished, not_taken);
      EXPECT_EQ(main_window.file_total_number, before);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.reason);
      EXPECT_EQ(status_tooltip(), c.reason);
      EXPECT_EQ(var(msg), "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。");
    }
    console_output_of([&] { EXPECT_EQ(drop_uris("none", {uri(next)}), taken); });
    ASSERT_EQ(main_window.file_total_number, (c.reason == nullptr ? before + 1 : before) + 1);
    EXPECT_EQ(path_value(main_window.file_total_number - 1), next.string()) << "the next drop read other data";
    console_output_of([] { right_click_delete_all(); });
  }
}

// Two or three drag sources at once (x_client.py drop-chaos), each message of each in any
// order, their data answered in every way of the test above or never, their windows destroyed
// at any point, drops while another's data is awaited: after each sequence a new, well-formed
// drag source gets XdndStatus, is accepted once a drop still awaited has given up (5 s at
// most), and its drop registers. The seeds follow from one that changes from run to run, or
// from TESSOLAN_DROP_CHAOS_SEED; a failure names its seed, which x_client.py replays.
TEST_F(XdndDropTest, NoSequenceOfDragsLeavesTheWindowRefusingDrops) {
  const char* fixed = std::getenv("TESSOLAN_DROP_CHAOS_SEED");
  const unsigned long first_seed = fixed != nullptr ? std::stoul(fixed) : std::random_device{}() % 1000000;
  const fs::path file = picture("after the chaos.png");
  for (unsigned long seed = first_seed; seed < first_seed + 32; ++seed) {
    const std::string replay = "seed " + std::to_string(seed) + " (replay: TESSOLAN_DROP_CHAOS_SEED=" +
                               std::to_string(seed) + ", or x_client.py drop-chaos X Y " + std::to_string(seed) +
                               " FILE beside a window)";
    SCOPED_TRACE(replay);
    const int before = main_window.file_total_number;
    std::string said;
    console_output_of([&] {
      said = output_while_pumping(x_client({"drop-chaos", std::to_string(at_.first), std::to_string(at_.second),
                                            std::to_string(seed), file.string()}));
    });
    ASSERT_EQ(said, "ok\n");
    ASSERT_EQ(main_window.file_total_number, before + 1) << "the new source's drop did not register";
    EXPECT_EQ(path_value(before), file.string());
    EXPECT_FALSE(drops_refused());
    if (main_window.file_total_number == FILE_NUM_MAX) console_output_of([] { right_click_delete_all(); });
  }
}

// A source whose XdndTypeList is no list of atoms as XDND has it (format 32) gets no answer;
// format 8 or 16 made tkdnd read past the end of Xlib's buffer and end the program. Each is
// followed by a drop that registers.
TEST_F(XdndDropTest, MalformedTypeListsGetNoAnswer) {
  struct Case {
    const char* kind;
    const char* answer;
  };
  const Case cases[] = {{"32:5", "answered\n"},  // a sound list, that the client's messages are right
                        {"8:7", "no answer\n"},      {"8:3000000", "no answer\n"}, {"16:3", "no answer\n"},
                        {"16:1000000", "no answer\n"}, {"32:100000", "no answer\n"}, {"missing", "no answer\n"},
                        {"empty", "no answer\n"},    {"string", "no answer\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    expect_quiet_then_a_drop({"bad-type-list", std::to_string(at_.first), std::to_string(at_.second), c.kind},
                             c.answer);
  }
}

// The other messages that tkdnd took without checking them. Before, a position from a window
// that had sent no XdndEnter (or an enter that tkdnd ignored) printed "XDND position event from
// unexpected source" on the console, a leave from any window ended the drag over the window,
// and an XdndStatus was a Tcl error on standard error. Each is followed by a drop that registers.
TEST_F(XdndDropTest, StrayMessagesChangeNothing) {
  struct Case {
    const char* kind;
    const char* answer;
  };
  const Case cases[] = {{"position", "no answer\n"},       {"drop", "no answer\n"},
                        {"leave", "accepted\n"},           // the drag of the real source goes on
                        {"status", "no answer\n"},         {"finished", "no answer\n"},
                        {"enter-format-8", "no answer\n"}, {"old-version", "no answer\n"},
                        {"inner-window", "no answer\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    expect_quiet_then_a_drop({"stray", std::to_string(at_.first), std::to_string(at_.second), c.kind}, c.answer);
  }
}

// Each entry of a text/uri-list as a file manager or browser drops it alone: the console, the
// list and the status line.
TEST_F(XdndDropTest, UriEntriesGiveTheirFilesOrSayWhyNot) {
  const fs::path file = picture("entry.png");
  const fs::path not_utf8 = picture("bad\xFF.png");
  const std::string folder = scratch_.path().string();
  const std::string unsupported = "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。";
  struct Case {
    std::string entry;
    std::string console;  // the first line
    std::string listed;   // what the list shows in the next slot; empty: nothing registered
  };
  const Case cases[] = {
      {"file://localhost" + file.string(), "PNG", file.string()},
      {"file://" + file.string(), "PNG", file.string()},
      {"file:" + file.string(), "PNG", file.string()},
      {"file://" + folder + "/bad%FF.png", "PNG", folder + "/bad\uFFFD.png"},
      {"file://otherhost" + file.string(),
       "cannot read file://otherhost" + file.string() + ": the file is on the computer otherhost, not on this one",
       ""},
      {"file://" + folder + "/entry%00.png",
       "cannot read file://" + folder + "/entry%00.png: the name holds a NUL byte (%00), which no file name can", ""},
      {"file://" + folder + "/entry%G1.png",
       "cannot read file://" + folder +
           "/entry%G1.png: \"%G1\" is no percent-escape (a % stands before two hexadecimal digits)",
       ""},
      {"http://example.com/entry.png",
       "cannot read http://example.com/entry.png: not a file of this computer (only files can be dropped here, not "
       "web addresses)",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const int before = main_window.file_total_number;
    const std::vector<std::string> lines = console_lines_of([&] { EXPECT_EQ(drop_uris("none", {c.entry}), taken); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.console);
    if (c.listed.empty()) {
      EXPECT_EQ(main_window.file_total_number, before);
      EXPECT_EQ(var(msg), unsupported);
    } else {
      ASSERT_EQ(main_window.file_total_number, before + 1);
      EXPECT_EQ(path_value(before), c.listed);
      EXPECT_EQ(var(msg), "ファイルを追加しました。");
    }
  }
  EXPECT_EQ(read_path_value(3), not_utf8.string()) << "the name's bytes were changed";
}

// A name that is no UTF-8 keeps its bytes from the drop through the list, its removal and the
// output, to the converter; the console names it as its bytes are.
TEST_F(XdndDropTest, NamesThatAreNoUtf8KeepTheirBytes) {
  const fs::path first = picture("first.png");
  const fs::path not_utf8 = picture("bad\xFF\x82\xA0.png");  // \x82\xA0: the Shift-JIS bytes of あ
  const std::string missing = scratch_.path().string() + "/gone\xFE.png";
  const std::string folder = scratch_.path().string();
  const std::vector<std::string> lines = console_lines_of([&] {
    drop_uris("none", {uri(first), "file://" + folder + "/bad%FF%82%A0.png", "file://" + folder + "/gone%FE.png"});
  });
  ASSERT_EQ(main_window.file_total_number, 2);
  EXPECT_EQ(path_value(1), folder + "/bad\uFFFD\uFFFD\uFFFD.png");
  EXPECT_EQ(read_path_value(1), not_utf8.string());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2].find("cannot read " + missing + ": "), 0u) << lines[2];

  // Removing the first picture moves the second up, with its bytes.
  call({tv, "selection", "set", item_id(0)});
  const std::vector<std::string> moved = console_lines_of([] { keyInput(); });
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(moved[0], "Item_00 Item_01 ('01', '" + not_utf8.string() + "')");
  EXPECT_EQ(read_path_value(0), not_utf8.string());

  const fs::path output = scratch_ / "out.mid";
  tk::set_var(main_window.interp, "test_answer", output.string());
  tk::eval_fixed(main_window.interp, "proc tk_getSaveFile {args} {return $::test_answer}");
  const std::vector<std::string> written = console_lines_of([] { output_midi(); });
  EXPECT_EQ(var(msg), "MIDIファイルの出力が完了しました。");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0], not_utf8.string());
  EXPECT_TRUE(fs::exists(output));
}

}  // namespace
}  // namespace tessolan
