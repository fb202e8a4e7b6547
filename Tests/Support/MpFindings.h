// The MP table's findings as a test prints them.
#pragma once

#include <OsView/Checks.h>

#include <string>

namespace testsupport {

// What the reader and the MP table's own rules find, one line each; empty for a sound table.
inline std::string MpFindings(const osview::MpTable &Table) {
  osview::Findings All = Table.Problems;
  osview::Findings Rules = osview::CheckMpTable(Table, nullptr);
  All.insert(All.end(), Rules.begin(), Rules.end());
  std::string Text;
  for (const osview::Finding &F : All) Text += osview::FormatFinding(F) + "\n";
  return Text;
}

}  // namespace testsupport
