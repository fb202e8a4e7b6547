#include <SyntheticTables.h>

#include <TableLine.h>

#include <gtest/gtest.h>

namespace acpisim {
namespace {

TEST(TableLine, HeaderFieldsAsLinuxPrintsThem) {
  std::vector<uint8_t> Xsdt = osview::testing::MakeTable("XSDT", 1, std::vector<uint8_t>(40));
  // The OEM Table ID's two NULs end the text and are padded to eight columns like the rest.
  EXPECT_EQ(FormatTableLine({"XSDT", 0x3F7E1028, Xsdt}),
            "ACPI: XSDT 0x000000003F7E1028 00004C (v01 QUOKKA Z O V    01072009 ZOV  00010013)");
}

TEST(TableLine, UnprintableAndShortFields) {
  std::vector<uint8_t> Table = osview::testing::MakeTable("SSDT", 2, {});
  std::memcpy(Table.data() + 10, "AB\x01" "CDE", 6);
  std::memcpy(Table.data() + 16, "PLATFORM", 8);  // all eight used: no room for padding
  std::memcpy(Table.data() + 28, "I\0TL", 4);
  EXPECT_EQ(FormatTableLine({"SSDT", 0x123456789A, Table}),
            "ACPI: SSDT 0x000000123456789A 000024 (v02 AB?CDE PLATFORM 01072009 I    00010013)");
}

TEST(TableLine, RsdpAndFacsCarryNoFullHeader) {
  EXPECT_EQ(FormatTableLine({"RSDP", 0xF0490, osview::testing::MakeRsdp(1, 2)}), "ACPI: RSDP 0x00000000000F0490 000024 (v02 QUOKKA)");
  EXPECT_EQ(FormatTableLine({"FACS", 0x3F7F0000, osview::testing::MakeFacs(2)}), "ACPI: FACS 0x000000003F7F0000 000040");
}

}  // namespace
}  // namespace acpisim
