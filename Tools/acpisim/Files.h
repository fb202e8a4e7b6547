// The files acpisim reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace acpisim {

// A table to install: the file's bytes, refused (UsageError) unless they hold one whole ACPI
// table: at least a header, with a Length equal to the file size.
std::vector<uint8_t> LoadTableFile(const std::string &Path);

// Writes every file or none: each goes to a temporary name beside its target and is renamed
// into place only when all of them were written. Throws std::runtime_error naming the file.
void WriteFilesAtomically(const std::filesystem::path &Dir,
                          const std::vector<std::pair<std::string, std::string>> &NamedContents);

}  // namespace acpisim
