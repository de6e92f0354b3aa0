// SPDX-License-Identifier: MIT
#include "upload_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <utility>

#include "as_ordinary_user.hpp"
#include "device_messages.hpp"
#include "fixtures.hpp"
#include "mido_reading.hpp"
#include "system_files.hpp"

namespace image_conv::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

FittedPicture textured_picture(std::uint32_t seed) {
  const fixtures::Picture picture = fixtures::textured(IMAGE_WIDTH, IMAGE_HEIGHT, 3, seed);
  FittedPicture fitted;
  std::copy(picture.pixels.begin(), picture.pixels.end(), fitted.rgb.begin());
  return fitted;
}

std::vector<FittedPicture> textured_pictures(int count) {
  std::vector<FittedPicture> pictures;
  for (int i = 0; i < count; ++i) pictures.push_back(textured_picture(i));
  return pictures;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::ostringstream out;
  for (std::uint8_t byte : bytes) out << std::hex << std::setw(2) << std::setfill('0') << int(byte);
  return out.str();
}

Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
  return Bytes(bytes.begin() + offset, bytes.begin() + offset + count);
}

struct Flags {
  bool reset, ui, draw;
};

constexpr Flags ALL_FLAG_SETTINGS[] = {{false, false, false}, {true, false, false}, {false, true, false},
                                       {false, false, true},  {true, true, false},  {true, false, true},
                                       {false, true, true},   {true, true, true}};

