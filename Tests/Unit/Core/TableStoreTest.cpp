/*
 * Runs the driver's pointer-list and stored-table functions in a booted simulated machine and
 * checks what they leave behind. The list tests share one list that starts zeroed, grows through a
 * reserve-then-append pair and gives its array back at tear-down. The lookup tests use the store
 * that start-up has already filled, so they rely on the fixture's boot and on the order in which
 * tables were stored.
 */
#include <CoreFixture.h>

namespace core_test {
namespace {

class TableStoreTest : public BootedMachine {
 protected:
  void TearDown() override {
    // A list that never grew has no array. The stored values are not freed here, since they are
    // mostly plain numbers.
    if (List.Items != nullptr) P.BootServices()->FreePool(List.Items);
  }
  EFI_STATUS Reserve() { return DRIVER_SYMBOL(P, PointerListReserve)(&List); }
  void Append(uintptr_t Value) {
    // Reserving comes first so that a free slot exists. On failure the ASSERT leaves Append before
    // the store, but the calling test carries on.
    ASSERT_EQ(Reserve(), EFI_SUCCESS);
    DRIVER_SYMBOL(P, PointerListAppend)(&List, reinterpret_cast<VOID *>(Value));
  }
  std::vector<uintptr_t> Contents() {
    std::vector<uintptr_t> V;
    for (UINTN I = 0; I < List.Count; I++) V.push_back(reinterpret_cast<uintptr_t>(List.Items[I]));
    return V;
  }
  POINTER_LIST List{};
};

// Ten slots, then doubling: 11 pointers need 20 slots, 21 need 40.
TEST_F(TableStoreTest, ListGrowsByDoublingAndKeepsItsOrder) {
  ASSERT_EQ(Reserve(), EFI_SUCCESS);
  EXPECT_EQ(List.Capacity, 10u);
  EXPECT_EQ(P.FindBlock(List.Items)->Type, EfiBootServicesData);
  std::vector<uintptr_t> Expected;
  for (uintptr_t V = 1; V <= 11; V++) {
    Append(V);
    Expected.push_back(V);
  }
  EXPECT_EQ(List.Capacity, 20u);
  EXPECT_EQ(Contents(), Expected);
  EXPECT_EQ(List.Items[11], nullptr) << "new slots start zero";
  for (uintptr_t V = 12; V <= 21; V++) {
    Append(V);
    Expected.push_back(V);
  }
  EXPECT_EQ(List.Capacity, 40u);
  EXPECT_EQ(Contents(), Expected);
}

TEST_F(TableStoreTest, FailedGrowthLeavesTheListAsItWas) {
  for (uintptr_t V = 1; V <= 10; V++) Append(V);
  VOID **Items = List.Items;
  // With 10 of 10 slots used, Reserve must allocate, and that next allocation is the one made to
  // fail.
  P.FailAllocation(1);
  EXPECT_EQ(Reserve(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(List.Items, Items);
  EXPECT_EQ(List.Capacity, 10u);
  EXPECT_EQ(List.Count, 10u);
}

TEST_F(TableStoreTest, RemoveAtClosesTheGapOrRefusesABadIndex) {
  EXPECT_EQ(DRIVER_SYMBOL(P, PointerListRemoveAt)(&List, 0, FALSE), EFI_INVALID_PARAMETER) << "empty list";
  for (uintptr_t V = 1; V <= 3; V++) Append(V);
  // Index 3 equals the count, so it is one past the last pointer.
  EXPECT_EQ(DRIVER_SYMBOL(P, PointerListRemoveAt)(&List, 3, FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Contents(), (std::vector<uintptr_t>{1, 2, 3}));
  EXPECT_EQ(DRIVER_SYMBOL(P, PointerListRemoveAt)(&List, 0, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Contents(), (std::vector<uintptr_t>{2, 3}));
}

TEST_F(TableStoreTest, RemoveAtWithFreeItemReturnsTheBlock) {
  VOID *Block;
  ASSERT_EQ(P.BootServices()->AllocatePool(EfiBootServicesData, 16, &Block), EFI_SUCCESS);
  Append(reinterpret_cast<uintptr_t>(Block));
  EXPECT_EQ(DRIVER_SYMBOL(P, PointerListRemoveAt)(&List, 0, TRUE), EFI_SUCCESS);
  EXPECT_FALSE(P.FindBlock(Block).has_value());
}

TEST_F(TableStoreTest, FindStoredTableMatchesSignatureAndAnySharedVersionBit) {
  // Start-up store: FACP 0x02, FACP 0x10, DSDT 0x04, APIC 0x10, ...
  ACPI_TABLE_ITEM *Found = nullptr;
  auto Find = DRIVER_SYMBOL(P, FindStoredTable);
  EXPECT_EQ(Find(Sig("APIC"), 0x1C, &Found), EFI_SUCCESS) << "0x1C shares bit 0x10";
  EXPECT_EQ(Found, Item(IndexOf("APIC", 0x10)));
  // 0x1E covers 0x02 and 0x10, so both FACP entries match and their position decides.
  EXPECT_EQ(Find(Sig("FACP"), 0x1E, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Item(0)) << "the earlier of two matches";
  // A marker address shows that a failed search leaves the output pointer alone.
  ACPI_TABLE_ITEM *Untouched = reinterpret_cast<ACPI_TABLE_ITEM *>(0x1234);
  EXPECT_EQ(Find(Sig("DSDT"), 0x02, &Untouched), EFI_NOT_FOUND) << "signature stored, no shared bit";
  EXPECT_EQ(Find(Sig("SSDT"), ~0u, &Untouched), EFI_NOT_FOUND);
  EXPECT_EQ(Untouched, reinterpret_cast<ACPI_TABLE_ITEM *>(0x1234));
}

TEST_F(TableStoreTest, StartupStoreKeepsTotalLengthAsTheSumOfLengths) {
  ExpectStoreConsistent("start-up");
  UINTN Index = 99;
  EXPECT_EQ(DRIVER_SYMBOL(P, FindStoredTableByKey)(KeyOf("DSDT", 0x04), &Index), EFI_SUCCESS);
  EXPECT_EQ(Index, UINTN(IndexOf("DSDT", 0x04)));
  EXPECT_EQ(DRIVER_SYMBOL(P, FindStoredTableByKey)(0x1000, &Index), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace core_test
