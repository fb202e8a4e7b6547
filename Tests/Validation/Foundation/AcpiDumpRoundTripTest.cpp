#include <RoundTrip.h>
#include <SyntheticTables.h>

#include <AcpiDump.h>
#include <Files.h>

namespace foundation {
namespace {

using acpisim::FoundTable;

fs::path WriteDump(const fs::path &Dir, const std::vector<FoundTable> &Tables) {
  acpisim::WriteFilesAtomically(Dir, {{"acpidump.txt", acpisim::FormatAcpiDump(Tables)}});
  return Dir / "acpidump.txt";
}

TEST(AcpiDumpRoundTrip, FirmwareLikeTableSet) {
  acpisim::testing::SyntheticSet Set;
  auto Tables = acpisim::DumpOrder(acpisim::WalkAcpiTables(Set.Memory, acpisim::testing::SyntheticSet::kRsdp));
  ExpectRoundTrip(WriteDump(ScratchDirectory("dump"), Tables), Tables);
}

// Line-length edges of the format: one byte more or less than a full line, and offsets that
// need more than four hex digits.
TEST(AcpiDumpRoundTrip, TableLengthsAroundLineBoundaries) {
  std::vector<FoundTable> Tables;
  uint64_t Address = 0x7F000000;
  for (size_t BodyLength : {0, 1, 11, 12, 13, 0x10000}) {
    std::vector<uint8_t> Body(BodyLength);
    for (size_t Index = 0; Index < BodyLength; Index++) Body[Index] = static_cast<uint8_t>(Index * 7);
    Tables.push_back({"SSDT", Address, acpisim::testing::MakeTable("SSDT", 2, Body)});
    Address += 0x20000;
  }
  ExpectRoundTrip(WriteDump(ScratchDirectory("edges"), Tables), Tables);
}

}  // namespace
}  // namespace foundation