TEST(UploadFile, SizesTable) {
  struct Case {
    int pictures;
    Flags flags;
    std::size_t bytes;
  };
  const Case cases[] = {{0, {true, true, true}, 54},        {0, {false, false, false}, 33},
                        {1, {true, true, true}, 9'034},     {1, {false, false, false}, 9'002},
                        {32, {true, true, true}, 287'414},  {32, {false, false, false}, 287'041}};
  for (const Case& c : cases) {
    const Bytes file = compose_upload_file(textured_pictures(c.pictures), c.flags.reset, c.flags.ui, c.flags.draw);
    EXPECT_EQ(file.size(), c.bytes) << c.pictures << " pictures";
  }
  // Every mix of flags: 33 + 10 R + 11 U + (8,969 + 11 D) n bytes, the track 22 fewer.
  for (const Flags& flags : ALL_FLAG_SETTINGS) {
    for (int n : {0, 2, 5}) {
      const Bytes file = compose_upload_file(textured_pictures(n), flags.reset, flags.ui, flags.draw);
      const std::size_t expected = 33 + 10 * flags.reset + 11 * flags.ui + (8'969 + 11 * flags.draw) * n;
      EXPECT_EQ(file.size(), expected) << n << " pictures, flags " << flags.reset << flags.ui << flags.draw;
      const std::size_t track_length = std::size_t(file[18]) << 24 | file[19] << 16 | file[20] << 8 | file[21];
      EXPECT_EQ(track_length, expected - 22);
    }
  }
}

TEST(UploadFile, OneWhitePictureWithAllFlags) {
  FittedPicture white;
  white.rgb.fill(255);
  const Bytes file = compose_upload_file(std::vector{white}, true, true, true);
  ASSERT_EQ(file.size(), 9'034u);
  EXPECT_EQ(slice(file, 0, 14), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0}));  // format 0
  EXPECT_EQ(slice(file, 14, 8), (Bytes{'M', 'T', 'r', 'k', 0x00, 0x00, 0x23, 0x34}));
  EXPECT_EQ(slice(file, 22, 7), (Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
  EXPECT_EQ(slice(file, 29, 10), (Bytes{0x00, 0xF0, 0x07, 0x00, 0x48, 0x05, 0x7F, 0x00, 0x00, 0xF7}));
  EXPECT_EQ(slice(file, 39, 11), (Bytes{0x83, 0x60, 0xF0, 0x07, 0x00, 0x48, 0x05, 0x7F, 0x03, 0x04, 0xF7}));
  EXPECT_EQ(slice(file, 50, 9), (Bytes{0x01, 0xFF, 0x01, 0x05, 's', 'p', 'a', 'c', 'e'}));
  for (int y = 0; y < IMAGE_HEIGHT; ++y) {
    SCOPED_TRACE(testing::Message() << "line " << y);
    const std::size_t at = 59 + 140 * std::size_t(y);
    EXPECT_EQ(slice(file, at, 11), (Bytes{0x01, 0xF0, 0x81, 0x08, 0x00, 0x48, 0x05, 0x7F, 0x20, 0x00, Bytes::value_type(y)}));
    EXPECT_EQ(slice(file, at + 11, 128), Bytes(128, 0x7F));
    EXPECT_EQ(file[at + 139], 0xF7);
  }
  EXPECT_EQ(slice(file, 9'019, 11), (Bytes{0x81, 0x70, 0xF0, 0x07, 0x00, 0x48, 0x05, 0x7F, 0x26, 0x00, 0xF7}));
  EXPECT_EQ(slice(file, 9'030, 4), (Bytes{0x00, 0xFF, 0x2F, 0x00}));
}

fixtures::MidiFileView compose_and_read(const std::vector<FittedPicture>& pictures, Flags flags) {
  fixtures::ScratchFolder scratch;
  fixtures::write_file(scratch / "upload.mid", compose_upload_file(pictures, flags.reset, flags.ui, flags.draw));
  return fixtures::read_with_mido(scratch / "upload.mid");
}

// Read back by mido, an independent parser: every event with its absolute tick and data.
TEST(UploadFile, EventsAndTicksAsMidoReadsThem) {
  const std::vector<FittedPicture> pictures = textured_pictures(3);
  for (const Flags& flags : ALL_FLAG_SETTINGS) {
    SCOPED_TRACE(testing::Message() << "flags " << flags.reset << flags.ui << flags.draw);
    const fixtures::MidiFileView view = compose_and_read(pictures, flags);
    EXPECT_EQ(view.format, 0);
    EXPECT_EQ(view.ticks_per_beat, 480);
    EXPECT_EQ(view.tracks, 1);

    std::vector<fixtures::MidiEvent> expected = {{0, "set_tempo", "1000000"}};
    if (flags.reset) expected.push_back({0, "sysex", "0048057f0000"});
    if (flags.ui) expected.push_back({480, "sysex", "0048057f0304"});
    const std::uint32_t t0 = flags.ui ? 480 : 0;
    for (std::uint32_t k = 0; k < pictures.size(); ++k) {
      expected.push_back({t0 + 65 * k + 1, "text", "space"});
      for (int y = 0; y < IMAGE_HEIGHT; ++y) {
        const PictureLine line(&pictures[k].rgb[std::size_t(y) * IMAGE_WIDTH * 3], IMAGE_WIDTH * 3);
        expected.push_back({t0 + 65 * k + 2 + y, "sysex", hex(line_write_message(int(k), y, line))});
      }
    }
    for (std::uint32_t i = 0; flags.draw && i < pictures.size(); ++i) {
      expected.push_back({t0 + 65 * 3 + 240 * (i + 1), "sysex", hex(draw_message(int(i)))});
    }
    expected.push_back({expected.back().tick, "end_of_track", ""});

    ASSERT_EQ(view.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(view.events[i].tick, expected[i].tick) << "event " << i;
      EXPECT_EQ(view.events[i].type, expected[i].type) << "event " << i;
      EXPECT_EQ(view.events[i].payload, expected[i].payload) << "event " << i;
    }
  }
}

TEST(UploadFile, TicksWithOnlyDrawAndTwoPictures) {
  const fixtures::MidiFileView view = compose_and_read(textured_pictures(2), {false, false, true});
  std::vector<std::uint32_t> markers, line_writes, draws;
  for (const fixtures::MidiEvent& event : view.events) {
    if (event.type == "text") markers.push_back(event.tick);
    if (event.type == "sysex" && event.payload.starts_with("0048057f20")) line_writes.push_back(event.tick);
    if (event.type == "sysex" && event.payload.starts_with("0048057f26")) draws.push_back(event.tick);
  }
  EXPECT_EQ(markers, (std::vector<std::uint32_t>{1, 66}));
  ASSERT_EQ(line_writes.size(), 128u);
  EXPECT_EQ(line_writes.front(), 2u);
  EXPECT_EQ(line_writes[63], 65u);
  EXPECT_EQ(line_writes[64], 67u);
  EXPECT_EQ(line_writes.back(), 130u);
  EXPECT_EQ(draws, (std::vector<std::uint32_t>{370, 610}));
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(WriteFileAtomically, CreatesANewFileWithTheUsualMode) {
  fixtures::ScratchFolder scratch;
  const mode_t mask = ::umask(022);
  write_file_atomically((scratch / "new.mid").string(), Bytes{1, 2, 3});
  ::umask(mask);
  EXPECT_EQ(fixtures::read_file(scratch / "new.mid"), (Bytes{1, 2, 3}));
  EXPECT_EQ(mode_of(scratch / "new.mid"), 0644u);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"new.mid"});
}

TEST(WriteFileAtomically, ReplacesAFileKeepingItsMode) {
  fixtures::ScratchFolder scratch;
  fixtures::write_file(scratch / "old.mid", Bytes(1000, 9));
  ASSERT_EQ(::chmod((scratch / "old.mid").c_str(), 0604), 0);
  write_file_atomically((scratch / "old.mid").string(), Bytes{4, 5});
  EXPECT_EQ(fixtures::read_file(scratch / "old.mid"), (Bytes{4, 5}));
  EXPECT_EQ(mode_of(scratch / "old.mid"), 0604u);
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"old.mid"});
}

// A failure after the temporary file exists (here the rename onto a folder) removes it.
TEST(WriteFileAtomically, FailureLeavesNoTemporaryFile) {
  fixtures::ScratchFolder scratch;
  std::filesystem::create_directory(scratch / "taken");
  const std::string target = (scratch / "taken").string();
  try {
    write_file_atomically(target, Bytes{1});
    FAIL() << "writing onto a folder succeeded";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), ("cannot write " + target + ": Is a directory").c_str());
  }
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"taken"});
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "taken"));
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Everything under `folder` by relative name: a file's content, a link's target, or what
// else it is. Two snapshots differ wherever a write left a trace: a temporary file, a link
// made a file, a pipe made a file, a changed content.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string what = "something else";
    if (entry.is_symlink()) {
      what = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const Bytes content = fixtures::read_file(entry.path());
      what = "file of \"" + std::string(content.begin(), content.end()) + "\"";
    } else if (entry.is_directory()) {
      what = "folder";
    } else if (entry.is_fifo()) {
      what = "pipe";
    }
    tree[entry.path().lexically_relative(folder).string()] = what;
  }
  return tree;
}

