// SPDX-License-Identifier: MIT
// The status line's tooltip, read from the screen as a user sees it: after a drop or an output
// that failed, it lists each file that could not be read or written with the reason, the same
// lines as the console; after one that did not fail, the status line shows no tooltip.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "handlers.hpp"
#include "window_session.hpp"
#include "window_state.hpp"

namespace tessolan {
namespace {

using namespace window_session;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StatusTooltipTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A tooltip on the screen: a viewable label outside the main window; its text, or "".
    tk::eval_fixed(main_window.interp, R"(
      proc shown_tooltip {{w .}} {
        if {[winfo toplevel $w] ne "." && [winfo viewable $w] && [winfo class $w] eq "Label"} {
          return $w
        }
        foreach child [winfo children $w] {
          set found [shown_tooltip $child]
          if {$found ne ""} {return $found}
        }
        return ""
      }
      proc tk_getSaveFile {args} {return $::test_dialog_answer})");
  }

  // Moves the pointer off the status line and back over it, and returns the label of the
  // tooltip that shows then, or "" when none shows within three seconds (a loaded machine's X
  // server may be slow to report the pointer's move).
  std::string tooltip_over_status_line() {
    const auto [away_x, away_y] = centre_of(title_label);
    xdotool({"mousemove", std::to_string(away_x), std::to_string(away_y)});
    pump_for(200ms);
    const auto [x, y] = centre_of(message_label);
    xdotool({"mousemove", std::to_string(x), std::to_string(y)});
    const auto moved = std::chrono::steady_clock::now();
    std::string label;
    while (label.empty() && std::chrono::steady_clock::now() - moved < 3s) {
      pump_for(5ms);
      label = text({"shown_tooltip"});
    }
    if (!label.empty()) {
      // Tcl's timers count whole milliseconds of another clock, so the tooltip's 100 ms may
      // read a fraction of a millisecond short here; at once would be far shorter.
      EXPECT_GE(std::chrono::steady_clock::now() - moved, 95ms) << "shown at once";
    }
    return label;
  }

  std::string tooltip_text_over_status_line() {
    const std::string label = tooltip_over_status_line();
    if (label.empty()) return "";
    EXPECT_EQ(text({label, "cget", "-font"}), font_tooltip);
    EXPECT_EQ(text({label, "cget", "-foreground"}), theme_string);
    EXPECT_EQ(text({label, "cget", "-background"}), theme_back);
    return text({label, "cget", "-text"});
  }

  fixtures::ScratchFolder scratch_;
};

std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.starts_with(start)) found.push_back(line);
  }
  return found;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// A drop of a picture, a missing file, a truncated PNG and a text file: the unsupported-file
// message as before, and in the tooltip the three reasons, as the console printed them.
TEST_F(StatusTooltipTest, ListsTheFilesOfTheLastDropThatFailed) {
  const fs::path good = scratch_ / "good.png";
  fixtures::write_png(good, fixtures::filled(80, 40, 200, 100, 50));
  std::vector<std::uint8_t> png = fixtures::read_file(good);
  png.resize(png.size() / 2);
  const fs::path truncated = scratch_ / "truncated.png";
  fixtures::write_file(truncated, png);
  const fs::path notes = scratch_ / "notes.txt";
  fixtures::write_file(notes, {'h', 'i', '\n'});
  const fs::path missing = scratch_ / "gone.png";

  const std::vector<std::string> lines = console_lines_of([&] { drop({good, missing, truncated, notes}); });
  EXPECT_EQ(var(msg), "対応外のファイルです。BMP, JPEG, PNG 以外は読み込めません。");
  const std::vector<std::string> reasons = starting_with(lines, "cannot read ");
  ASSERT_EQ(reasons.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_NE(reasons[0].find(missing.string()), std::string::npos) << reasons[0];
  EXPECT_NE(reasons[1].find(truncated.string()), std::string::npos) << reasons[1];
  EXPECT_NE(reasons[2].find(notes.string()), std::string::npos) << reasons[2];
  EXPECT_EQ(tooltip_text_over_status_line(), joined(reasons));

  // A drop without a failure takes the list away: the status line shows no tooltip.
  drop({good});
  EXPECT_EQ(var(msg), "ファイルを追加しました。");
  EXPECT_EQ(tooltip_over_status_line(), "");
}

// An output whose picture is gone, then one into a folder that does not exist: each time the one reason,
// and an output that succeeds, or whose dialog is cancelled, leaves no tooltip.
TEST_F(StatusTooltipTest, ListsTheFileThatTheLastOutputCouldNotReadOrWrite) {
  const fs::path picture = scratch_ / "picture.png";
  fixtures::write_png(picture, fixtures::filled(16, 8, 0, 100, 0));
  drop({picture});
  const fs::path target = scratch_ / "upload.mid";

  fs::rename(picture, scratch_ / "moved.png");
  tk::set_var(main_window.interp, "test_dialog_answer", target.string());
  std::vector<std::string> reasons = starting_with(console_lines_of([] { output_midi(); }), "cannot ");
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find(picture.string()), std::string::npos) << reasons[0];
  EXPECT_EQ(var(msg), "何らかの理由でMIDIファイルを出力できません。再度試して下さい。");
  EXPECT_EQ(tooltip_text_over_status_line(), reasons[0]);

  fs::rename(scratch_ / "moved.png", picture);
  const fs::path unwritable = scratch_ / "no such folder" / "upload.mid";
  tk::set_var(main_window.interp, "test_dialog_answer", unwritable.string());
  reasons = starting_with(console_lines_of([] { output_midi(); }), "cannot ");
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find(unwritable.string()), std::string::npos) << reasons[0];
  EXPECT_EQ(tooltip_text_over_status_line(), reasons[0]);

  tk::set_var(main_window.interp, "test_dialog_answer", target.string());
  output_midi();
  EXPECT_EQ(var(msg), "MIDIファイルの出力が完了しました。");
  EXPECT_EQ(tooltip_over_status_line(), "");

  fs::rename(picture, scratch_ / "moved.png");
  output_midi();
  ASSERT_NE(tooltip_over_status_line(), "");
  tk::set_var(main_window.interp, "test_dialog_answer", "");
  output_midi();
  EXPECT_EQ(var(msg), "");
  EXPECT_EQ(tooltip_over_status_line(), "") << "a cancelled dialog leaves no tooltip";
}

}  // namespace
}  // namespace tessolan
