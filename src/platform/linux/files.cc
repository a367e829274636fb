#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/file_access.h"
#include "platform/text.h"

namespace platform {
namespace {

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  base::Error Write(std::string_view bytes) override {
    if (fd_ < 0) return internal::FileError("write", name_, EBADF);
    // A regular file seldom takes less than asked, but a pipe, a terminal or a full
    // disk can; the rest is written from where the short write stopped.
    if (SystemErrorCode code = WriteWhole(fd_, bytes); code != 0) {
      return internal::FileError("write", name_, code);
    }
    return base::Error::None();
  }

  base::Error Close() override {
    if (fd_ < 0) return internal::FileError("close", name_, EBADF);
    int fd = fd_;
    fd_ = -1;
    // The descriptor is released even when close reports an error, so it is never retried.
    if (::close(fd) != 0) return internal::FileError("close", name_, errno);
    return base::Error::None();
  }

 private:
  int fd_;
  std::string name_;
};

}  // namespace

const char kPathSeparator = '/';

CreateResult CreateFile(const std::string& name) {
  internal::ReportFileAccess("open", name);
  // The system would stop at a NUL byte and open some other file.
  if (name.find('\0') != std::string::npos)
    return {nullptr, internal::FileError("open", name, EINVAL)};
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {nullptr, internal::FileError("open", name, errno)};
  return {std::make_unique<PosixFile>(fd, name), base::Error::None()};
}

FileStatus StatFile(const std::string& name) {
  internal::ReportFileAccess("stat", name);
  struct stat st;
  if (name.find('\0') != std::string::npos) return FileStatus{};
  if (::stat(name.c_str(), &st) != 0) return FileStatus{};
  FileStatus status;
  status.exists = true;
  status.size = static_cast<uint64_t>(st.st_size);
  status.mtime_nanos = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return status;
}

}  // namespace platform
