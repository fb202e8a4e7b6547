// A table file the user hands acpisim to install or to walk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace acpisim {

// The file's bytes, refused (UsageError) unless they hold one whole ACPI table: at least a
// header, with a Length equal to the file size. A directory, a file past the size limit or one
// that never ends (a device) is refused too.
std::vector<uint8_t> LoadTableFile(const std::string &Path);

}  // namespace acpisim
