// The F-segment as a compatibility module leaves it: shadow RAM that is read-only but while the
// legacy BIOS protocol copies into the free area it hands out.
#include <Host/Board/Board.h>
#include <Host/Devices/LegacyBios.h>
#include <Host/Machine.h>

#include <gtest/gtest.h>

namespace host {
namespace {

volatile uint8_t *SegmentByte(size_t Offset) {
  return reinterpret_cast<volatile uint8_t *>(LegacySegmentBase + Offset);
}

TEST(LegacySegmentDeathTest, WritesOutsideTheCopyFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Board B = DefaultBoard();
  B.LegacyRegionFree = 0x100;
  Machine M(B);
  ASSERT_NE(M.Legacy(), nullptr);
  EFI_LEGACY_BIOS_PROTOCOL *Legacy = M.Legacy()->Protocol();
  VOID *Block = nullptr;
  ASSERT_EQ(Legacy->GetLegacyRegion(Legacy, 16, LEGACY_REGION_F0000, 16, &Block), EFI_SUCCESS);
  uint8_t Data[16] = {0x5F, 0x4D, 0x50, 0x5F};
  ASSERT_EQ(Legacy->CopyLegacyRegion(Legacy, sizeof Data, Block, Data), EFI_SUCCESS);
  EXPECT_EQ(*SegmentByte(0), 0x5F) << "the copy lands";
  EXPECT_DEATH(*SegmentByte(0) = 0, "") << "inside a handed-out block, but not through the copy";
  EXPECT_DEATH(*SegmentByte(0x8000) = 0, "") << "the compatibility module's code";
  VOID *Past = nullptr;
  EXPECT_EQ(Legacy->GetLegacyRegion(Legacy, 0x100, LEGACY_REGION_F0000, 16, &Past), EFI_OUT_OF_RESOURCES)
      << "only the board's free area is handed out";
  M.PowerCycle();
  EXPECT_EQ(*SegmentByte(0), 0) << "power-on clears the segment";
  EXPECT_DEATH(*SegmentByte(0) = 1, "") << "and protects it again";
}

}  // namespace
}  // namespace host
