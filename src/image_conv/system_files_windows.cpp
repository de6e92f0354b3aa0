// SPDX-License-Identifier: MIT
// Paths meeting Windows: a UTF-8 path becomes UTF-16 and goes to the wide-character calls, so
// that a name like 夕焼け.png is found whatever the ANSI code page is; a path too long for
// MAX_PATH goes to them in its extended form (\\?\C:\...), which every version of Windows 10 and
// 11 takes, whether or not long paths are enabled for the whole system. Files are opened in
// binary mode (the C runtime's text mode would write CR LF for every LF of the upload file),
// and a file is replaced with MoveFileExW, since rename() refuses an existing target here.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "decode.hpp"
#include "system_files.hpp"

namespace image_conv::detail {

namespace {

// The path as UTF-16; a text that is not UTF-8 names no file.
std::wstring wide_path(const std::string& path, std::string& failure) {
  if (path.empty()) {
    failure = "no such file";
    return {};
  }
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                       nullptr, 0);
  if (size == 0) {
    failure = "the name is not UTF-8 text";
    return {};
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

// The form of `path` that the wide-character calls take: the path itself while it is shorter
// than MAX_PATH less the 12 characters that Windows keeps for a file name in a new folder;
// a longer one made absolute and normalised by GetFullPathNameW (the extended form turns off
// Windows' own handling of "..", "." and "/") and given the prefix \\?\ (\\?\UNC\ for a
// network path).
std::wstring system_form(const std::wstring& path) {
  if (path.size() < MAX_PATH - 12 || path.starts_with(LR"(\\?\)")) return path;
  std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

// The system's own text for an error code, in UTF-8, without the final full stop and line end.
std::string system_text(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
  }
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(error) : text;
}

std::string reading_failure_reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return "no such file";
    case ERROR_ACCESS_DENIED:
      return "permission to read it is denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "another program holds it open";
    default:
      return system_text(error);
  }
}

std::string writing_failure_reason(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return "no such folder";
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return "Windows does not allow this name";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "another program holds it open";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "the disk is full";
    default:
      return system_text(error);
  }
}

// Closes a handle that is still open when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  // Closes now, so that a failure of the last write-back is seen.
  bool close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }
  // Hands the handle to another owner.
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// The temporary file and its handle, owned together: a failure closes the handle, then
// deletes the file (which Windows refuses while the handle, which shares nothing, is open).
class TemporaryFile {
 public:
  TemporaryFile(HANDLE handle, std::wstring path) : handle_(handle), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    handle_.close();
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  Handle& handle() { return handle_; }
  const std::wstring& path() const { return path_; }
  // Once it is moved into place, the file is no longer temporary.
  void keep() { path_.clear(); }

 private:
  Handle handle_;
  std::wstring path_;
};

// The folder part of a path, with its separator, or empty for a bare name (the current folder).
std::wstring folder_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// The part of a reparse point's data that a symbolic link has (ntifs.h's REPARSE_DATA_BUFFER).
struct SymbolicLinkData {
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;  // 1. where in PathBuffer the target is, as the system names it
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;  // 2. and as a user would write it, in bytes
  USHORT PrintNameLength;
  ULONG Flags;  // 3. SYMLINK_FLAG_RELATIVE: the target is relative to the link's folder
  WCHAR PathBuffer[1];
};

// Links followed from the chosen name up to 40 times, as POSIX systems allow.
constexpr int MAX_LINKS = 40;

// Where the symbolic link `path` leads, or nothing when `path` is no symbolic link.
std::optional<std::wstring> link_target(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(system_form(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return {};
  Handle link(CreateFileW(system_form(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (link.get() == INVALID_HANDLE_VALUE) return {};
  std::vector<ULONG> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(ULONG));
  DWORD size = 0;
  if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size() * sizeof(ULONG)), &size, nullptr)) {
    return {};
  }
  const auto& data = *reinterpret_cast<const SymbolicLinkData*>(buffer.data());
  if (data.ReparseTag != IO_REPARSE_TAG_SYMLINK) return {};
  const wchar_t* names = data.PathBuffer;
  std::wstring target(names + data.PrintNameOffset / 2, data.PrintNameLength / 2);
  if (target.empty()) {
    target.assign(names + data.SubstituteNameOffset / 2, data.SubstituteNameLength / 2);
    if (target.starts_with(L"\\??\\")) target.erase(0, 4);
  }
  if ((data.Flags & SYMLINK_FLAG_RELATIVE) != 0) target = folder_of(path) + target;
  return target;
}

// The name that writing `chosen` ends at: its chain of symbolic links followed by hand,
// because the file at the end is replaced by a move, which would replace the link itself.
// A link whose target does not exist leads to a name that does not exist yet.
std::wstring followed_links(const std::wstring& chosen, const std::string& name) {
  std::wstring path = chosen;
  for (int links = 0; links <= MAX_LINKS; ++links) {
    std::optional<std::wstring> target = link_target(path);
    if (!target) return path;
    path = std::move(*target);
  }
  throw Error("cannot write " + name + ": it is a chain of more than 40 symbolic links");
}

Error write_error(const std::string& path, const std::string& reason) {
  return Error("cannot write " + path + ": " + reason);
}

void write_all(HANDLE file, const std::string& path, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
      throw write_error(path, writing_failure_reason(GetLastError()));
    }
    done += written;
  }
}

