#include <RoundTrip.h>
#include <SyntheticTables.h>

#include <OsView/AcpiDump.h>
#include <Files.h>

namespace foundation {
namespace {

using osview::Table;

fs::path WriteDump(const fs::path &Dir, const std::vector<Table> &Tables) {
  acpisim::WriteFilesAtomically(Dir, {{"acpidump.txt", osview::FormatAcpiDump(Tables)}});
  return Dir / "acpidump.txt";
}

TEST(AcpiDumpRoundTrip, FirmwareLikeTableSet) {
  osview::testing::SyntheticSet Set;
  auto Tables = osview::DumpOrder(osview::ReadAcpiTables(Set.Memory, osview::testing::SyntheticSet::kRsdp));
  ExpectRoundTrip(WriteDump(ScratchDirectory("dump"), Tables), Tables);
}

// Line-length edges of the format: one byte more or less than a full line, and offsets that
// need more than four hex digits.
TEST(AcpiDumpRoundTrip, TableLengthsAroundLineBoundaries) {
  std::vector<Table> Tables;
  uint64_t Address = 0x7F000000;
  for (size_t BodyLength : {0, 1, 11, 12, 13, 0x10000}) {
    std::vector<uint8_t> Body(BodyLength);
    for (size_t Index = 0; Index < BodyLength; Index++) Body[Index] = static_cast<uint8_t>(Index * 7);
    Tables.push_back({"SSDT", Address, osview::testing::MakeTable("SSDT", 2, Body)});
    Address += 0x20000;
  }
  ExpectRoundTrip(WriteDump(ScratchDirectory("edges"), Tables), Tables);
}

}  // namespace
}  // namespace foundation
