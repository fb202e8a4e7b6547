// The record of faults the platform caught in its callers. Lines arrive from any thread (an
// application processor's unserved hardware access), so the log is locked.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class ViolationLog {
 public:
  // Keeps the line and prints it to stderr at once, so a crash that follows still shows it.
  void Report(const std::string &Line);
  const std::vector<std::string> &Lines() const { return Entries; }
  void Clear();

 private:
  std::mutex Lock;
  std::vector<std::string> Entries;
};

std::string Hex(uint64_t Value);

}  // namespace host
