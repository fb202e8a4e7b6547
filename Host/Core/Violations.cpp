/*
 * Stores and prints reported lines under one lock, and formats numbers as hexadecimal text.
 */
#include <Host/Core/Violations.h>

#include <cstdio>

namespace host {

void ViolationLog::Report(const std::string &Line) {
  std::lock_guard<std::mutex> Guard(Lock);
  Entries.push_back(Line);
  std::fprintf(stderr, "platform: %s\n", Line.c_str());
}

void ViolationLog::Clear() {
  std::lock_guard<std::mutex> Guard(Lock);
  Entries.clear();
}

std::string Hex(uint64_t Value) {
  char Text[24];
  // The longest result is the prefix, 16 digits and the terminator, 19 bytes in all.
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

}  // namespace host
