// libFuzzer start-up shared by the fuzz targets that boot the driver.
#pragma once

#include <vector>

namespace testsupport {

// The driver's own leaks are caught per input by comparing the platform's live blocks. Host-side
// leak checks would only see the platform's bookkeeping, which grows by design, and would rerun
// and scan after every input; they are turned off before libFuzzer reads its flags.
inline void TurnOffHostLeakChecks(int *Argc, char ***Argv) {
  static std::vector<char *> Args;
  static char NoLeakChecks[] = "-detect_leaks=0";
  Args.assign(*Argv, *Argv + *Argc);
  Args.insert(Args.begin() + 1, NoLeakChecks);
  Args.push_back(nullptr);
  *Argc += 1;
  *Argv = Args.data();
}

}  // namespace testsupport
