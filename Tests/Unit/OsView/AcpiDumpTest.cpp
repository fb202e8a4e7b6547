/*
 * Fixes the text form of an ACPI dump and shows it can be read back. The formatting tests compare
 * FormatAcpiDump's output with literal text, while the round trip goes from synthetic memory
 * through ReadAcpiTables, DumpOrder and FormatAcpiDump into ParseAcpiDump, whose rebuilt memory is
 * walked again. Malformed text is expected to yield labelled findings beside whatever could be
 * read.
 */
#include <SyntheticTables.h>

#include <OsView/AcpiDump.h>

#include <gtest/gtest.h>

namespace osview {
namespace {

TEST(AcpiDump, BlockLayoutWithShortLastLine) {
  std::vector<uint8_t> Bytes(20);
  for (size_t Index = 0; Index < Bytes.size(); Index++) Bytes[Index] = static_cast<uint8_t>(0x41 + Index);
  // 0x00 and 0x7F lie just outside printable ASCII and must appear as dots, while 0x20 at offset
  // 17 is the lowest printable value and must stay a space.
  Bytes[1] = 0x00;
  Bytes[2] = 0x7F;
  Bytes[17] = 0x20;
  EXPECT_EQ(FormatAcpiDump({{"RSDP", 0xF0490, Bytes}}),
            "RSDP @ 0x00000000000F0490\n"
            "    0000: 41 00 7F 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  A..DEFGHIJKLMNOP\n"
            "    0010: 51 20 53 54                                      Q ST\n"
            "\n");
}

TEST(AcpiDump, OffsetsGrowPastFourDigits) {
  // The last 16 bytes start at offset 0x10000, one digit wider than the line before; the fifth
  // digit uses up one leading space, so the hex columns stay aligned.
  std::vector<uint8_t> Bytes(0x10010, 0xAA);
  std::string Text = FormatAcpiDump({{"SSDT", 0x1000, Bytes}});
  EXPECT_NE(Text.find("\n    FFF0: AA"), std::string::npos);
  EXPECT_NE(Text.find("\n   10000: AA"), std::string::npos);
}

TEST(AcpiDump, RsdpFirstThenEveryTableOfTheView) {
  testing::SyntheticSet Set;
  AcpiTables View = ReadAcpiTables(Set.Memory, testing::SyntheticSet::kRsdp);
  std::vector<Table> Order = DumpOrder(View);
  // The view keeps the RSDP apart from Tables, hence the one extra block.
  ASSERT_EQ(Order.size(), View.Tables.size() + 1);
  EXPECT_EQ(Order[0].Signature, "RSDP");
  EXPECT_EQ(Order.back().Address, View.Tables.back().Address);
}

// The dump read back is the memory it was taken from: the walk finds the same tables.
TEST(AcpiDump, ParsedDumpWalksLikeTheMemory) {
  testing::SyntheticSet Set;
  AcpiTables View = ReadAcpiTables(Set.Memory, testing::SyntheticSet::kRsdp);
  AcpiDumpImage Image = ParseAcpiDump(FormatAcpiDump(DumpOrder(View)));
  EXPECT_TRUE(Image.Problems.empty());
  ASSERT_EQ(Image.RsdpAddress, testing::SyntheticSet::kRsdp);
  EXPECT_EQ(Image.Blocks, View.Tables.size() + 1);
  AcpiTables Again = ReadAcpiTables(Image.Memory, *Image.RsdpAddress);
  ASSERT_EQ(Again.Tables.size(), View.Tables.size());
  for (size_t Index = 0; Index < View.Tables.size(); Index++) {
    EXPECT_EQ(Again.Tables[Index].Address, View.Tables[Index].Address);
    EXPECT_EQ(Again.Tables[Index].Bytes, View.Tables[Index].Bytes);
  }
}

// Text that is not the format, or a block that skips bytes, is a finding; what can be read is.
TEST(AcpiDump, BrokenTextIsAFinding) {
  const std::string Good = "RSDP @ 0x00000000000F0490\n    0000: 52 53 44 20  RSD \n\n";
  struct Case {
    const char *Name;
    std::string Text;
    std::vector<std::string> Labels;
    // A header counts even if its block is empty or repeats an address.
    size_t Blocks;
  } Cases[] = {
      {"stray text", Good + "hello\n", {"DumpLineMalformed"}, 1},
      {"data before any header", "    0000: 00 01\n" + Good, {"DumpLineMalformed"}, 1},
      {"offset skips", "SSDT @ 0x1000\n    0000: 00 01\n    0020: 02\n\n", {"DumpOffsetMismatch"}, 1},
      {"empty block", "SSDT @ 0x1000\n\n", {"DumpBlockEmpty"}, 1},
      {"address twice", Good + Good, {"DumpDuplicateAddress"}, 2},
      {"last block without a blank line", "SSDT @ 0x1000\n    0000: 00 01", {}, 1},
      {"CRLF line ends", "SSDT @ 0x1000\r\n    0000: 00 01  ..\r\n\r\n", {}, 1},
      {"nothing", "", {}, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    AcpiDumpImage Image = ParseAcpiDump(C.Text);
    EXPECT_EQ(Labels(Image.Problems), C.Labels);
    EXPECT_EQ(Image.Blocks, C.Blocks);
  }
  // The bytes ahead of the gap stay readable, but the 02 at offset 0x20 must not be moved up to
  // 0x1002, so a three-byte read fails.
  AcpiDumpImage Image = ParseAcpiDump("SSDT @ 0x1000\n    0000: 00 01\n    0020: 02\n\n");
  EXPECT_EQ(Image.Memory.Read(0x1000, 2), (std::vector<uint8_t>{0, 1}));
  EXPECT_FALSE(Image.Memory.Read(0x1000, 3));
}

}  // namespace
}  // namespace osview
