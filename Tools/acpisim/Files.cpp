#include "Files.h"

#include "Options.h"
#include "RawTables.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>

namespace acpisim {

std::vector<uint8_t> LoadTableFile(const std::string &Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) throw UsageError("cannot read table file '" + Path + "': " + std::strerror(errno));
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  if (File.bad()) throw UsageError("cannot read table file '" + Path + "'");
  if (Bytes.size() < sizeof(RawHeader))
    throw UsageError("'" + Path + "' is not an ACPI table: " + std::to_string(Bytes.size()) +
                     " bytes, shorter than a table header");
  uint32_t Length = ReadAt<RawHeader>(Bytes, 0)->Length;
  if (Length != Bytes.size())
    throw UsageError("'" + Path + "' is not an ACPI table: its Length field says " + std::to_string(Length) +
                     " bytes, the file has " + std::to_string(Bytes.size()));
  return Bytes;
}

void WriteFilesAtomically(const std::filesystem::path &Dir,
                          const std::vector<std::pair<std::string, std::string>> &NamedContents) {
  std::error_code Error;
  std::filesystem::create_directories(Dir, Error);
  if (Error) throw std::runtime_error("cannot create '" + Dir.string() + "': " + Error.message());
  std::vector<std::filesystem::path> Written;
  auto RemoveWritten = [&] {
    for (const auto &Temporary : Written) std::filesystem::remove(Temporary, Error);
  };
  std::string Suffix = ".tmp." + std::to_string(getpid());
  for (const auto &[Name, Contents] : NamedContents) {
    std::filesystem::path Temporary = Dir / (Name + Suffix);
    Written.push_back(Temporary);
    std::ofstream File(Temporary, std::ios::binary | std::ios::trunc);
    File.write(Contents.data(), static_cast<std::streamsize>(Contents.size()));
    File.close();
    if (!File) {
      RemoveWritten();
      throw std::runtime_error("cannot write '" + (Dir / Name).string() + "'");
    }
  }
  for (size_t Index = 0; Index < NamedContents.size(); Index++) {
    std::filesystem::rename(Written[Index], Dir / NamedContents[Index].first, Error);
    if (Error) {
      RemoveWritten();
      throw std::runtime_error("cannot write '" + (Dir / NamedContents[Index].first).string() + "': " + Error.message());
    }
  }
}

}  // namespace acpisim
