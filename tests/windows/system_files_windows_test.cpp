// SPDX-License-Identifier: MIT
// Paths meeting Windows (system_files_windows.cpp), on Windows' own terms: UTF-8 names that
// the ANSI calls would lose, binary bytes that text mode would change, a rename onto an
// existing file, files held open by another program, read-only files and folders, a full disk,
// folders deeper than MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image_conv.hpp"
#include "system_files.hpp"
#include "upload_file.hpp"

namespace {

std::wstring wide(const std::string& text) {
  std::wstring result(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), static_cast<int>(result.size()));
  return result;
}

std::string utf8(const std::wstring& text) {
  std::string result(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), static_cast<int>(result.size()), nullptr, nullptr);
  return result;
}

// The entry of this program's import table through which it calls WriteFile, the library as
// well as the test: the linker names it so.
extern "C" decltype(&WriteFile) __imp_WriteFile;

// While one lives, WriteFile fails as it does on a full disk, having written nothing. (A
// file system that fills up for real cannot be had here: Wine's drives are Linux folders.)
class FullDisk {
 public:
  FullDisk() : real_(set_write_file(full_disk_write)) {}
  ~FullDisk() { set_write_file(real_); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  static BOOL WINAPI full_disk_write(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    if (written != nullptr) *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  static decltype(&WriteFile) set_write_file(decltype(&WriteFile) function) {
    DWORD protection = 0;
    VirtualProtect(&__imp_WriteFile, sizeof function, PAGE_READWRITE, &protection);
    const decltype(&WriteFile) previous = std::exchange(__imp_WriteFile, function);
    VirtualProtect(&__imp_WriteFile, sizeof function, protection, &protection);
    return previous;
  }
  decltype(&WriteFile) real_;
};

// Every byte value that text mode or a code page conversion would touch: LF, CR LF, Ctrl-Z.
const std::vector<std::uint8_t> awkward_bytes = {'M', 'T', 'h', 'd', 0x0A, 0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0A};

class WindowsFiles : public ::testing::Test {
 protected:
  // A folder of its own under the user's temporary folder, itself named in Japanese.
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temp), 0u);
    folder_ = utf8(temp) + "tessolan 試験 " + std::to_string(std::random_device()());
    ASSERT_TRUE(CreateDirectoryW(wide(folder_).c_str(), nullptr)) << GetLastError();
  }

  void TearDown() override {
    for (const std::string& name : names()) {
      const std::wstring path = wide(folder_ + "\\" + name);
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!DeleteFileW(path.c_str())) RemoveDirectoryW(path.c_str());
    }
    RemoveDirectoryW(wide(folder_).c_str());
  }

  std::string path(const std::string& name) const { return folder_ + "\\" + name; }

  // The names in the folder, as the wide calls list them.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(wide(folder_ + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") found.push_back(utf8(name));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
  }

  void create_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const HANDLE file = CreateFileW(wide(path(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }

  std::vector<std::uint8_t> content(const std::string& name) const {
    std::vector<std::uint8_t> bytes;
    const HANDLE file = CreateFileW(wide(path(name)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    std::uint8_t buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    CloseHandle(file);
    return bytes;
  }

  std::string error_of(const std::function<void()>& action) const {
    try {
      action();
    } catch (const image_conv::Error& e) {
      return e.what();
    }
    return "no error";
  }

  std::string folder_;
};

TEST_F(WindowsFiles, WritesEveryByteAsGivenUnderNamesTheAnsiCallsWouldLose) {
  const std::vector<std::uint8_t> upload = image_conv::detail::compose_upload_file({}, true, true, true);
  for (const std::string name : {"upload.mid", "夕焼け の 空 [2].mid", "名前 (コピー) {1}.mid", "emoji 🎹.mid"}) {
    SCOPED_TRACE(name);
    image_conv::detail::write_file_atomically(path(name), awkward_bytes);
    EXPECT_EQ(content(name), awkward_bytes);
    image_conv::detail::write_file_atomically(path(name), upload);
    EXPECT_EQ(content(name), upload);
  }
  EXPECT_EQ(names().size(), 4u) << "no temporary file is left beside the upload files";
}

TEST_F(WindowsFiles, ReplacesAnExistingFileAgainAndAgain) {
  create_file("upload.mid", std::vector<std::uint8_t>(20000, 0x55));
  for (std::uint8_t round = 0; round < 3; ++round) {
    const std::vector<std::uint8_t> bytes(100 + round, round);
    image_conv::detail::write_file_atomically(path("upload.mid"), bytes);
    EXPECT_EQ(content("upload.mid"), bytes);
  }
  EXPECT_EQ(names(), std::vector<std::string>{"upload.mid"});
}

TEST_F(WindowsFiles, SymbolicLinksStayAndTheFileTheyLeadToIsWritten) {
  const auto is_link = [&](const char* name) {
    const DWORD attributes = GetFileAttributesW(wide(path(name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  // Wine 8 answers that it made a link, and makes none.
  const auto link = [&](const char* name, const wchar_t* target) {
    return CreateSymbolicLinkW(wide(path(name)).c_str(), target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           is_link(name);
  };
  create_file("本物.mid", {'o', 'l', 'd'});
  // Windows lets an ordinary user make links only in developer mode.
  if (!link("リンク.mid", L"本物.mid")) GTEST_SKIP() << "no symbolic link can be made here";
  ASSERT_TRUE(link("二重.mid", L"リンク.mid"));
  ASSERT_TRUE(link("行き先なし.mid", L"新しい.mid"));
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {{"リンク.mid", "本物.mid"}, {"二重.mid", "本物.mid"}, {"行き先なし.mid", "新しい.mid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const std::vector<std::uint8_t> bytes(10, static_cast<std::uint8_t>(c.chosen[0]));
    image_conv::detail::write_file_atomically(path(c.chosen), bytes);
    EXPECT_EQ(content(c.written), bytes);
    EXPECT_TRUE(is_link(c.chosen)) << "the link stays";
  }
  EXPECT_EQ(names().size(), 5u);
}

TEST_F(WindowsFiles, ABareNameIsWrittenInTheCurrentFolder) {
  wchar_t previous[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(wide(folder_).c_str()));
  image_conv::detail::write_file_atomically("出力.mid", awkward_bytes);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(content("出力.mid"), awkward_bytes);
}

// Each failure leaves what was there as it was, and no temporary file beside it.
TEST_F(WindowsFiles, FailuresToWriteLeaveTheOldFileAndNoTemporaryFile) {
  const std::vector<std::uint8_t> old_bytes = {'o', 'l', 'd', 0x0A};
  struct Case {
    const char* what;
    std::string name;
    std::function<void()> prepare;
    std::string reason;
    bool old_file = false;  // whether prepare left a file there, which must stay as it was
    bool disk_full = false;  // whether the disk is full while the file is written
  };
  HANDLE holder = INVALID_HANDLE_VALUE;
  const Case cases[] = {
      {"a read-only file", "読み取り専用.mid",
       [&] {
         create_file("読み取り専用.mid", old_bytes);
         SetFileAttributesW(wide(path("読み取り専用.mid")).c_str(), FILE_ATTRIBUTE_READONLY);
       },
       "it is read-only", true},
      {"a folder", "フォルダ.mid", [&] { CreateDirectoryW(wide(path("フォルダ.mid")).c_str(), nullptr); }, "it is a folder"},
      {"a missing folder", "無い\\upload.mid", [] {}, "no such folder"},
      {"a name Windows does not allow", "a?b.mid", [] {}, "Windows does not allow this name"},
      {"a file another program holds open, letting others only read it", "使用中.mid",
       [&] {
         create_file("使用中.mid", old_bytes);
         holder = CreateFileW(wide(path("使用中.mid")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
       },
       "another program holds it open", true},
      // The temporary file is made, and the first write into it fails.
      {"a full disk", "満杯.mid", [] {}, "the disk is full", false, true},
      {"a full disk, over an existing file", "満杯の上書き.mid", [&] { create_file("満杯の上書き.mid", old_bytes); },
       "the disk is full", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    const std::vector<std::string> before = names();
    EXPECT_EQ(error_of([&] {
                std::optional<FullDisk> full;
                if (c.disk_full) full.emplace();
                image_conv::detail::write_file_atomically(path(c.name), awkward_bytes);
              }),
              "cannot write " + path(c.name) + ": " + c.reason);
    EXPECT_EQ(names(), before);
    if (c.old_file) {
      EXPECT_EQ(content(c.name), old_bytes);
    }
  }
  if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
}

// A player that reads the file shares its reading and writing, but not its deletion, so the
// file cannot be replaced while it plays; it is written where it stands instead.
TEST_F(WindowsFiles, AFileThatMayNotBeReplacedIsWrittenInPlace) {
  for (const std::size_t old_size : {std::size_t{3}, std::size_t{5000}}) {
    SCOPED_TRACE(old_size);
    create_file("再生中.mid", std::vector<std::uint8_t>(old_size, 0x55));
    const HANDLE player = CreateFileW(wide(path("再生中.mid")).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(player, INVALID_HANDLE_VALUE);
    image_conv::detail::write_file_atomically(path("再生中.mid"), awkward_bytes);
    CloseHandle(player);
    EXPECT_EQ(content("再生中.mid"), awkward_bytes);
    EXPECT_EQ(names(), std::vector<std::string>{"再生中.mid"}) << "no temporary file is left";
  }
}

TEST_F(WindowsFiles, OpensPicturesInBinaryModeUnderUtf8Names) {
  create_file("夕焼け の 空 [2].png", awkward_bytes);
  const image_conv::detail::InputFile file = image_conv::detail::open_input_file(path("夕焼け の 空 [2].png"));
  std::vector<std::uint8_t> read(64);
  read.resize(std::fread(read.data(), 1, read.size(), file.get()));
  EXPECT_EQ(read, awkward_bytes);
}

TEST_F(WindowsFiles, ReadingFailuresSayWhy) {
  CreateDirectoryW(wide(path("写真")).c_str(), nullptr);
  create_file("locked.png", awkward_bytes);
  // Opened for writing without sharing, as an editor saving it would.
  const HANDLE holder =
      CreateFileW(wide(path("locked.png")).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const struct {
    std::string name;
    std::string reason;
  } cases[] = {
      {"無い.png", "no such file"},
      {"無い\\a.png", "no such file"},
      {"写真", "it is a folder"},
      {"locked.png", "another program holds it open"},
      {"NUL", "it is a pipe or a device, not a file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { image_conv::detail::open_input_file(path(c.name)); }),
              "cannot read " + path(c.name) + ": " + c.reason);
  }
  CloseHandle(holder);
  EXPECT_EQ(error_of([&] { image_conv::identifyFormat(path("locked.png")); }),
            "cannot read " + path("locked.png") + ": not a PNG, JPEG or BMP picture")
      << "once let go of, the file opens again";
}

// A 24-bit BMP of 2x1 pixels, one red and one blue: 1. the file header, 2. the 40-byte info
// header, 3. one line of pixels (blue, green, red each) padded to four bytes.
const std::vector<std::uint8_t> tiny_bmp = {
    'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                               // 1.
    40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,     // 2.
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 255, 255, 0, 0, 0, 0};                                                  // 3.

// Folders nested until the path of a file in the deepest one is longer than MAX_PATH: the
// picture read, the upload file written and replaced there, with the paths as the program
// gets them from a drop or the save dialog, not in the extended form.
TEST_F(WindowsFiles, FoldersDeeperThanMaxPath) {
  std::string folder = folder_;
  std::vector<std::wstring> made;
  while (folder.size() < MAX_PATH + 20) {
    folder += "\\深い フォルダ " + std::to_string(made.size()) + " ---------------------------------";
    made.push_back(LR"(\\?\)" + wide(folder));
    ASSERT_TRUE(CreateDirectoryW(made.back().c_str(), nullptr)) << GetLastError();
  }
  const std::string picture = folder + "\\picture.bmp";
  const std::string upload = folder + "\\upload.mid";
  ASSERT_GT(picture.size(), static_cast<std::size_t>(MAX_PATH));

  image_conv::detail::write_file_atomically(picture, tiny_bmp);
  EXPECT_EQ(image_conv::identifyFormat(picture), "BMP");
  image_conv::mageConvFromFileList({picture}, upload, true, true, true);
  image_conv::mageConvFromFileList({picture, picture}, upload, false, false, false);
  const std::vector<image_conv::FittedPicture> fitted{image_conv::fitForUpload(picture),
                                                      image_conv::fitForUpload(picture)};
  const std::vector<std::uint8_t> expected = image_conv::detail::compose_upload_file(fitted, false, false, false);
  std::vector<std::uint8_t> written;
  {
    const image_conv::detail::InputFile file = image_conv::detail::open_input_file(upload);
    std::uint8_t buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
      written.insert(written.end(), buffer, buffer + count);
    }
  }
  EXPECT_EQ(written, expected);
  EXPECT_EQ(error_of([&] { image_conv::detail::open_input_file(folder + "\\無い.png"); }),
            "cannot read " + folder + "\\無い.png: no such file");

  // Nothing but the two files is left in the deepest folder.
  std::vector<std::wstring> left;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((made.back() + L"\\*").c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    if (entry.cFileName[0] != L'.') left.push_back(entry.cFileName);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  EXPECT_EQ(left.size(), 2u);
  for (const std::wstring& name : left) DeleteFileW((made.back() + L"\\" + name).c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
}

}  // namespace
