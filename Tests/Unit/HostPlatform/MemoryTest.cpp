/*
 * Checks the platform's pool and page allocator through the boot services table, and the
 * bookkeeping behind it. Allocations and frees go through the UEFI calls, while FindBlock,
 * LiveBlocks, LeaksSince and Violations show what the platform recorded about them. Placement
 * above or below 4 GiB and an armed allocation failure are platform settings that steer later
 * calls. PowerCycle ends a boot: it drops the live blocks and resets the peak and the allocation
 * count, but a failure still armed carries over.
 */
#include <PlatformTestSupport.h>

#include <Uefi/Guids.h>

#include <cstring>

namespace host::test {
namespace {

// The first address that does not fit in 32 bits. A block may end exactly here and still lie
// wholly below 4 GiB.
constexpr uintptr_t k4G = 0x100000000ull;

TEST(PlatformMemory, PoolBlocksCarryTypeSizeAndOwnerBelow4GByDefault) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  // The last type lies in the range UEFI leaves to OS loaders, from 0x80000000 up, so the
  // allocator has to accept and record values outside the enumeration.
  for (EFI_MEMORY_TYPE Type : {EfiBootServicesData, EfiACPIReclaimMemory, EfiACPIMemoryNVS, EfiRuntimeServicesData,
                               static_cast<EFI_MEMORY_TYPE>(0x80000001)}) {
    VOID *Buffer = nullptr;
    ASSERT_EQ(Bs->AllocatePool(Type, 37, &Buffer), EFI_SUCCESS);
    uintptr_t Address = reinterpret_cast<uintptr_t>(Buffer);
    EXPECT_EQ(Address % 16, 8u) << "UEFI promises 8-byte alignment only, so no more is given";
    EXPECT_LT(Address + 37, k4G);
    // A lookup works from any byte of the block, not just its start. Of 37 bytes, offset 36 is the
    // last inside; offset 37 is already outside, even if alignment leaves padding there.
    auto Block = P.FindBlock(static_cast<uint8_t *>(Buffer) + 36);
    ASSERT_TRUE(Block.has_value());
    EXPECT_EQ(Block->Address, Address);
    EXPECT_EQ(Block->Size, 37u);
    EXPECT_EQ(Block->Type, Type);
    EXPECT_EQ(Block->Owner, "AllocatePool");
    EXPECT_FALSE(P.FindBlock(static_cast<uint8_t *>(Buffer) + 37).has_value());
  }
  // Nothing is freed in the loop, so the five types leave five live blocks.
  EXPECT_EQ(P.LiveBlocks().size(), 5u);
  EXPECT_TRUE(P.Violations().empty());
}

TEST(PlatformMemory, RejectsBadPoolAndPageRequests) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  VOID *Buffer = nullptr;
  EFI_PHYSICAL_ADDRESS Address = 0;
  // These are types a caller may not allocate. 0x6FFFFFFF is the last value before the OEM range
  // that starts at 0x70000000, so it checks the upper edge of the reserved gap.
  for (UINT32 Type : {UINT32{EfiConventionalMemory}, UINT32{EfiPersistentMemory}, UINT32{EfiMaxMemoryType}, 0x6FFFFFFFu}) {
    EXPECT_EQ(Bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(Type), 8, &Buffer), EFI_INVALID_PARAMETER) << Type;
    EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, static_cast<EFI_MEMORY_TYPE>(Type), 1, &Address),
              EFI_INVALID_PARAMETER)
        << Type;
  }
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Address), EFI_INVALID_PARAMETER);
  // Adding any header or rounding to this size would wrap to a small number, so the request must
  // fail before such a sum is trusted.
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, ~UINTN{0}, &Buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer, nullptr);
  // About 2^60 pages of 2^12 bytes make 2^72 bytes, which overflows 64 bits. The page count has to
  // be checked before it is multiplied.
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, ~UINTN{0} >> 4, &Address), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(P.LiveBlocks().empty());
}

