// The files acpisim reads and writes.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace acpisim {

// Writes every file or none: each goes to a temporary name beside its target, and only when all
// of them are written are the old files set aside and the new ones renamed into place. Any
// failure puts the old files back, so the old set stays whole. Throws std::runtime_error naming
// the file and the cause.
void WriteFilesAtomically(const std::filesystem::path &Dir,
                          const std::vector<std::pair<std::string, std::string>> &NamedContents);

}  // namespace acpisim
