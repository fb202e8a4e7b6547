// `acpisim check`: the operating system's acceptance of the tables, on our boot or on a dump.
#pragma once

#include <string>
#include <vector>

namespace acpisim {

// Args are the words after "check". Returns 0 when nothing was found, 1 for findings (or a
// boot that failed), 2 for bad input.
int RunCheckCommand(const std::vector<std::string> &Args);

}  // namespace acpisim