TEST(PlatformMemory, MaxAddressPagesHonourTheLimitEvenWhenPoolLiesAbove4G) {
  Platform P;
  // The result is not checked, because the limit given to AllocateMaxAddress has to hold whether
  // or not an arena above 4 GiB exists.
  P.SetPoolPlacement(PoolPlacement::Above4G);
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  // On input this is the highest address the pages may use, inclusive; on success it is replaced
  // by the start of the block.
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  ASSERT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiACPIReclaimMemory, 3, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address % EFI_PAGE_SIZE, 0u);
  EXPECT_LE(Address + 3 * EFI_PAGE_SIZE, k4G);
  auto Block = P.FindBlock(reinterpret_cast<void *>(Address));
  ASSERT_TRUE(Block.has_value());
  EXPECT_TRUE(Block->Pages);
  EXPECT_EQ(Block->Type, EfiACPIReclaimMemory);
  EXPECT_EQ(Block->Size, 3u * EFI_PAGE_SIZE);

  // A limit inside the arena: the pages end at or below it.
  EFI_PHYSICAL_ADDRESS Limit = Address - 1;
  // The limit is the byte just before the first block. Two pages at Lower end at Lower + 0x1FFF,
  // and that last byte may equal the limit but not pass it.
  EFI_PHYSICAL_ADDRESS Lower = Limit;
  ASSERT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 2, &Lower), EFI_SUCCESS);
  EXPECT_LE(Lower + 2 * EFI_PAGE_SIZE - 1, Limit);
  EFI_PHYSICAL_ADDRESS BelowEverything = 0x1000;
  EXPECT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &BelowEverything), EFI_OUT_OF_RESOURCES);
  std::memset(reinterpret_cast<void *>(Address), 0x5A, 3 * EFI_PAGE_SIZE);  // the pages are real memory
  EXPECT_EQ(Bs->FreePages(Address, 3), EFI_SUCCESS);
}

TEST(PlatformMemory, PoolAndAnyPagesLandAbove4GWhenAsked) {
  Platform P;
  if (!P.SetPoolPlacement(PoolPlacement::Above4G)) GTEST_SKIP() << "no arena above 4 GiB in this process";
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  VOID *Buffer = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 64, &Buffer), EFI_SUCCESS);
  EXPECT_GE(reinterpret_cast<uintptr_t>(Buffer), k4G);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Buffer) % 16, 8u);
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Address), EFI_SUCCESS);
  EXPECT_GE(Address, k4G);
  // Placement can change in mid-boot and applies to the next allocation; Bs stays the same table.
  P.SetPoolPlacement(PoolPlacement::Below4G);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 64, &Buffer), EFI_SUCCESS);
  EXPECT_LT(reinterpret_cast<uintptr_t>(Buffer), k4G);
}

TEST(PlatformMemory, AllocateAddressTakesExactlyThosePagesOnlyWhileFree) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_PHYSICAL_ADDRESS Taken = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &Taken), EFI_SUCCESS);
  // The second page of a two-page block: a request must be refused when it hits any part of a
  // block, not just its start.
  EFI_PHYSICAL_ADDRESS Again = Taken + EFI_PAGE_SIZE;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Again), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Outside = 0x1000;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Outside), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Unaligned = Taken + 1;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Unaligned), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->FreePages(Taken, 2), EFI_SUCCESS);
  // Freeing two pages makes each available by itself, so the second can be taken without the
  // first.
  EFI_PHYSICAL_ADDRESS Exact = Taken + EFI_PAGE_SIZE;
  ASSERT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Exact), EFI_SUCCESS);
  EXPECT_EQ(Exact, Taken + EFI_PAGE_SIZE);
}

TEST(PlatformMemory, BadFreesAreReportedWithAddressAndCall) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  VOID *Buffer = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 24, &Buffer), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
  // The allocator still knows the address it released, which lets it tell a double free from the
  // foreign free of a stack variable below.
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(AnyViolationContains(P, "double free: FreePool(" + HexText(Buffer) + ")"));

  uint64_t Local = 0;
  EXPECT_EQ(Bs->FreePool(&Local), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(AnyViolationContains(P, "foreign free: FreePool(" + HexText(&Local) + ")"));

  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 2, &Pages), EFI_SUCCESS);
  // Pages must be freed as they were allocated, with the same start and count. Both wrong attempts
  // leave the block whole, so the correct free at the end succeeds.
  EXPECT_EQ(Bs->FreePages(Pages, 1), EFI_NOT_FOUND);
  EXPECT_TRUE(AnyViolationContains(P, "FreePages(" + HexText(reinterpret_cast<void *>(Pages)) + ", 1)"));
  EXPECT_EQ(Bs->FreePages(Pages + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  EXPECT_TRUE(AnyViolationContains(P, "foreign free: FreePages"));
  EXPECT_EQ(Bs->FreePages(Pages, 2), EFI_SUCCESS);
  // One report for each refused call: the double free, the stack address, the short page count and
  // the address inside the block.
  EXPECT_EQ(P.Violations().size(), 4u);
}

#ifdef TEST_ASAN
// Under ASan the redzones are poisoned, so the overrun itself is stopped where it happens.
TEST(PlatformMemoryDeathTest, OverrunStopsAtTheWriteUnderAsan) {
  Platform P;
  VOID *Buffer = nullptr;
  ASSERT_EQ(P.BootServices()->AllocatePool(EfiBootServicesData, 10, &Buffer), EFI_SUCCESS);
  // The write happens in the death test's child process, so this process's block is untouched and
  // the free below succeeds.
  EXPECT_DEATH(static_cast<volatile uint8_t *>(Buffer)[10] = 1, "use-after-poison");
  ASSERT_EQ(P.BootServices()->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_DEATH(static_cast<volatile uint8_t *>(Buffer)[0] = 1, "use-after-poison");
}
#else
TEST(PlatformMemory, OverrunsAreFoundAtFreeAndAtTheEndOfTheBoot) {
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "memcheck stops the overrun at the write itself";
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  VOID *Freed = nullptr;
  VOID *Kept = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 10, &Freed), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 16, &Kept), EFI_SUCCESS);
  static_cast<uint8_t *>(Freed)[10] = 0;  // one past the end, inside the block's padding
  static_cast<uint8_t *>(Kept)[-1] = 0;   // one before the start
  // Damage is not noticed when it is done. It shows when the bytes around a block are checked, at
  // its free or, for a block never freed, at the power cycle.
  EXPECT_TRUE(P.Violations().empty());
  ASSERT_EQ(Bs->FreePool(Freed), EFI_SUCCESS);
  EXPECT_TRUE(AnyViolationContains(P, "overrun", HexText(Freed) + " (10 bytes by AllocatePool) overwritten, found at FreePool"));
  P.PowerCycle();
  EXPECT_TRUE(AnyViolationContains(P, "overrun", HexText(Kept) + " (16 bytes by AllocatePool) overwritten, found at the end of the boot"));
}
#endif