void make_links(const fixtures::ScratchFolder& scratch, const std::vector<std::pair<std::string, std::string>>& links) {
  for (const auto& [link, target] : links) std::filesystem::create_symlink(target, scratch / link);
}

// The chosen name is a link, or the first of a chain of links: the file at the end is
// written (replaced atomically, or created), and every link stays as it was.
TEST(WriteFileAtomically, WritesThroughSymbolicLinks) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> target, as written in the link
    const char* written;                                      // the file at the end of the chain
    bool exists;
  };
  const Case cases[] = {
      {"a link to a file beside it", {{"link.mid", "real.mid"}}, "real.mid", true},
      {"a link whose target does not exist yet", {{"link.mid", "new.mid"}}, "new.mid", false},
      {"a relative target, taken from the link's folder", {{"sub/link.mid", "real.mid"}}, "sub/real.mid", true},
      {"a dangling target in the link's folder", {{"sub/link.mid", "new.mid"}}, "sub/new.mid", false},
      {"a chain of links across folders",
       {{"link.mid", "sub/hop.mid"}, {"sub/hop.mid", "../other/real.mid"}},
       "other/real.mid",
       true},
      {"a chain ending where nothing is yet", {{"link.mid", "sub/hop.mid"}, {"sub/hop.mid", "new.mid"}}, "sub/new.mid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "sub");
    std::filesystem::create_directory(scratch / "other");
    make_links(scratch, c.links);
    // A reader that opened the old file before keeps reading it whole: it was replaced, not overwritten.
    int reader = -1;
    if (c.exists) {
      fixtures::write_file(scratch / c.written, bytes_of("old content"));
      ASSERT_EQ(::chmod((scratch / c.written).c_str(), 0640), 0);
      reader = ::open((scratch / c.written).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    }
    std::map<std::string, std::string> expected = snapshot(scratch.path());
    expected[c.written] = "file of \"new\"";

    const mode_t mask = ::umask(022);
    write_file_atomically((scratch / c.links.front().first).string(), bytes_of("new"));
    ::umask(mask);

    EXPECT_EQ(snapshot(scratch.path()), expected);
    EXPECT_EQ(mode_of(scratch / c.written), c.exists ? 0640u : 0644u);
    if (reader >= 0) {
      char old[32] = {};
      EXPECT_EQ(::pread(reader, old, sizeof old, 0), 11);
      EXPECT_STREQ(old, "old content");
      ::close(reader);
    }
  }
}

// The upload file is a file: a name that is no regular file, or a link to one, is refused
// before anything is written, and stays what it was. A pipe whose reader never reads would
// otherwise keep the write waiting once the pipe is full (90 KB of ten pictures; 256 KB here).
TEST(WriteFileAtomically, RefusesNamesThatAreNoFile) {
  struct Case {
    const char* name;
    std::function<void(const fixtures::ScratchFolder&)> prepare;
  };
  int silent_reader = -1;
  const Case cases[] = {
      {"a pipe whose reader never reads",
       [&](const auto& scratch) {
         ASSERT_EQ(::mkfifo((scratch / "out.mid").c_str(), 0600), 0);
         silent_reader = ::open((scratch / "out.mid").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(silent_reader, 0);
       }},
      {"a pipe nobody reads from", [](const auto& scratch) { ASSERT_EQ(::mkfifo((scratch / "out.mid").c_str(), 0600), 0); }},
      {"a link to a device", [](const auto& scratch) { std::filesystem::create_symlink("/dev/null", scratch / "out.mid"); }},
      {"a link to a full device", [](const auto& scratch) { std::filesystem::create_symlink("/dev/full", scratch / "out.mid"); }},
      {"a socket",
       [](const auto& scratch) { ASSERT_EQ(::mknod((scratch / "out.mid").c_str(), S_IFSOCK | 0600, 0), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScratchFolder scratch;
    c.prepare(scratch);
    const auto before = snapshot(scratch.path());
    const std::string chosen = (scratch / "out.mid").string();
    try {
      write_file_atomically(chosen, Bytes(256 << 10, 0x55));
      ADD_FAILURE() << "the write succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "cannot write " + chosen + ": it is a pipe or a device, not a file");
    }
    EXPECT_EQ(snapshot(scratch.path()), before);
    if (silent_reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(silent_reader, &byte, 1), 0) << "the pipe got bytes";
      ::close(std::exchange(silent_reader, -1));
    }
  }
}

// Limits the size of files this process writes, as a full disk would: a write past the
// limit fails with EFBIG (SIGXFSZ ignored meanwhile). Without a limit, changes nothing.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit_), 0);
    const rlimit limit{bytes, old_limit_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit_), 0);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_limit_{};
  void (*old_handler_)(int) = SIG_DFL;
};

// Every failure names the chosen file and the reason, and leaves everything as it was:
// no temporary file, the old content, links and pipes as they were.
TEST(WriteFileAtomically, FailuresLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const fixtures::ScratchFolder&)> prepare;
    std::string chosen;
    std::string reason;
    rlim_t file_size_limit = RLIM_INFINITY;
  };
  const std::string too_long(256, 'n');
  const Case cases[] = {
      {"a link to a folder",
       [](const auto& scratch) {
         std::filesystem::create_directory(scratch / "folder");
         std::filesystem::create_symlink("folder", scratch / "out.mid");
       },
       "out.mid", "Is a directory"},
      {"a loop of links",
       [](const auto& scratch) {
         std::filesystem::create_symlink("b.mid", scratch / "a.mid");
         std::filesystem::create_symlink("a.mid", scratch / "b.mid");
       },
       "a.mid", "Too many levels of symbolic links"},
      {"a name longer than a folder entry may be", [](const auto&) {}, too_long, "File name too long"},
      {"a write that stops halfway (as on a full disk)",
       [](const auto& scratch) { fixtures::write_file(scratch / "out.mid", bytes_of("old content")); }, "out.mid",
       "File too large", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScratchFolder scratch;
    fixtures::write_file(scratch / "other.mid", bytes_of("untouched"));
    c.prepare(scratch);
    const auto before = snapshot(scratch.path());
    const std::string chosen = (scratch / c.chosen).string();
    try {
      const FileSizeLimit limit(c.file_size_limit);
      write_file_atomically(chosen, bytes_of("new content"));
      ADD_FAILURE() << "the write succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "cannot write " + chosen + ": " + c.reason);
    }
    EXPECT_EQ(snapshot(scratch.path()), before);
  }
}

// Where the folder may not be written but the file may, the file is written where it
// stands (the same file, its mode kept, cut to the new length); through a link as well. In
// a sticky folder a file of another user may be written but not replaced. A disk too full
// for the new content (here: a file size limit) leaves the old content whole.
TEST(WriteFileAtomically, WritesInPlaceWhereOnlyTheFileMayBeWritten) {
  struct Case {
    const char* name;
    mode_t folder_mode;
    const char* chosen;
    std::string content;
    rlim_t file_size_limit = RLIM_INFINITY;
    std::string error_reason = "";  // empty: written
    bool needs_root = false;        // to own the file as another user than the writer
  };
  const Case cases[] = {
      {"a folder that may not be written", 0555, "locked/out.mid", "new"},
      {"a link into that folder", 0555, "link.mid", "new"},
      {"a sticky folder, the file another user's", 01777, "locked/out.mid", "new", RLIM_INFINITY, "", true},
      {"no room for the new content", 0555, "locked/out.mid", "new content, longer than the old one", 30,
       "File too large"},
  };
  const std::string old_content = "old and longer content";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::geteuid() != 0) {
      std::cout << "skipped \"" << c.name << "\": only root can give the file to another user\n";
      continue;
    }
    fixtures::ScratchFolder scratch;
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    std::filesystem::create_directory(scratch / "locked");
    std::filesystem::create_symlink("locked/out.mid", scratch / "link.mid");
    const std::filesystem::path file = scratch / "locked/out.mid";
    fixtures::write_file(file, bytes_of(old_content));
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod((scratch / "locked").c_str(), c.folder_mode), 0);
    struct stat old_file {};
    ASSERT_EQ(::stat(file.c_str(), &old_file), 0);
    std::map<std::string, std::string> expected = snapshot(scratch.path());
    if (c.error_reason.empty()) expected["locked/out.mid"] = "file of \"" + c.content + "\"";

    const std::string chosen = (scratch / c.chosen).string();
    try {
      // As root every folder is writable.
      test_support::AsOrdinaryUser ordinary_user;
      if (ordinary_user.failed()) GTEST_SKIP() << "cannot take an ordinary user's rights to lock a folder";
      const FileSizeLimit limit(c.file_size_limit);
      write_file_atomically(chosen, bytes_of(c.content));
      EXPECT_EQ(c.error_reason, "") << "the write succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "cannot write " + chosen + ": " + c.error_reason);
    }

    EXPECT_EQ(snapshot(scratch.path()), expected);
    struct stat new_file {};
    ASSERT_EQ(::stat(file.c_str(), &new_file), 0);
    EXPECT_EQ(new_file.st_ino, old_file.st_ino);
    EXPECT_EQ(new_file.st_mode & 07777, 0666u);
    ASSERT_EQ(::chmod((scratch / "locked").c_str(), 0755), 0);
  }
}

