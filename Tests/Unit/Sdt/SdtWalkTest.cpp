// Whole tables compiled by iasl, walked and searched through the protocol.
#include <Aml/AmlOpcodeTable.h>
#include <Core/SdtTables.h>

#include <algorithm>

#include <SdtFixture.h>

namespace {

class SdtWalk : public SdtFixture {
 protected:
  // Walks everything below Parent depth first; every child must lie inside its parent.
  void WalkBelow(EFI_ACPI_HANDLE Parent, const UINT8 *Start, UINT64 Size, size_t *Terms, const UINT8 **Furthest) {
    EFI_ACPI_HANDLE Child = nullptr;
    for (;;) {
      EFI_ACPI_HANDLE Previous = Child;
      ASSERT_EQ(Sdt->GetChild(Parent, &Child), EFI_SUCCESS) << "after term " << *Terms;
      if (Previous != nullptr) Sdt->Close(Previous);
      if (Child == nullptr) return;
      SDT_HANDLE *Term = As(Child);
      ASSERT_GE(Term->Buffer, Start);
      ASSERT_LE(Term->Buffer + Term->Size, Start + Size);
      ++*Terms;
      *Furthest = std::max(*Furthest, static_cast<const UINT8 *>(Term->Buffer + Term->Size));
      WalkBelow(Child, Term->Buffer, Term->Size, Terms, Furthest);
    }
  }

  // The number of terms in the table; the walk must reach the table's last byte.
  size_t WalkTable(UINTN TableKey) {
    EFI_ACPI_HANDLE Root = SdtOpen(TableKey);
    size_t Terms = 0;
    const UINT8 *Furthest = As(Root)->Buffer;
    WalkBelow(Root, As(Root)->Buffer, As(Root)->Size, &Terms, &Furthest);
    EXPECT_EQ(Furthest, As(Root)->Buffer + As(Root)->Size);
    Sdt->Close(Root);
    return Terms;
  }

  bool Declared(EFI_ACPI_HANDLE Root, std::string Path) {
    EFI_ACPI_HANDLE Found = nullptr;
    EXPECT_EQ(Sdt->FindPath(Root, Path.data(), &Found), EFI_SUCCESS) << Path;
    if (Found == nullptr) return false;
    Sdt->Close(Found);
    return true;
  }
};

TEST_F(SdtWalk, FixtureWalksWholeAndLeaksNothing) {
  UINTN Key = Install(ReadFile(AML_WALK_FIXTURE));
  auto Before = P.SnapshotMemory();
  EXPECT_GT(WalkTable(Key), 50u);
  EXPECT_EQ(P.LeaksSince(Before).size(), 0u);
}

TEST_F(SdtWalk, FixtureSearch) {
  UINTN Key = Install(ReadFile(AML_WALK_FIXTURE));
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  struct Case {
    const char *Path;
    bool Found;
  } Cases[] = {
      {"\\GINT", true},
      {"GPKG", true},
      {"\\_SB.PCI0", true},
      {"\\_SB.PCI0._STA.AFTR", true},  // declared after Notify (^, 0x80)
      {"\\_SB.PCI0._STA.INIF", false},  // inside an If
      {"\\_SB.PCI0.CALL.BEFR", true},
      {"\\_SB.PCI0.CALL.LATE", false},  // after a method invocation statement
      {"\\_SB.PCI0.GPIO", true},
      {"\\_SB.PCI0.GP00", false},  // field units are not namespace terms here
      {"\\_SB.PCI0.LPC0.SIO1._UID", true},
      {"\\_SB.PCI0.LPC0.EC0", true},
      {"\\_SB.PCI0._INI", true},  // from the second top-level scope
      {"\\_PR.CPU0", true},
      {"\\_TZ.TZ00._TMP", true},
      {"\\PWR0._STA", true},
      {"\\MUT0", true},
      {"\\EVT0", true},
      {"\\_SB", false},
      {"\\_SB.PCI0.LPC0.SIO2", false},
  };
  for (const Case &C : Cases) EXPECT_EQ(Declared(Root, C.Path), C.Found) << C.Path;
  Sdt->Close(Root);
}

// Compiled External declarations are walked like any term, with their type and argument count
// as options, and a path search never takes one for the object it names.
TEST_F(SdtWalk, ExternalDeclarationsAreWalkedAndDeclareNothing) {
  UINTN Key = Install(ReadFile(AML_EXTERNAL_FIXTURE));
  EXPECT_GT(WalkTable(Key), 10u);
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  EFI_ACPI_HANDLE Block = nullptr, External = nullptr;
  ASSERT_EQ(Sdt->GetChild(Root, &Block), EFI_SUCCESS);
  EFI_ACPI_DATA_TYPE Type;
  CONST VOID *Data;
  UINTN Size;
  do {  // past the If's predicate
    ASSERT_EQ(Sdt->GetChild(Block, &External), EFI_SUCCESS);
    ASSERT_NE(External, nullptr);
    ASSERT_EQ(Sdt->GetOption(External, 0, &Type, &Data, &Size), EFI_SUCCESS);
  } while (*static_cast<const UINT8 *>(Data) != 0x15);
  ASSERT_EQ(Sdt->GetOption(External, 2, &Type, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(Type, EFI_ACPI_DATA_TYPE_UINT);
  EXPECT_EQ(*static_cast<const UINT8 *>(Data), 0x06) << "DeviceObj";
  Sdt->Close(External);
  Sdt->Close(Block);
  struct Case {
    const char *Path;
    bool Found;
  } Cases[] = {
      {"\\_SB.PCI0.EXT1", true},          {"\\_SB.PCI0.EXT1.RDEC", true}, {"\\LAST", true},
      {"\\_SB.PCI0", false},              {"\\SDNV", false},              {"\\GNVS", false},
      {"\\_SB.PCI0.LPC0.EC0.ECRD", false},
  };
  for (const Case &C : Cases) EXPECT_EQ(Declared(Root, C.Path), C.Found) << C.Path;
  Sdt->Close(Root);
}

TEST_F(SdtWalk, DefaultBoardDsdtWalksWhole) {
  UINTN DsdtKey = 0;
  EFI_ACPI_SDT_HEADER *Table = nullptr;
  EFI_ACPI_TABLE_VERSION Version;
  UINTN Key;
  for (UINTN Index = 0; Sdt->GetAcpiTable(Index, &Table, &Version, &Key) == EFI_SUCCESS; Index++) {
    if (Table->Signature == ACPI_SIGNATURE_32('D', 'S', 'D', 'T')) DsdtKey = Key;
  }
  ASSERT_NE(DsdtKey, 0u);
  EXPECT_GT(WalkTable(DsdtKey), 500u);
}

}  // namespace
