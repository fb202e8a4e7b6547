/*
 * Turns findings into the text people and scripts read. FormatFinding gives one line for one
 * finding, FormatSummary counts a whole list, and Hex renders the addresses quoted in messages.
 */
#include "Finding.h"

#include <algorithm>
#include <cstdio>

namespace osview {
namespace {

std::string Counted(size_t Count, const char *Noun) {
  return std::to_string(Count) + " " + Noun + (Count == 1 ? "" : "s");
}

}  // namespace

const char *LevelName(Level Severity) { return Severity == Level::Error ? "error" : "warning"; }

std::string FormatFinding(const Finding &Item) {
  return std::string(LevelName(Item.Severity)) + " " + Item.Label + " " + Item.Table + ": " + Item.Message;
}

std::string FormatSummary(const Findings &All) {
  size_t Errors = static_cast<size_t>(
      std::count_if(All.begin(), All.end(), [](const Finding &F) { return F.Severity == Level::Error; }));
  // With only two levels, whatever is not an error is a warning.
  return Counted(Errors, "error") + ", " + Counted(All.size() - Errors, "warning");
}

std::vector<std::string> Labels(const Findings &All) {
  std::vector<std::string> Out;
  for (const Finding &Item : All) Out.push_back(Item.Label);
  return Out;
}

// Digits is a minimum, not a limit: with 4, 0x3F gives "0x003F" and 0x12345 gives "0x12345".
std::string Hex(uint64_t Value, int Digits) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

}  // namespace osview