// In a child process of a death test: ends the process with code 3 at the first byte written.
void write_stopped_at_first_byte(const std::filesystem::path& target, mode_t umask) {
  ::umask(umask);
  std::signal(SIGXFSZ, [](int) { ::_exit(3); });
  const rlimit no_file_size{0, RLIM_INFINITY};
  ::setrlimit(RLIMIT_FSIZE, &no_file_size);
  write_file_atomically(target.string(), bytes_of("new content"));
  ::_exit(0);
}

// The temporary file never has more permissions than the file it becomes, not even for a
// moment. A child process is stopped by SIGXFSZ at its first write (a file size limit of
// 0), which leaves the temporary file behind as it was created.
TEST(WriteFileAtomically, TemporaryFileHasTheFinalPermissionsFromTheStart) {
  struct Case {
    const char* name;
    int existing_mode;  // -1: no file yet
    mode_t umask;
    mode_t expected;
  };
  const Case cases[] = {
      {"a private file", 0600, 022, 0600},
      {"a file the group may read", 0640, 022, 0640},
      {"a new file", -1, 027, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::ScratchFolder scratch;
    const std::filesystem::path target = scratch / "out.mid";
    if (c.existing_mode >= 0) {
      fixtures::write_file(target, bytes_of("old content"));
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    EXPECT_EXIT(write_stopped_at_first_byte(target, c.umask), testing::ExitedWithCode(3), "");
    std::vector<std::string> temporary_files;
    for (const std::string& name : scratch.entries()) {
      if (name != "out.mid") temporary_files.push_back(name);
    }
    ASSERT_EQ(temporary_files.size(), 1u);
    EXPECT_EQ(mode_of(scratch / temporary_files[0]), c.expected);
  }
}

}  // namespace
}  // namespace image_conv::detail
