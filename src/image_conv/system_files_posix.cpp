// Paths meeting a POSIX system: the bytes of a UTF-8 path are its name there as they stand.

#include <fcntl.h>
#include <sys/stat.h>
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

std::string reading_failure_reason(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission to read it is denied";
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

}  // namespace

InputFile open_input_file(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw read_error(path, reading_failure_reason(errno));
  if (S_ISDIR(status.st_mode)) throw read_error(path, "it is a folder");
  InputFile file(std::fopen(path.c_str(), "rb"));
  if (file.get() == nullptr) throw read_error(path, reading_failure_reason(errno));
  return file;
}

void write_file_atomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto fail = [&](int error) { throw write_error(path, error); };
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";

  struct stat existing {};
  const bool replaces_file = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  // A name of our own beside the target, so that the rename stays within one file system.
  std::random_device random;
  int fd = -1;
  std::string temporary_path;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary_path = (folder / (".tessolan-" + std::to_string(random()) + ".tmp")).string();
    fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) fail(errno);
  }
  FileDescriptor file(fd);
  TemporaryFile temporary(temporary_path);

  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(errno);
    done += static_cast<std::size_t>(written);
  }
  if (replaces_file && ::fchmod(file.get(), existing.st_mode & 07777) != 0) fail(errno);
  if (::fsync(file.get()) != 0) fail(errno);
  if (file.close() != 0) fail(errno);
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) fail(errno);
  temporary.keep();
}

}  // namespace image_conv::detail
