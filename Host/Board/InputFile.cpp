/*
 * Reads or vets a file against a byte limit. Both functions turn away directories and oversized
 * regular files by what stat reports; ReadInputFile also counts what it actually reads, since a
 * pipe or a growing file can exceed that size. A file of exactly Limit bytes passes.
 */
#include <Host/Board/InputFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

std::string TooLarge(size_t Limit) { return "is larger than " + std::to_string(Limit >> 20) + " MiB"; }

}  // namespace

bool ReadInputFile(const std::string &Path, size_t Limit, std::vector<uint8_t> &Bytes, std::string &Error) {
  int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  struct stat Info {};
  bool Ok = ::fstat(Fd, &Info) == 0;
  if (!Ok) Error = std::strerror(errno);
  else if (S_ISDIR(Info.st_mode)) Error = "is a directory", Ok = false;
  else if (S_ISREG(Info.st_mode) && static_cast<uint64_t>(Info.st_size) > Limit) Error = TooLarge(Limit), Ok = false;
  // Pipes and devices tell no size: read one byte past the limit to see whether they end.
  Bytes.clear();
  while (Ok) {
    size_t Have = Bytes.size();
    // Grows by 64 KiB for the read, then shrinks to what arrived, so Bytes.size() is the true
    // count for the next round and the limit test.
    Bytes.resize(Have + 65536);
    ssize_t Got = ::read(Fd, Bytes.data() + Have, Bytes.size() - Have);
    // Saved at once, before another call can change errno.
    int Cause = errno;
    Bytes.resize(Have + static_cast<size_t>(Got > 0 ? Got : 0));
    if (Got == 0) break;
    if (Got < 0 && Cause == EINTR) continue;
    if (Got < 0) Error = std::strerror(Cause), Ok = false;
    else if (Bytes.size() > Limit) Error = TooLarge(Limit), Ok = false;
  }
  ::close(Fd);
  // A failed read leaves no partial content behind.
  if (!Ok) Bytes.clear();
  return Ok;
}

bool CheckInputFile(const std::string &Path, size_t Limit, std::string &Error) {
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) {
    Error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(Info.st_mode)) Error = "is a directory";
  else if (!S_ISREG(Info.st_mode)) Error = "is not a regular file";
  else if (static_cast<uint64_t>(Info.st_size) > Limit) Error = TooLarge(Limit);
  else return true;
  return false;
}

}  // namespace host
