#include <OsView/PlatformMemory.h>

#include <gtest/gtest.h>

#include <cstring>

namespace osview {
namespace {

// Table pointers come from firmware: only bytes of live allocations may be read.
TEST(PlatformMemory, ReadsOnlyInsideLiveAllocations) {
  host::Platform Platform;
  EFI_BOOT_SERVICES *BootServices = Platform.BootServices();
  VOID *Pool = nullptr;
  ASSERT_EQ(BootServices->AllocatePool(EfiACPIReclaimMemory, 64, &Pool), EFI_SUCCESS);
  std::memset(Pool, 0x5A, 64);
  uint64_t Address = reinterpret_cast<uintptr_t>(Pool);
  PlatformMemory Memory(Platform);

  auto Whole = Memory.Read(Address, 64);
  ASSERT_TRUE(Whole);
  EXPECT_EQ(*Whole, std::vector<uint8_t>(64, 0x5A));
  EXPECT_TRUE(Memory.Read(Address + 60, 4));
  EXPECT_FALSE(Memory.Read(Address + 60, 5));  // one byte past the block
  EXPECT_FALSE(Memory.Read(0, 4));
  EXPECT_FALSE(Memory.Read(0xFFFFFFFFFFFFFFF0ull, 4));
  EXPECT_FALSE(Memory.Read(Address, 0));

  ASSERT_EQ(BootServices->FreePool(Pool), EFI_SUCCESS);
  EXPECT_FALSE(Memory.Read(Address, 4));  // freed
}

}  // namespace
}  // namespace osview