// Flushes and closes, so that a full disk seen only at write-back is still an error.
void flush_and_close(Handle& file, const std::string& path) {
  if (!FlushFileBuffers(file.get()) || !file.close()) throw write_error(path, writing_failure_reason(GetLastError()));
}

// Writes `bytes` to a new file beside `target` and moves it over that name. Returns 0, or the
// error that kept the temporary file from being created or moved into place; any other
// failure throws. The temporary file's handle is not inherited by programs started meanwhile
// (no security attributes), and nobody else may open it before it is complete (no sharing).
DWORD replace_through_temporary_file(const std::string& path, const std::wstring& target,
                                     std::span<const std::uint8_t> bytes) {
  // A name of our own beside the target, so that the move stays within one volume.
  std::random_device random;
  const std::wstring folder = folder_of(target);
  HANDLE created = INVALID_HANDLE_VALUE;
  std::wstring temporary_path;
  for (int attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary_path = system_form(folder + L".tessolan-" + std::to_wstring(random()) + L".tmp");
    created = CreateFileW(temporary_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS || attempt == 100) return error;
    }
  }
  TemporaryFile temporary(created, temporary_path);
  write_all(temporary.handle().get(), path, bytes);
  flush_and_close(temporary.handle(), path);
  if (!MoveFileExW(temporary.path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return GetLastError();
  }
  temporary.keep();
  return 0;
}

// Overwrites an existing file where it stands: not atomic, so only where no temporary file
// can take its place. The space for the new length is taken before the first byte is
// written, so that a full disk leaves the old content whole; the old length is cut only
// after everything is written. Others' reading and writing handles may stay open.
void write_in_place(const std::string& path, const std::wstring& target, std::span<const std::uint8_t> bytes) {
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) throw write_error(path, writing_failure_reason(GetLastError()));
  LARGE_INTEGER size, old_size;
  size.QuadPart = static_cast<LONGLONG>(bytes.size());
  if (!GetFileSizeEx(file.get(), &old_size)) throw write_error(path, writing_failure_reason(GetLastError()));
  // Only a larger allocation reserves space; a smaller one would cut the file at once. A file
  // system that cannot set space aside is simply written.
  FILE_ALLOCATION_INFO allocation{size};
  if (size.QuadPart > old_size.QuadPart &&
      !SetFileInformationByHandle(file.get(), FileAllocationInfo, &allocation, sizeof allocation) &&
      GetLastError() == ERROR_DISK_FULL) {
    throw write_error(path, writing_failure_reason(ERROR_DISK_FULL));
  }
  write_all(file.get(), path, bytes);
  if (!SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
    throw write_error(path, writing_failure_reason(GetLastError()));
  }
  flush_and_close(file, path);
}

}  // namespace

InputFile open_input_file(const std::string& path) {
  std::string failure;
  const std::wstring wide = system_form(wide_path(path, failure));
  if (!failure.empty()) throw read_error(path, failure);
  // Opening a folder fails with "access denied" here, so its status comes first.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw read_error(path, reading_failure_reason(GetLastError()));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw read_error(path, "it is a folder");
  // Others may go on reading, writing, renaming or deleting it meanwhile, as on POSIX systems.
  Handle handle(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) throw read_error(path, reading_failure_reason(GetLastError()));
  // NUL, CON, COM1 and pipes open like files; only a file on a disk holds a picture.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) throw read_error(path, "it is a pipe or a device, not a file");
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (fd == -1) throw read_error(path, "too many open files");
  handle.release();
  InputFile file(_fdopen(fd, "rb"));
  if (file.get() == nullptr) {
    _close(fd);
    throw read_error(path, "too many open files");
  }
  return file;
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string failure;
  const std::wstring chosen = wide_path(path, failure);
  if (!failure.empty()) throw write_error(path, failure);
  const std::wstring target = system_form(followed_links(chosen, path));

  // MoveFileExW would refuse these with a bare "access denied"; their own words say more.
  const DWORD existing = GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw write_error(path, "it is a folder");
  }
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY) != 0) {
    throw write_error(path, "it is read-only");
  }
  const DWORD refused = replace_through_temporary_file(path, target, bytes);
  if (refused == 0) return;
  // A file that another program holds open without letting it be deleted (a player, an
  // editor) cannot be replaced, nor can one in a folder where no file may be created; it may
  // still be written where it stands, as Windows programs write their files.
  if (existing == INVALID_FILE_ATTRIBUTES || (refused != ERROR_ACCESS_DENIED && refused != ERROR_SHARING_VIOLATION)) {
    throw write_error(path, writing_failure_reason(refused));
  }
  write_in_place(path, target, bytes);
}

}  // namespace image_conv::detail
