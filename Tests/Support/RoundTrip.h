// Checks that acpidump text comes back out of `acpixtract -a` as exactly the tables it was
// written from.
#pragma once

#include <ExternalTools.h>

#include <OsView/AcpiTables.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace foundation {

// acpixtract names a table by its lower-case signature, numbered from 1 when the signature
// occurs more than once.
inline std::map<std::string, std::vector<uint8_t>> ExpectedExtraction(const std::vector<osview::Table> &Tables) {
  std::map<std::string, size_t> Count, Seen;
  for (const auto &Table : Tables) Count[Table.Signature]++;
  std::map<std::string, std::vector<uint8_t>> Expected;
  for (const auto &Table : Tables) {
    std::string Name = Table.Signature;
    std::transform(Name.begin(), Name.end(), Name.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Count[Table.Signature] > 1) Name += std::to_string(++Seen[Table.Signature]);
    Expected[Name + ".dat"] = Table.Bytes;
  }
  return Expected;
}

// The length the table itself states: the RSDP's extended Length, any other table's header Length.
inline size_t StatedLength(const std::string &Name, const std::vector<uint8_t> &Bytes) {
  uint32_t Length = 0;
  if (Name.rfind("rsdp", 0) == 0) {
    if (Bytes.size() < 20) return 0;
    if (Bytes[15] < 2) return 20;
    if (Bytes.size() < 24) return 0;
    std::memcpy(&Length, Bytes.data() + 20, 4);
  } else {
    if (Bytes.size() < 8) return 0;
    std::memcpy(&Length, Bytes.data() + 4, 4);
  }
  return Length;
}

inline void ExpectRoundTrip(const fs::path &Dump, const std::vector<osview::Table> &Tables) {
  ASSERT_STRNE(ACPIXTRACT, "") << "acpixtract is not installed (Debian package acpica-tools)";
  fs::path Dir = Dump.parent_path() / "extracted";
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  CommandResult Result = RunCommand(std::string(ACPIXTRACT) + " -a '" + fs::absolute(Dump).string() + "'", Dir);
  ASSERT_EQ(Result.Status, 0) << Result.Out << Result.Err;
  auto Extracted = ExtractedTables(Dir);
  auto Expected = ExpectedExtraction(Tables);
  std::vector<std::string> ExtractedNames, ExpectedNames;
  for (const auto &[Name, Bytes] : Extracted) ExtractedNames.push_back(Name);
  for (const auto &[Name, Bytes] : Expected) ExpectedNames.push_back(Name);
  ASSERT_EQ(ExtractedNames, ExpectedNames) << Result.Out;
  for (const auto &[Name, Bytes] : Extracted) {
    EXPECT_EQ(Bytes, Expected[Name]) << Name << " differs from the table it was written from";
    EXPECT_EQ(Bytes.size(), StatedLength(Name, Bytes)) << Name << " disagrees with its own Length";
  }
}

}  // namespace foundation
