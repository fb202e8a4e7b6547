// `acpisim boot`: boots the driver on a simulated machine and shows what an OS would find.
#pragma once

#include "Options.h"

#include <Host/Machine.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace acpisim {

// A failure of the boot itself, as opposed to bad input.
struct BootFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Boots the board the options name with their changes, installs their tables and signals
// ReadyToBoot, logging each step to Log. Throws UsageError, BootFailure and the board errors.
std::unique_ptr<host::Machine> BootMachine(const BootOptions &Options, std::ostream &Log);

// Runs Command and turns what it throws into the message on stderr and the exit status:
// 1 for a failed boot, 2 for bad input.
int ReportErrors(int (*Command)(const std::vector<std::string> &), const std::vector<std::string> &Args);

// Args are the words after "boot". Returns the exit status: 0 done, 1 the boot failed, 2 bad
// input (one line on stderr, nothing written).
int RunBootCommand(const std::vector<std::string> &Args);

}  // namespace acpisim
