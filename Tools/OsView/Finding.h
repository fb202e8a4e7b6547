// What a check says about the published tables: a stable label that scripts and tests match,
// a level, the table it concerns and a sentence for people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osview {

enum class Level { Warning, Error };

struct Finding {
  Level Severity = Level::Error;
  std::string Label;    // e.g. "MADTLAPICUidMismatch"; never reworded once published
  std::string Table;    // "RSDP", "APIC", "MP", the dump file ...
  std::string Message;
};

using Findings = std::vector<Finding>;

inline void AddError(Findings &Out, std::string Label, std::string Table, std::string Message) {
  Out.push_back({Level::Error, std::move(Label), std::move(Table), std::move(Message)});
}
inline void AddWarning(Findings &Out, std::string Label, std::string Table, std::string Message) {
  Out.push_back({Level::Warning, std::move(Label), std::move(Table), std::move(Message)});
}

// "error" or "warning"
const char *LevelName(Level Severity);
// "error MADTLAPICUidMismatch APIC: ..."
std::string FormatFinding(const Finding &Item);
// "2 errors, 1 warning"
std::string FormatSummary(const Findings &All);

// The labels in order, for tests and scripts that ask what was found.
std::vector<std::string> Labels(const Findings &All);

// "0x000000003F7E1028", the way addresses appear in findings and table lines; Digits gives
// fewer (or more) places, zero-padded.
std::string Hex(uint64_t Value, int Digits = 16);

}  // namespace osview
