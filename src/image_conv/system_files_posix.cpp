// SPDX-License-Identifier: MIT
// Paths meeting a POSIX system: the bytes of a UTF-8 path are its name there as they stand.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "decode.hpp"
#include "system_files.hpp"

namespace image_conv::detail {

namespace {

constexpr char not_a_file[] = "it is a pipe or a device, not a file";

std::string reading_failure_reason(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission to read it is denied";
    // What opening a socket, or a device without a driver, answers.
    case ENXIO:
    case ENODEV:
      return not_a_file;
    default:
      return std::strerror(error_number);
  }
}

Error write_error(const std::string& path, int error_number) {
  return Error("cannot write " + path + ": " + std::strerror(error_number));
}

// Closes a file descriptor that is still open when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up to a stream that closes it from now on.
  void release() { fd_ = -1; }
  // Closes now, so that the error of the last write-back is seen; returns close's result.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// Links followed from the chosen name up to 40 times, as the system itself allows.
constexpr int MAX_LINKS = 40;

// Where writing a chosen name ends up: the name reached by following its symbolic links,
// and what is there now.
struct Destination {
  std::string path;
  bool exists = false;
  struct stat status {};
};

// Follows the chain of links from `chosen` by hand rather than letting the system do it,
// because the file at the end is replaced by a rename, which would replace the link itself.
// A link's relative target is taken from the link's own folder; a link whose target does
// not exist leads to a name that does not exist yet.
Destination destination_of(const std::string& chosen) {
  Destination destination{chosen};
  for (int links = 0;; ++links) {
    if (::lstat(destination.path.c_str(), &destination.status) != 0) {
      if (errno == ENOENT) return destination;
      throw write_error(chosen, errno);
    }
    if (!S_ISLNK(destination.status.st_mode)) {
      destination.exists = true;
      return destination;
    }
    if (links == MAX_LINKS) throw write_error(chosen, ELOOP);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(destination.path, error);
    if (error) throw write_error(chosen, error.value());
    destination.path = (std::filesystem::path(destination.path).parent_path() / target).string();
  }
}

void write_all(int fd, const std::string& path, std::span<const std::uint8_t> bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throw write_error(path, errno);
    done += static_cast<std::size_t>(written);
  }
}

// Syncs and closes, so that a full disk seen only at write-back is still an error.
void sync_and_close(FileDescriptor& file, const std::string& path) {
  if (::fsync(file.get()) != 0) throw write_error(path, errno);
  if (file.close() != 0) throw write_error(path, errno);
}

// Writes `bytes` to a new file beside `destination` and renames it over that name. Returns 0,
// or the error that kept the temporary file from being created or renamed into place; any
// other failure throws. The temporary file has the final permissions from the start: an
// existing file's, or for a new one the usual 0666 less the umask.
int replace_through_temporary_file(const std::string& chosen, const Destination& destination,
                                   std::span<const std::uint8_t> bytes) {
  std::filesystem::path folder = std::filesystem::path(destination.path).parent_path();
  if (folder.empty()) folder = ".";
  const mode_t mode = destination.exists ? destination.status.st_mode & 07777 : 0666;

  // A name of our own beside the target, so that the rename stays within one file system.
  std::random_device random;
  int fd = -1;
  std::string temporary_path;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary_path = (folder / (".tessolan-" + std::to_string(random()) + ".tmp")).string();
    fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return errno;
  }
  FileDescriptor file(fd);
  TemporaryFile temporary(temporary_path);
  // The umask may have taken bits away that the existing file has; it can add none.
  if (destination.exists && ::fchmod(file.get(), mode) != 0) throw write_error(chosen, errno);

  write_all(file.get(), chosen, bytes);
  sync_and_close(file, chosen);
  if (::rename(temporary.path().c_str(), destination.path.c_str()) != 0) return errno;
  temporary.keep();
  return 0;
}

// Sets space aside for `length` bytes from the start of the file, so that a full disk is
// found before anything is overwritten. A file system that cannot set space aside (sshfs,
// older NFS: EOPNOTSUPP) is asked how much room it has left instead. fallocate rather than
// posix_fallocate: where the file system lacks it, glibc's emulation of the latter reads the
// file, which fails on this write-only descriptor ("Bad file descriptor").
int reserve_space(int fd, off_t old_length, off_t length) {
  if (::fallocate(fd, 0, 0, length) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct statvfs room {};
  if (length <= old_length || ::fstatvfs(fd, &room) != 0) return 0;
  const auto available = static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
  return available < static_cast<unsigned long long>(length - old_length) ? ENOSPC : 0;
}

// Overwrites an existing regular file where it stands: not atomic, so only where no
// temporary file can take its place. The space for the new length is taken before the first
// byte is written, so that a full disk leaves the old content whole; the old length is cut
// only after everything is written. The name is opened without waiting and what was opened
// checked again: a pipe put in the file's place meanwhile would keep the write waiting.
void write_in_place(const std::string& chosen, const Destination& destination, std::span<const std::uint8_t> bytes) {
  FileDescriptor file(::open(destination.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0 && errno == ENXIO) throw Error("cannot write " + chosen + ": " + not_a_file);
  if (file.get() < 0) throw write_error(chosen, errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw write_error(chosen, errno);
  if (!S_ISREG(status.st_mode)) throw Error("cannot write " + chosen + ": " + not_a_file);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw write_error(chosen, errno);
  if (!bytes.empty()) {
    const int reserved = reserve_space(file.get(), status.st_size, static_cast<off_t>(bytes.size()));
    if (reserved != 0) {
      // One that ran out of space may have lengthened the file part of the way.
      const bool cut_back = ::ftruncate(file.get(), status.st_size) == 0;
      throw write_error(chosen, cut_back ? reserved : errno);
    }
  }
  write_all(file.get(), chosen, bytes);
  if (::ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0) throw write_error(chosen, errno);
  sync_and_close(file, chosen);
}

}  // namespace

InputFile open_input_file(const std::string& path) {
  // Opened once, without waiting: a pipe (or a device) would keep the opening thread waiting
  // for a writer, and the name may have become one since anybody looked at it. What was
  // opened is then checked, and read through this descriptor only.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) throw read_error(path, reading_failure_reason(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) throw read_error(path, reading_failure_reason(errno));
  if (S_ISDIR(status.st_mode)) throw read_error(path, "it is a folder");
  // A picture is never read from a pipe or a device.
  if (!S_ISREG(status.st_mode)) throw read_error(path, not_a_file);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw read_error(path, reading_failure_reason(errno));
  }
  InputFile stream(::fdopen(file.get(), "rb"));
  if (stream.get() == nullptr) throw read_error(path, reading_failure_reason(errno));
  file.release();
  return stream;
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const Destination destination = destination_of(path);
  if (destination.exists && S_ISDIR(destination.status.st_mode)) throw write_error(path, EISDIR);
  // The upload file is a file: a pipe whose reader stops reading would keep the writing
  // waiting without end, and a device or a socket is no place for it either.
  if (destination.exists && !S_ISREG(destination.status.st_mode)) throw Error("cannot write " + path + ": " + not_a_file);
  const int refused = replace_through_temporary_file(path, destination, bytes);
  if (refused == 0) return;
  // The folder may not be written (or, where it is sticky, the file may not be replaced)
  // while the file itself may: then it is written where it stands.
  if (!destination.exists || (refused != EACCES && refused != EPERM)) throw write_error(path, refused);
  write_in_place(path, destination, bytes);
}

}  // namespace image_conv::detail