TEST(PlatformMemory, SnapshotsShowWhatAnOperationLeftAllocated) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  VOID *Before = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Before), EFI_SUCCESS);
  // Before is older than this mark, so it must not count as a leak since the mark, though it does
  // appear in the report made without one.
  MemorySnapshot Mark = P.SnapshotMemory();

  VOID *Temporary = nullptr;
  VOID *Leaked = nullptr;
  EFI_PHYSICAL_ADDRESS Table = 0;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 100, &Temporary), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 48, &Leaked), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiACPIReclaimMemory, 1, &Table), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePool(Temporary), EFI_SUCCESS);

  auto Leaks = P.LeaksSince(Mark);
  ASSERT_EQ(Leaks.size(), 2u);
  // The order of the leaks is not relied on: whichever entry is not Leaked has to be Table.
  EXPECT_EQ(Leaks[0].Address == reinterpret_cast<uintptr_t>(Leaked) ? Leaks[1].Address : Leaks[0].Address, Table);
  auto BootServicesOnly = P.LeakReport(Mark, {EfiBootServicesData});
  ASSERT_EQ(BootServicesOnly.size(), 1u);
  EXPECT_EQ(BootServicesOnly[0], HexText(Leaked) + " 48 bytes EfiBootServicesData by AllocatePool");
  EXPECT_EQ(P.LeakReport().size(), 3u);
  // All three pool blocks were live together before Temporary was freed, so the peak is at least
  // 156 bytes even though less is live now.
  EXPECT_GE(P.PeakPoolBytes(), 8u + 100u + 48u);

  P.PowerCycle();
  EXPECT_TRUE(P.LiveBlocks().empty());
  EXPECT_EQ(P.PeakPoolBytes(), 0u);
}

TEST(PlatformMemory, TheNthAllocationFailsWhateverServiceMakesIt) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  VOID *Buffer = nullptr;
  EFI_PHYSICAL_ADDRESS Pages = 0;
  // Counts pool and page requests together: the first passes, the second fails, and the failure is
  // then spent, so the third passes.
  P.FailAllocation(2);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Pages), EFI_SUCCESS);

  P.FailAllocation(1);
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // The service allocates the returned buffer itself, so the armed failure hits that inner
  // allocation. On success the caller owns the buffer and frees it.
  EXPECT_EQ(Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Handles, nullptr);
  EXPECT_EQ(Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Handles), EFI_SUCCESS);

  P.FailAllocation(2);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  P.PowerCycle();  // an armed failure outlives the power cycle, still counting
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_OUT_OF_RESOURCES);

  P.FailAllocation(1);
  // Zero disarms the failure armed just before, so the next allocation succeeds.
  P.FailAllocation(0);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  // The failed request counts too: one refused and one granted since the power cycle.
  EXPECT_EQ(P.AllocationCount(), 2u);  // since power-on
}

TEST(PlatformMemory, FixedLegacyPagesMapWhereAsked) {
  Platform P;
  void *Segment = P.MapFixed(0xF0000, 0x10000);
  if (Segment == nullptr) GTEST_SKIP() << "0xF0000 cannot be mapped in this process";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Segment), 0xF0000u);
  EXPECT_EQ(static_cast<uint8_t *>(Segment)[0xFFFF], 0);
  // Both calls overlap the pages already mapped, and the second address is also not page-aligned.
  // An existing mapping must not be replaced.
  EXPECT_EQ(P.MapFixed(0xF0000, 0x1000), nullptr);
  EXPECT_EQ(P.MapFixed(0xF0001, 0x1000), nullptr);
}

}  // namespace
}  // namespace host::test
