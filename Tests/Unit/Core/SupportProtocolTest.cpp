/*
 * Exercises adding, replacing, removing, splitting, publishing and installing ACPI tables through
 * the driver's support and table protocols. A test changes the store with a call, then checks the
 * result in the store's items and TotalLength, in the recorded notifications, or in the root
 * tables as an operating system would read them. A table's key is the address of its stored copy,
 * and its version is a set of bits, so 0x1E covers 0x02, 0x04, 0x08 and 0x10. RecordNotification
 * is registered after the boot, so start-up tables are not in the record.
 */
#include <CoreFixture.h>
#include <Notifications.h>

namespace core_test {
namespace {

class SupportTest : public BootedMachine {
 protected:
  void SetUp() override {
    BootedMachine::SetUp();
    NotifiedTables().clear();
    ASSERT_EQ(Sdt()->RegisterNotify(TRUE, RecordNotification), EFI_SUCCESS);
  }
  // The notifications of the added table are not what the tests look at.
  UINTN AddSsdt(UINT32 Version, uint8_t Fill = 0x11) {
    // The qualified name calls the base helper; a bare AddSsdt here would call this method again
    // without end.
    UINTN Key = BootedMachine::AddSsdt(Version, Fill);
    NotifiedTables().clear();
    return Key;
  }
  // Version must be that of an FADT now in the store: IndexOf gives -1 when there is none, and the
  // cast would turn that into a huge index.
  const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *StoredFadt(UINT32 Version) {
    return AsFadt(Item(UINTN(IndexOf("FACP", Version)))->Table);
  }
};

TEST_F(SupportTest, GetAcpiTableHandsOutACopyWithKeyAndVersion) {
  VOID *Copy = nullptr;
  UINT32 Version = 0;
  UINTN Key = 0;
  ASSERT_EQ(Support()->GetAcpiTable(Support(), 2, &Copy, &Version, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key, reinterpret_cast<UINTN>(Item(2)->Table));
  EXPECT_EQ(Version, Item(2)->Version);
  EXPECT_NE(Copy, Item(2)->Table);
  EXPECT_EQ(std::memcmp(Copy, Item(2)->Table, Item(2)->Table->Length), 0);
  EXPECT_EQ(P.FindBlock(Copy)->Type, EfiBootServicesData);
  P.BootServices()->FreePool(Copy);
}

TEST_F(SupportTest, GetAcpiTableFailures) {
  VOID *Copy;
  UINT32 Version;
  UINTN Key;
  // The copy has the same function pointers but another address, so the refusal depends on the
  // address of This, not on its contents.
  EFI_ACPI_SUPPORT_PROTOCOL Foreign = *Support();
  EXPECT_EQ(Support()->GetAcpiTable(&Foreign, 0, &Copy, &Version, &Key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Support()->GetAcpiTable(Support(), -1, &Copy, &Version, &Key), EFI_NOT_FOUND);
  EXPECT_EQ(Support()->GetAcpiTable(Support(), INTN(Store().Tables.Count), &Copy, &Version, &Key), EFI_NOT_FOUND);
  // Index 0 is valid, so the failed allocation is the only reason left for an error.
  P.FailAllocation(1);
  EXPECT_EQ(Support()->GetAcpiTable(Support(), 0, &Copy, &Version, &Key), EFI_OUT_OF_RESOURCES);
}

TEST_F(SupportTest, GetAcpiTablePassesOverInstalledTables) {
  UINTN First = Store().Tables.Count;
  std::vector<uint8_t> A = MakeTable("SSDT", 40, 1), B = MakeTable("SSDT", 48, 2);
  UINTN KeyA, KeyB;
  ASSERT_EQ(Install(A, &KeyA), EFI_SUCCESS);
  ASSERT_EQ(Install(B, &KeyB), EFI_SUCCESS);
  UINTN Last = AddSsdt(0x10);
  // A and B take the positions First and First + 1, and Last takes First + 2. A search starting at
  // First must step over two installed tables in a row, so all three indexes give the same key.
  for (UINTN Index : {First, First + 1, First + 2}) {
    VOID *Copy;
    UINT32 Version;
    UINTN Key;
    ASSERT_EQ(Support()->GetAcpiTable(Support(), INTN(Index), &Copy, &Version, &Key), EFI_SUCCESS) << Index;
    EXPECT_EQ(Key, Last) << Index;
    P.BootServices()->FreePool(Copy);
  }
  VOID *Copy;
  UINT32 Version;
  UINTN Key;
  EXPECT_EQ(Support()->GetAcpiTable(Support(), INTN(First + 3), &Copy, &Version, &Key), EFI_NOT_FOUND);
}

struct Refusal {
  const char *What;
  std::function<EFI_STATUS(SupportTest &)> Call;
  EFI_STATUS Expected;
};

// Every refusal leaves the store, TotalLength and the notification functions untouched.
TEST_F(SupportTest, RefusalsChangeNothing) {
  UINTN Single = AddSsdt(0x10);
  std::vector<uint8_t> Ssdt = MakeTable("SSDT");
  std::vector<uint8_t> Facs = MakeTable("FACS");
  std::vector<uint8_t> Fadt = MakeTable("FACP", 268);
  std::vector<uint8_t> Dsdt = MakeTable("DSDT", 100);
  std::vector<uint8_t> Short = MakeTable("SSDT", 20);
  std::vector<uint8_t> Empty = MakeTable("SSDT", 0);
  // T is captured by reference, so the vectors must outlive Cases. The handle is both input and
  // output, so K gives every call its own copy and the key in the case stays as it was.
  auto SetWith = [](std::vector<uint8_t> &T, UINT32 Version, UINTN Key) {
    return [&T, Version, Key](SupportTest &Test) {
      UINTN K = Key;
      return Test.Set(T, Version, &K);
    };
  };
  // A null table with a key asks for removal. This lambda hides the fixture's Remove, and with key
  // 0 it gives a call that names neither table nor key.
  auto Remove = [](UINTN Key, UINT32 Version) {
    return [Key, Version](SupportTest &Test) {
      UINTN K = Key;
      return Test.Support()->SetAcpiTable(Test.Support(), nullptr, FALSE, Version, &K);
    };
  };
  EFI_ACPI_SUPPORT_PROTOCOL Foreign = *Support();
  // The stored FADTs have versions 0x02 and 0x10, and the stored DSDT has 0x04. A keyless FADT for
  // 0x1E would overlap the 0x10 one, and a keyless DSDT for 0x1C the 0x04 one, so both are
  // refused.
  const Refusal Cases[] = {
      {"foreign This", [&](SupportTest &) { UINTN K = 0; return Support()->SetAcpiTable(&Foreign, Ssdt.data(), TRUE, 0x10, &K); }, EFI_INVALID_PARAMETER},
      {"NULL handle", [&](SupportTest &) { return Support()->SetAcpiTable(Support(), Ssdt.data(), TRUE, 0x10, nullptr); }, EFI_INVALID_PARAMETER},
      {"neither table nor key", Remove(0, 0x10), EFI_INVALID_PARAMETER},
      {"new FACS", SetWith(Facs, 0x10, 0), EFI_INVALID_PARAMETER},
      {"Length shorter than the header", SetWith(Short, 0x10, 0), EFI_INVALID_PARAMETER},
      {"Length 0", SetWith(Empty, 0x10, 0), EFI_INVALID_PARAMETER},
      {"key not in the store", Remove(0x1000, 0x10), EFI_INVALID_PARAMETER},
      {"replacement by a key not in the store", SetWith(Ssdt, 0x10, 0x1000), EFI_INVALID_PARAMETER},
      {"removal of the FADT", Remove(KeyOf("FACP", 0x02), 0x02), EFI_INVALID_PARAMETER},
      {"removal of the DSDT", Remove(KeyOf("DSDT", 0x04), 0x04), EFI_INVALID_PARAMETER},
      {"split of a single-version table", Remove(Single, 0x04), EFI_INVALID_PARAMETER},
      {"replacement splitting a single-version table", SetWith(Ssdt, 0x04, Single), EFI_INVALID_PARAMETER},
      {"FADT without key, version not larger", SetWith(Fadt, 0x04, 0), EFI_INVALID_PARAMETER},
      {"FADT without key splitting the stored 0x10 FADT", SetWith(Fadt, 0x1E, 0), EFI_INVALID_PARAMETER},
      {"1.0 DSDT after start-up", SetWith(Dsdt, 0x02, 0), EFI_INVALID_PARAMETER},
      {"DSDT without key splitting the stored 0x04 DSDT", SetWith(Dsdt, 0x1C, 0), EFI_INVALID_PARAMETER},
      // Each of these would leave publication without a table the root tables need.
      {"1.0 FADT replaced by an installed FADT", SetWith(Fadt, EFI_ACPI_TABLE_VERSION_INSTALLED, KeyOf("FACP", 0x02)), EFI_INVALID_PARAMETER},
      {"1.0 FADT replaced by an SSDT", SetWith(Ssdt, 0x02, KeyOf("FACP", 0x02)), EFI_INVALID_PARAMETER},
      {"2.0 FADT replaced by an SSDT", SetWith(Ssdt, 0x10, KeyOf("FACP", 0x10)), EFI_INVALID_PARAMETER},
      {"DSDT replaced by an SSDT", SetWith(Ssdt, 0x04, KeyOf("DSDT", 0x04)), EFI_INVALID_PARAMETER},
  };
  for (const Refusal &C : Cases) {
    // The state is taken anew for each case, so that one failing case does not make the ones after
    // it fail too.
    StoreState Before = State();
    EXPECT_EQ(C.Call(*this), C.Expected) << C.What;
    EXPECT_EQ(State(), Before) << C.What;
    EXPECT_TRUE(NotifiedTables().empty()) << C.What;
    NotifiedTables().clear();
  }
  EXPECT_TRUE(P.Violations().empty());
}

TEST_F(SupportTest, FadtWithoutKeyAndNo20FadtIsAborted) {
  // Changing the version in place leaves a 0x02 and a 0x20 FADT, with none at 0x10. The new
  // version, 0x40, is larger than both, and the answer is EFI_ABORTED rather than
  // EFI_INVALID_PARAMETER.
  Item(UINTN(IndexOf("FACP", 0x10)))->Version = 0x20;
  std::vector<uint8_t> Fadt = MakeTable("FACP", 268);
  UINTN Key = 0;
  StoreState Before = State();
  EXPECT_EQ(Set(Fadt, 0x40, &Key), EFI_ABORTED);
  EXPECT_EQ(State(), Before);
}

TEST_F(SupportTest, AddedTableIsCopiedAnnouncedCountedAndKeyed) {
  UINT32 Total = Store().TotalLength;
  std::vector<uint8_t> T = MakeTable("SSDT", 72);
  UINTN Key = 0;
  ASSERT_EQ(Set(T, 0x10, &Key), EFI_SUCCESS);
  ACPI_TABLE_ITEM *Added = Item(Store().Tables.Count - 1);
  EXPECT_EQ(Key, reinterpret_cast<UINTN>(Added->Table));
  EXPECT_NE(static_cast<void *>(Added->Table), T.data());
  EXPECT_EQ(P.FindBlock(Added->Table)->Type, EfiBootServicesData);
  EXPECT_EQ(Store().TotalLength, Total + 72);
  EXPECT_EQ(NotifiedTables(), (std::vector<Notified>{{Key, 0x10, Sig("SSDT")}}));
}

TEST_F(SupportTest, UnpublishedTablesLiveInNvsAndAreNotCounted) {
  UINT32 Total = Store().TotalLength;
  UINTN Key = AddSsdt(EFI_ACPI_TABLE_VERSION_NONE);
  EXPECT_EQ(P.FindBlock(reinterpret_cast<void *>(Key))->Type, EfiACPIMemoryNVS);
  EXPECT_EQ(Store().TotalLength, Total);
  EXPECT_EQ(Remove(Key, EFI_ACPI_TABLE_VERSION_NONE), EFI_SUCCESS);
  // The length was never added, so a removal that subtracted it would leave the total too small.
  EXPECT_EQ(Store().TotalLength, Total);
  EXPECT_FALSE(P.FindBlock(reinterpret_cast<void *>(Key)).has_value());
}

TEST_F(SupportTest, ChecksumIsRefreshedOnlyWhenAskedOrRewritten) {
  std::vector<uint8_t> Bad = MakeTable("SSDT");
  // Byte 9 of an ACPI header is the checksum, so flipping bits in it makes the sum of the table's
  // bytes non-zero.
  Bad[9] ^= 0x55;
  UINTN Key = 0;
  ASSERT_EQ(Set(Bad, 0x10, &Key, FALSE), EFI_SUCCESS);
  EXPECT_NE(ByteSum(reinterpret_cast<void *>(Key), 64), 0) << "kept as it arrived";
  // Key now holds the first table's address; without the reset the second call would replace that
  // table instead of adding one.
  Key = 0;
  ASSERT_EQ(Set(Bad, 0x10, &Key, TRUE), EFI_SUCCESS);
  EXPECT_EQ(ByteSum(reinterpret_cast<void *>(Key), 64), 0);
}

TEST_F(SupportTest, SplitKeepsTheOldTableForItsRemainingVersions) {
  UINTN Key = AddSsdt(0x1E);
  UINT32 Total = Store().TotalLength;
  UINTN Handle = Key;
  // Clearing 0x02 from 0x1E leaves 0x1C. The table keeps its address, so its key stays good, and
  // TotalLength does not change because the table is still published; the handle comes back as 0.
  ASSERT_EQ(Support()->SetAcpiTable(Support(), nullptr, FALSE, 0x02, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, 0u);
  ACPI_TABLE_ITEM *Kept = Item(Store().Tables.Count - 1);
  EXPECT_EQ(reinterpret_cast<UINTN>(Kept->Table), Key);
  EXPECT_EQ(Kept->Version, 0x1Cu);
  EXPECT_EQ(Store().TotalLength, Total);
  ExpectStoreConsistent("the split");
  EXPECT_EQ(NotifiedTables(), (std::vector<Notified>{{Key, 0x1C, Sig("SSDT")}}));
}

TEST_F(SupportTest, ReplacementByKeyMovesTheNewTableToTheEnd) {
  UINTN Old = AddSsdt(0x10);
  // A second table after Old makes the move visible: a replacement put in Old's place would not be
  // the last item.
  AddSsdt(0x10, 0x22);
  std::vector<uint8_t> New = MakeTable("SSDT", 80, 0x33);
  UINTN Key = Old;
  ASSERT_EQ(Set(New, 0x10, &Key), EFI_SUCCESS);
  EXPECT_NE(Key, Old);
  EXPECT_EQ(reinterpret_cast<UINTN>(Item(Store().Tables.Count - 1)->Table), Key);
  UINTN Index;
  EXPECT_EQ(DRIVER_SYMBOL(P, FindStoredTableByKey)(Old, &Index), EFI_NOT_FOUND);
  EXPECT_FALSE(P.FindBlock(reinterpret_cast<void *>(Old)).has_value()) << "the old table is freed";
  ExpectStoreConsistent("the change");
}

TEST_F(SupportTest, InstalledDsdtReplacesTheStoredOneAndRelinksTheFadts) {
  std::vector<uint8_t> Dsdt = MakeTable("DSDT", 120);
  UINTN Old = KeyOf("DSDT", 0x04);
  UINTN Key;
  ASSERT_EQ(Install(Dsdt, &Key), EFI_SUCCESS);
  EXPECT_EQ(KeyOf("DSDT", 0x04), 0u);
  EXPECT_EQ(IndexOf("DSDT", EFI_ACPI_TABLE_VERSION_INSTALLED), int(Store().Tables.Count - 1));
  EXPECT_NE(Key, Old);
  // Both FADTs carry the 32-bit address, and the 0x10 one the 64-bit address as well. Writing
  // either changes the byte sum, so the checksum has to be redone afterwards.
  for (UINT32 Version : {0x02u, 0x10u}) {
    EXPECT_EQ(StoredFadt(Version)->Dsdt, UINT32(Key)) << Version;
    EXPECT_EQ(ByteSum(StoredFadt(Version), StoredFadt(Version)->Header.Length), 0) << Version;
  }
  EXPECT_EQ(UINT64(StoredFadt(0x10)->XDsdt), UINT64(Key));
  ASSERT_EQ(Install(Dsdt, &Key), EFI_SUCCESS) << "a DSDT can be installed again and again";
}

TEST_F(SupportTest, OnlyTheFirstInstalledFadtReplacesTheStoredOne) {
  std::vector<uint8_t> Fadt = MakeTable("FACP", 268);
  UINTN Key;
  ASSERT_EQ(Install(Fadt, &Key), EFI_SUCCESS);
  EXPECT_EQ(IndexOf("FACP", 0x10), -1);
  auto *Stored = AsFadt(reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Key));
  EXPECT_EQ(Stored->Dsdt, UINT32(KeyOf("DSDT", 0x04)));
  StoreState Before = State();
  EXPECT_EQ(Install(Fadt, &Key), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(State(), Before);
}

// A FADT handed in shorter than its pointer fields gets those fields only where it has them.
TEST_F(SupportTest, AShortFadtIsNeverWrittenPastItsEnd) {
  // The header takes 36 bytes and FirmwareCtrl bytes 36 to 39, so a 40-byte table has room for
  // that field and nothing after it. Dsdt would start at byte 40, past the end. The fill of 0
  // means that a non-zero FirmwareCtrl was written by the driver.
  std::vector<uint8_t> Fadt = MakeTable("FACP", 40, 0);
  UINTN Key;
  ASSERT_EQ(Install(Fadt, &Key), EFI_SUCCESS);
  auto *Stored = AsFadt(reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Key));
  EXPECT_NE(Stored->FirmwareCtrl, 0u);
  EXPECT_EQ(ByteSum(Stored, 40), 0);
  EXPECT_TRUE(P.CheckMemory());
  EXPECT_TRUE(P.Violations().empty());
  OsView V = ReadOsView(P);
  ASSERT_FALSE(V.XsdtEntries.empty());
  EXPECT_EQ(V.XsdtEntries[0]->Length, 40u);
}

// A 1.0 FADT replaced by one installed through the ACPI Table protocol would leave the RSDT
// without its FADT: the replacement is refused, and every publication and link after it works.
TEST_F(SupportTest, TheOnlyOneFadtIsNeverReplacedAway) {
  std::vector<uint8_t> Fadt = MakeTable("FACP", 268);
  UINTN Key = KeyOf("FACP", 0x02);
  StoreState Before = State();
  EXPECT_EQ(Set(Fadt, EFI_ACPI_TABLE_VERSION_INSTALLED, &Key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(State(), Before);
  std::vector<uint8_t> Dsdt = MakeTable("DSDT", 100);
  UINTN DsdtKey;
  EXPECT_EQ(Install(Dsdt, &DsdtKey), EFI_SUCCESS);
  ExpectStoreConsistent("a DSDT install");
  EXPECT_EQ(DRIVER_SYMBOL(P, LinkFadtPointers)(), EFI_SUCCESS);
  M.ReadyToBoot();
  OsView V = ReadOsView(P);
  ASSERT_NE(V.Rsdt, nullptr);
  EXPECT_EQ(SignatureOf(V.RsdtEntries.at(0)), "FACP");
}

// Remaining is Stored with the bits of Removed cleared: 0x1E without 0x02 is 0x1C, and 0x03
// without 0x02 is 0x01.
struct VersionRemoval {
  const char *What;
  UINT32 Stored;
  UINT32 Removed;
  UINT32 Remaining;  // 0: the table leaves the store
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const VersionRemoval &Case, std::ostream *Out) { *Out << Case.What; }

class VersionRemovalTest : public SupportTest, public ::testing::WithParamInterface<VersionRemoval> {};

// A removal takes away only versions the table has; what stays is counted by the version it has
// now, and the store stays publishable.
TEST_P(VersionRemovalTest, KeepsTheVersionsNotRemoved) {
  const VersionRemoval &Case = GetParam();
  std::vector<uint8_t> T = MakeTable("SSDT", 512, 0x11);
  UINTN Key = 0;
  ASSERT_EQ(Set(T, Case.Stored, &Key), EFI_SUCCESS);
  ASSERT_EQ(Remove(Key, Case.Removed), EFI_SUCCESS);
  UINTN Index;
  bool Stored = DRIVER_SYMBOL(P, FindStoredTableByKey)(Key, &Index) == EFI_SUCCESS;
  EXPECT_EQ(Stored, Case.Remaining != 0);
  if (Stored) {
    EXPECT_EQ(Item(Index)->Version, Case.Remaining);
  }
  ExpectStoreConsistent(Case.What);
  EXPECT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  OsView V = ReadOsView(P);
  // Versions are compared as numbers: 0x01 is below the 1.0B bit, 0x02, and 0 means the table is
  // gone, so neither is published.
  bool Published = Case.Remaining >= EFI_ACPI_TABLE_VERSION_1_0B;
  // A published SSDT ends the list because it was added last. The check relies on the board's own
  // tables not ending with an SSDT.
  EXPECT_EQ(OsView::Signatures(V.RsdtEntries).back() == "SSDT", Published);
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries).back() == "SSDT", Published && Case.Remaining != 0x02);
  EXPECT_TRUE(P.Violations().empty());
}

// The last case goes from published to unpublished: the length counted under 0x03 has to leave
// TotalLength although the table stays in the store.
INSTANTIATE_TEST_SUITE_P(
    Splits, VersionRemovalTest,
    ::testing::Values(VersionRemoval{"0x1E from 0x1C removes it whole", 0x1C, 0x1E, 0},
                      VersionRemoval{"0x02 from 0x1E keeps 0x1C", 0x1E, 0x02, 0x1C},
                      VersionRemoval{"0x1C from 0x1E keeps 0x02", 0x1E, 0x1C, 0x02},
                      VersionRemoval{"0x02 from 0x1C changes nothing", 0x1C, 0x02, 0x1C},
                      VersionRemoval{"0x02 from an unpublished table changes nothing", 0x01, 0x02, 0x01},
                      VersionRemoval{"0x1E from an unpublished table changes nothing", 0x01, 0x1E, 0x01},
                      VersionRemoval{"0x02 from 0x03 leaves it unpublished and uncounted", 0x03, 0x02, 0x01}));

// The old table leaves both root tables when the new one takes all its versions.
TEST_F(SupportTest, ReplacementByAWiderVersionLeavesOnlyTheNewTable) {
  UINTN Old = AddSsdt(0x1C, 0x11);
  std::vector<uint8_t> New = MakeTable("SSDT", 64, 0x33);
  UINTN Key = Old;
  // 0x1E includes all the bits of 0x1C, so no version is left for the old table, and it is removed
  // instead of split.
  ASSERT_EQ(Set(New, 0x1E, &Key), EFI_SUCCESS);
  UINTN Index;
  EXPECT_EQ(DRIVER_SYMBOL(P, FindStoredTableByKey)(Old, &Index), EFI_NOT_FOUND);
  ExpectStoreConsistent("the replacement");
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  OsView V = ReadOsView(P);
  for (const auto *Root : {&V.RsdtEntries, &V.XsdtEntries}) {
    std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> Ssdts;
    for (auto *T : *Root)
      if (SignatureOf(T) == "SSDT") Ssdts.push_back(T);
    ASSERT_EQ(Ssdts.size(), 1u);
    // Byte 40 lies in the body after the 36-byte header, where the fill value tells the new table,
    // 0x33, from the old one, 0x11.
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(Ssdts[0])[40], 0x33) << "the new table";
  }
}

TEST_F(SupportTest, PublishTablesChoosesTheRootTables) {
  EFI_ACPI_SUPPORT_PROTOCOL Foreign = *Support();
  // Both 0x01 and 0x1F include bit 0x01 and are refused, even though 0x1F also asks for versions
  // that can be published.
  EXPECT_EQ(Support()->PublishTables(Support(), 0x01), EFI_UNSUPPORTED);
  EXPECT_EQ(Support()->PublishTables(Support(), 0x1F), EFI_UNSUPPORTED);
  EXPECT_EQ(Support()->PublishTables(&Foreign, 0x02), EFI_UNSUPPORTED);
  ASSERT_EQ(Support()->PublishTables(Support(), 0x02), EFI_SUCCESS);
  EXPECT_NE(P.FindConfigurationTable(gEfiAcpiTableGuid), nullptr);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), nullptr) << "RSDT alone";
  ASSERT_EQ(Support()->PublishTables(Support(), 0x04), EFI_SUCCESS);
  OsView V = ReadOsView(P);
  EXPECT_NE(V.Rsdt, nullptr) << "a root table published once is rebuilt";
  EXPECT_NE(V.Xsdt, nullptr);
  // Publishing through the protocol does not set the flag; after ReadyToBoot it is TRUE and
  // changes republish by themselves.
  EXPECT_FALSE(*DRIVER_SYMBOL(P, gTablesPublished));
}

TEST_F(SupportTest, InstallAndUninstallFailures) {
  std::vector<uint8_t> T = MakeTable("SSDT", 64);
  std::vector<uint8_t> Facs = MakeTable("FACS", 64);
  UINTN Key;
  EXPECT_EQ(TableProtocol()->InstallAcpiTable(TableProtocol(), nullptr, 64, &Key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TableProtocol()->InstallAcpiTable(TableProtocol(), T.data(), 64, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TableProtocol()->InstallAcpiTable(TableProtocol(), T.data(), 65, &Key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(TableProtocol()->InstallAcpiTable(TableProtocol(), T.data(), 4, &Key), EFI_INVALID_PARAMETER)
      << "too small to hold the Length field";
  // Buffers of exactly the size given: the size is checked before any header byte is read, so a
  // sanitizer build sees any read past them; a Length that matches is still no table.
  for (size_t Size : {1u, 7u, 35u}) {
    std::vector<uint8_t> Exact(Size, 0x24);
    // The Length field ends at byte 7, so sizes 1 and 7 cannot hold it whole. At 35 it is filled
    // in to match, and the refusal comes from being one byte short of a 36-byte header.
    if (Size >= 8) {
      UINT32 Length = UINT32(Size);
      std::memcpy(Exact.data() + 4, &Length, 4);
    }
    EXPECT_EQ(TableProtocol()->InstallAcpiTable(TableProtocol(), Exact.data(), Size, &Key), EFI_INVALID_PARAMETER) << Size;
  }
  // SetAcpiTable refuses a FACS with EFI_INVALID_PARAMETER, while InstallAcpiTable reports
  // EFI_OUT_OF_RESOURCES.
  EXPECT_EQ(Install(Facs, &Key), EFI_OUT_OF_RESOURCES);
  // The last two keys are in the store, but they belong to tables that were not installed through
  // this protocol, so they count as not found.
  for (UINTN Bad : {UINTN(0), UINTN(0x1000), KeyOf("FACP", 0x02), KeyOf("DSDT", 0x04)})
    EXPECT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Bad), EFI_NOT_FOUND) << Bad;
  ExpectStoreConsistent("refused uninstalls");
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), nullptr);
}

TEST_F(SupportTest, InstallPublishesAtOnceAndUninstallDoesNotBeforeReadyToBoot) {
  std::vector<uint8_t> T = MakeTable("SSDT", 64);
  UINTN Key;
  ASSERT_EQ(Install(T, &Key), EFI_SUCCESS);
  void *Published = P.FindConfigurationTable(gEfiAcpi20TableGuid);
  ASSERT_NE(Published, nullptr);
  EXPECT_EQ(NotifiedTables(), (std::vector<Notified>{{Key, EFI_ACPI_TABLE_VERSION_INSTALLED, Sig("SSDT")}}));
  ASSERT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Key), EFI_SUCCESS);
  // The same address shows that nothing was published again, though the uninstall has already
  // succeeded.
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), Published);
  ExpectStoreConsistent("the change");
}

TEST_F(SupportTest, AfterReadyToBootEveryChangeRepublishes) {
  M.ReadyToBoot();
  ASSERT_TRUE(*DRIVER_SYMBOL(P, gTablesPublished));
  void *Before = P.FindConfigurationTable(gEfiAcpi20TableGuid);
  UINTN Key = AddSsdt(0x10);
  void *After = P.FindConfigurationTable(gEfiAcpi20TableGuid);
  // A publication puts the root pointer at a new address, so a changed configuration table shows
  // that AddSsdt alone caused one.
  EXPECT_NE(After, Before);
  OsView V = ReadOsView(P);
  EXPECT_EQ(SignatureOf(V.XsdtEntries.back()), "SSDT");
  ASSERT_EQ(Remove(Key, 0x10), EFI_SUCCESS);
  EXPECT_NE(P.FindConfigurationTable(gEfiAcpi20TableGuid), After);
}

}  // namespace
}  // namespace core_test
