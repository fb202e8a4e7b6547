#include "Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace acpisim {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string &What, const fs::path &Path, const std::string &Why) {
  throw std::runtime_error("cannot " + What + " '" + Path.string() + "': " + Why);
}

// One file of the set: its new bytes wait under Temporary, its old ones under Backup while the
// set is being swapped in.
struct Replacement {
  fs::path Target, Temporary, Backup;
  bool Created = false, BackedUp = false, Placed = false;
};

// Through the descriptor, so that a full disk or a failing close is reported with its cause.
void WriteTemporary(Replacement &File, const std::string &Contents) {
  const fs::path &Target = File.Target;
  int Fd = ::open(File.Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) Fail("write", Target, std::strerror(errno));
  File.Created = true;
  for (size_t Done = 0; Done < Contents.size();) {
    ssize_t Wrote = ::write(Fd, Contents.data() + Done, Contents.size() - Done);
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote <= 0) {
      int Cause = Wrote < 0 ? errno : EIO;
      ::close(Fd);
      Fail("write", Target, std::strerror(Cause));
    }
    Done += static_cast<size_t>(Wrote);
  }
  if (::close(Fd) != 0) Fail("write", Target, std::strerror(errno));
}

// Puts back every old file and removes every new one, so a failed write changes nothing.
void Undo(std::vector<Replacement> &Files) {
  std::error_code Ignored;
  for (auto It = Files.rbegin(); It != Files.rend(); ++It) {
    if (It->BackedUp) fs::rename(It->Backup, It->Target, Ignored);
    else if (It->Placed) fs::remove(It->Target, Ignored);
    if (It->Created && !It->Placed) fs::remove(It->Temporary, Ignored);
  }
}

}  // namespace

void WriteFilesAtomically(const fs::path &Dir, const std::vector<std::pair<std::string, std::string>> &NamedContents) {
  std::error_code Error;
  fs::create_directories(Dir, Error);
  if (Error) Fail("create", Dir, Error.message());
  std::string Pid = std::to_string(::getpid());
  std::vector<Replacement> Files;
  for (const auto &[Name, Contents] : NamedContents) {
    Files.push_back({Dir / Name, Dir / (Name + ".tmp." + Pid), Dir / (Name + ".old." + Pid)});
    // A file never replaces a directory: refused before any old file is touched.
    if (fs::is_directory(fs::symlink_status(Files.back().Target))) Fail("write", Files.back().Target, std::strerror(EISDIR));
  }
  try {
    for (size_t Index = 0; Index < Files.size(); Index++)
      WriteTemporary(Files[Index], NamedContents[Index].second);
    for (Replacement &File : Files) {
      if (fs::exists(fs::symlink_status(File.Target))) {
        fs::rename(File.Target, File.Backup, Error);
        if (Error) Fail("replace", File.Target, Error.message());
        File.BackedUp = true;
      }
      fs::rename(File.Temporary, File.Target, Error);
      if (Error) Fail("write", File.Target, Error.message());
      File.Placed = true;
    }
  } catch (const std::runtime_error &) {
    Undo(Files);
    throw;
  }
  for (Replacement &File : Files)
    if (File.BackedUp) fs::remove(File.Backup, Error);
}

}  // namespace acpisim
