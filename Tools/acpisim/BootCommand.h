// `acpisim boot`: boots the driver on a simulated machine and shows what an OS would find.
#pragma once

#include <string>
#include <vector>

namespace acpisim {

// Args are the words after "boot". Returns the exit status: 0 done, 1 the boot failed, 2 bad
// input (one line on stderr, nothing written).
int RunBootCommand(const std::vector<std::string> &Args);

}  // namespace acpisim
