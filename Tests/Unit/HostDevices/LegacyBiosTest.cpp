/*
 * Tests the allocator and the guarded copy behind the legacy BIOS protocol, using an ordinary
 * buffer in place of the real segment. GetLegacyRegion hands out addresses and records each block;
 * CopyLegacyRegion then accepts only destinations that lie within one recorded block. Tests that
 * compare contents subtract LegacySegmentBase from an address to find its place in the buffer.
 * Reset drops the records, so addresses from before it stop working.
 */
#include <Host/Devices/LegacyBios.h>

#include <gtest/gtest.h>

#include <cstring>

namespace host {
namespace {

// The F-segment's memory need not sit at 0xF0000 for these: addresses handed out are the
// F-segment's, copies land in the buffer.
class LegacyRegion : public ::testing::Test {
 protected:
  // Must be declared before Bios, which takes the buffer's pointer when it is constructed. The
  // 0xEE fill makes the zeroing at power-on visible; a buffer that began as zeros would prove
  // nothing.
  std::vector<uint8_t> Segment = std::vector<uint8_t>(LegacySegmentSize, 0xEE);
  LegacyBios Bios{Segment.data()};
  EFI_LEGACY_BIOS_PROTOCOL *P = Bios.Protocol();

  VOID *Get(UINTN Size, UINTN Alignment = 16) {
    VOID *Address = nullptr;
    EXPECT_EQ(P->GetLegacyRegion(P, Size, LEGACY_REGION_F0000, Alignment, &Address), EFI_SUCCESS);
    return Address;
  }
  static VOID *At(uintptr_t Address) { return reinterpret_cast<VOID *>(Address); }
};

TEST_F(LegacyRegion, PowerOnZeroesTheSegment) { EXPECT_EQ(Segment, std::vector<uint8_t>(LegacySegmentSize, 0)); }

TEST_F(LegacyRegion, HandsOutAlignedDisjointSpaceInsideTheSegment) {
  // The odd size of 3 leaves the next free byte unaligned, so the second request has to skip ahead
  // to a multiple of 16. The third has to skip further, to a multiple of 4096.
  uintptr_t A = reinterpret_cast<uintptr_t>(Get(3, 1));
  uintptr_t B = reinterpret_cast<uintptr_t>(Get(324, 16));
  uintptr_t C = reinterpret_cast<uintptr_t>(Get(16, 4096));
  EXPECT_EQ(A, LegacySegmentBase);
  EXPECT_EQ(B % 16, 0u);
  EXPECT_GE(B, A + 3);
  EXPECT_EQ(C % 4096, 0u);
  EXPECT_GE(C, B + 324);
  EXPECT_LE(C + 16, LegacySegmentBase + LegacySegmentSize);
}

TEST_F(LegacyRegion, RefusesBadRequests) {
  VOID *Address = nullptr;
  // Malformed requests and requests that cannot be met get different statuses. An alignment of 24
  // is not a power of two, and 0x04 is not an accepted region, whereas E0000 is accepted but has
  // no space. The all-ones size would wrap if it were simply added to an address.
  struct {
    UINTN Size, Region, Alignment;
    VOID **Out;
    EFI_STATUS Status;
  } Cases[] = {{16, LEGACY_REGION_F0000, 16, nullptr, EFI_INVALID_PARAMETER},
               {0, LEGACY_REGION_F0000, 16, &Address, EFI_INVALID_PARAMETER},
               {16, 0x04, 16, &Address, EFI_INVALID_PARAMETER},
               {16, LEGACY_REGION_F0000, 24, &Address, EFI_INVALID_PARAMETER},
               {16, LEGACY_REGION_F0000, 0x20000, &Address, EFI_INVALID_PARAMETER},
               {16, LEGACY_REGION_E0000, 16, &Address, EFI_OUT_OF_RESOURCES},
               {LegacySegmentSize + 1, LEGACY_REGION_F0000, 16, &Address, EFI_OUT_OF_RESOURCES},
               {~UINTN{0}, LEGACY_REGION_F0000, 16, &Address, EFI_OUT_OF_RESOURCES}};
  for (const auto &C : Cases)
    EXPECT_EQ(P->GetLegacyRegion(P, C.Size, C.Region, C.Alignment, C.Out), C.Status)
        << C.Size << " " << C.Region << " " << C.Alignment;
  // A refused request must leave no block behind, or later copies could be let through to it.
  EXPECT_TRUE(Bios.Blocks().empty());
}

TEST_F(LegacyRegion, RunsOutOfSpace) {
  // Eight bytes remain, and rounding up to 16 lands on the segment's end. The failed request must
  // not use up those bytes, since the next call still needs them.
  Get(LegacySegmentSize - 8, 1);
  VOID *Address = nullptr;
  EXPECT_EQ(P->GetLegacyRegion(P, 16, 0, 16, &Address), EFI_OUT_OF_RESOURCES) << "alignment pushes it past the end";
  EXPECT_EQ(P->GetLegacyRegion(P, 8, 0, 1, &Address), EFI_SUCCESS) << "the last 8 bytes still fit";
}

TEST_F(LegacyRegion, CopiesOnlyInsideOneHandedOutBlock) {
  uintptr_t First = reinterpret_cast<uintptr_t>(Get(32));
  uintptr_t Second = reinterpret_cast<uintptr_t>(Get(32));
  uint8_t Data[48];
  for (size_t I = 0; I < sizeof Data; I++) Data[I] = static_cast<uint8_t>(I + 1);
  EXPECT_EQ(P->CopyLegacyRegion(P, 32, At(First), Data), EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(&Segment[First - LegacySegmentBase], Data, 32), 0);
  EXPECT_EQ(P->CopyLegacyRegion(P, 16, At(Second + 16), Data), EFI_SUCCESS) << "the tail of a block";
  // Sizes 33 and 48 overrun the first block's 32 bytes, and 17 bytes from offset 16 end at 33. One
  // byte at offset 32 is already outside. The all-ones size checks that start plus size cannot
  // wrap round to look small.
  struct {
    UINTN Size;
    uintptr_t To;
    VOID *From;
    EFI_STATUS Status;
  } Cases[] = {{33, First, Data, EFI_ACCESS_DENIED},
               {48, First, Data, EFI_ACCESS_DENIED},
               {17, Second + 16, Data, EFI_ACCESS_DENIED},
               {1, Second + 32, Data, EFI_ACCESS_DENIED},
               {1, LegacySegmentBase + 0x8000, Data, EFI_ACCESS_DENIED},
               {16, 0xE0000, Data, EFI_ACCESS_DENIED},
               {~UINTN{0}, First, Data, EFI_ACCESS_DENIED},
               {16, First, nullptr, EFI_INVALID_PARAMETER}};
  // Taken after the two successful copies, so any difference later comes from a refused one.
  std::vector<uint8_t> Before = Segment;
  for (const auto &C : Cases)
    EXPECT_EQ(P->CopyLegacyRegion(P, C.Size, At(C.To), C.From), C.Status) << C.Size << " at " << std::hex << C.To;
  EXPECT_EQ(Segment, Before) << "refused copies write nothing";
  Bios.Reset();
  EXPECT_TRUE(Bios.Blocks().empty());
  EXPECT_EQ(P->CopyLegacyRegion(P, 16, At(First), Data), EFI_ACCESS_DENIED) << "a power cycle forgets the blocks";
}

}  // namespace
}  // namespace host
