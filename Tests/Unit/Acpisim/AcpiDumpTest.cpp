/*
 * Checks the text FormatAcpiDump builds from names, addresses and bytes, and the order DumpOrder
 * gives the tables of a walked view.
 */
#include <SyntheticTables.h>

#include <AcpiDump.h>

#include <gtest/gtest.h>

namespace acpisim {
namespace {

TEST(AcpiDump, BlockLayoutWithShortLastLine) {
  std::vector<uint8_t> Bytes(20);
  for (size_t Index = 0; Index < Bytes.size(); Index++) Bytes[Index] = static_cast<uint8_t>(0x41 + Index);
  // NUL and 0x7F are unprintable and must show as dots, while the space at index 17 stays a space.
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
  std::vector<uint8_t> Bytes(0x10010, 0xAA);
  // The last row starts at 0x10000: its fifth digit takes one space of the indent, so the bytes
  // keep their column.
  std::string Text = FormatAcpiDump({{"SSDT", 0x1000, Bytes}});
  EXPECT_NE(Text.find("\n    FFF0: AA"), std::string::npos);
  EXPECT_NE(Text.find("\n   10000: AA"), std::string::npos);
}

TEST(AcpiDump, RsdpFirstThenEveryTableOfTheView) {
  testing::SyntheticSet Set;
  AcpiView View = WalkAcpiTables(Set.Memory, testing::SyntheticSet::kRsdp);
  std::vector<FoundTable> Order = DumpOrder(View);
  // The RSDP is kept apart from View.Tables, hence one entry more.
  ASSERT_EQ(Order.size(), View.Tables.size() + 1);
  EXPECT_EQ(Order[0].Signature, "RSDP");
  EXPECT_EQ(Order.back().Address, View.Tables.back().Address);
}

}  // namespace
}  // namespace acpisim
