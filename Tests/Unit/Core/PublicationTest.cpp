#include <AllocationSweep.h>
#include <CoreFixture.h>

#include <Tables/FacsBuilder.h>

namespace core_test {
namespace {

using Names = std::vector<std::string>;

class PublicationTest : public BootedMachine {
 protected:
  EFI_PHYSICAL_ADDRESS Block() { return *DRIVER_SYMBOL(P, gPublishedBlock); }
  UINT64 Facs(const char *Name) {
    return reinterpret_cast<uintptr_t>(std::string(Name) == "Facs10" ? *DRIVER_SYMBOL(P, gFacs10) : *DRIVER_SYMBOL(P, gFacs20));
  }
};

TEST_F(PublicationTest, TheStartupStoreIsPublishedInBothRootTables) {
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), reinterpret_cast<void *>(Block()));
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Block()));
  EXPECT_EQ(P.FindBlock(reinterpret_cast<void *>(Block()))->Type, EfiACPIReclaimMemory);
  OsView V = ReadOsView(P);
  EXPECT_EQ(V.Rsdp->Revision, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(V.Rsdp->OemId), 6), "QUOKKA");
  EXPECT_EQ(V.Rsdt->Length, 52u);
  EXPECT_EQ(V.Xsdt->Length, 68u);
  EXPECT_EQ(V.Rsdt->CreatorId, Sig("MSFT"));
  EXPECT_EQ(V.Xsdt->CreatorId, Sig("ZOV "));
  EXPECT_EQ(OsView::Signatures(V.RsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT"}));
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT"}));
  EXPECT_EQ(V.XsdtEntries[1], V.RsdtEntries[1]) << "shared copies";
  auto *Fadt10 = AsFadt(V.RsdtEntries[0]);
  auto *Fadt20 = AsFadt(V.XsdtEntries[0]);
  auto *Dsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Fadt10->Dsdt));
  EXPECT_EQ(SignatureOf(Dsdt), "DSDT");
  EXPECT_EQ(Fadt20->Dsdt, Fadt10->Dsdt);
  EXPECT_EQ(UINT64(Fadt20->XDsdt), UINT64(Fadt10->Dsdt)) << "one DSDT copy serves both";
  EXPECT_EQ(Fadt10->FirmwareCtrl, Facs("Facs10"));
  EXPECT_EQ(Fadt20->FirmwareCtrl, Facs("Facs20"));
  EXPECT_EQ(ByteSum(Dsdt, Dsdt->Length), 0);
  // The copies lie in the order FADT1, DSDT, FADT2, MADT, FPDT, FIDT.
  std::vector<uintptr_t> Order = {uintptr_t(Fadt10), uintptr_t(Dsdt), uintptr_t(Fadt20), uintptr_t(V.XsdtEntries[1]),
                                  uintptr_t(V.XsdtEntries[2]), uintptr_t(V.XsdtEntries[3])};
  EXPECT_TRUE(std::is_sorted(Order.begin(), Order.end()));
  EXPECT_GT(Order[0], uintptr_t(V.Xsdt) + V.Xsdt->Length - 1);
}

TEST_F(PublicationTest, TablesGoWhereTheirVersionClassSays) {
  UINTN Only10 = AddSsdt(0x02, 1);
  AddSsdt(0x1C, 2);
  AddSsdt(0x01, 3);
  AddSsdt(0x00, 4);
  std::vector<uint8_t> Installed = MakeTable("TEST", 64, 5);
  UINTN InstalledKey;
  ASSERT_EQ(Install(Installed, &InstalledKey), EFI_SUCCESS);
  OsView V = ReadOsView(P);
  EXPECT_EQ(OsView::Signatures(V.RsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT", "SSDT", "TEST"}));
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT", "SSDT", "TEST"}));
  EXPECT_EQ(V.RsdtEntries[4]->OemTableId, reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Only10)->OemTableId);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(V.RsdtEntries[4])[40], 1) << "the 1.0 SSDT in the RSDT";
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(V.XsdtEntries[4])[40], 2) << "the 2.0 SSDT in the XSDT";
  EXPECT_EQ(V.RsdtEntries[5], V.XsdtEntries[5]) << "an installed table is copied once";
}

TEST_F(PublicationTest, RsdtAloneAndXsdtAlone) {
  ASSERT_EQ(Publish(TRUE, FALSE), EFI_SUCCESS);
  OsView V = ReadOsView(P, P.FindConfigurationTable(gEfiAcpiTableGuid));
  EXPECT_EQ(V.Rsdp->Revision, 0);
  EXPECT_EQ(V.Rsdp->XsdtAddress, 0u);
  EXPECT_EQ(V.Rsdp->Length, 36u);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), nullptr);
  P.PowerCycle();
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  ASSERT_EQ(Publish(FALSE, TRUE), EFI_SUCCESS);
  V = ReadOsView(P);
  EXPECT_EQ(V.Rsdp->Revision, 2);
  EXPECT_EQ(V.Rsdp->RsdtAddress, 0u);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), nullptr);
  auto *Fadt20 = AsFadt(V.XsdtEntries[0]);
  EXPECT_EQ(UINT64(Fadt20->Dsdt), UINT64(Fadt20->XDsdt));
  EXPECT_EQ(SignatureOf(reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Fadt20->XDsdt))), "DSDT");
}

TEST_F(PublicationTest, BadRequestsAreAborted) {
  EXPECT_EQ(Publish(FALSE, FALSE), EFI_ABORTED);
  EXPECT_EQ(Publish(2, TRUE), EFI_ABORTED);
  EXPECT_EQ(Block(), 0u);
}

// Two DSDTs: each side names its own copy.
TEST_F(PublicationTest, TwoDsdtsAreCopiedTwice) {
  Item(UINTN(IndexOf("DSDT", 0x04)))->Version = 0x02;
  std::vector<uint8_t> Dsdt20 = MakeTable("DSDT", 80, 7);
  UINTN Key = 0;
  ASSERT_EQ(Set(Dsdt20, 0x04, &Key), EFI_SUCCESS);
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  OsView V = ReadOsView(P);
  auto *Fadt10 = AsFadt(V.RsdtEntries[0]);
  auto *Fadt20 = AsFadt(V.XsdtEntries[0]);
  auto *Dsdt10Copy = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Fadt10->Dsdt));
  auto *Dsdt20Copy = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Fadt20->XDsdt));
  EXPECT_EQ(Dsdt20Copy->Length, 80u);
  EXPECT_NE(Dsdt10Copy->Length, 80u);
  EXPECT_EQ(Fadt20->Dsdt, Fadt10->Dsdt);
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT"}));
}

TEST_F(PublicationTest, ASecondPublicationReleasesTheFirstBlock) {
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS First = Block();
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  EXPECT_NE(Block(), First);
  EXPECT_FALSE(P.FindBlock(reinterpret_cast<void *>(First)).has_value());
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Block()));
}

// A publication that builds one root table still rebuilds the other when the configuration
// table names the block about to be released.
TEST_F(PublicationTest, NoConfigurationEntryIsLeftNamingAReleasedBlock) {
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  ASSERT_EQ(Publish(TRUE, FALSE), EFI_SUCCESS);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Block()));
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), reinterpret_cast<void *>(Block()));
  ReadOsView(P);
}

// Whatever allocation fails, the last good block stays published and intact.
TEST_F(PublicationTest, AFailedPublicationKeepsTheLastGoodBlock) {
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Good = Block();
  testsupport::SweepAllocations([&](testsupport::InjectedFault &Fault) {
    host::MemorySnapshot Before = P.SnapshotMemory();
    Fault.Arm(P);
    EFI_STATUS Status = Publish(TRUE, TRUE);
    Fault.Disarm();
    if (Status == EFI_SUCCESS) {
      Good = Block();
      return;
    }
    EXPECT_EQ(Block(), Good);
    EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Good));
    EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), reinterpret_cast<void *>(Good));
    EXPECT_TRUE(P.LeaksSince(Before).empty());
    ReadOsView(P);
  });
}

// A TotalLength short of what the tables need (no service leaves it so; it is bent here) would
// have the copies run past the block: each copy is checked for room before it is made.
TEST_F(PublicationTest, ACopyWithoutRoomIsNotMade) {
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Good = Block();
  std::vector<uint8_t> Big = MakeTable("SSDT", 3 * 4096, 0x77);
  UINTN Key = 0;
  ASSERT_EQ(Set(Big, 0x10, &Key), EFI_SUCCESS);
  UINT32 Total = Store().TotalLength;
  Store().TotalLength -= 3 * 4096;
  EXPECT_EQ(Publish(TRUE, TRUE), EFI_OUT_OF_RESOURCES);
  Store().TotalLength = Total;
  EXPECT_EQ(Block(), Good);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Good));
  EXPECT_TRUE(P.CheckMemory());
  EXPECT_TRUE(P.Violations().empty());
}

// When the RSDP cannot be installed under the ACPI 2.0 GUID, its ACPI 1.0 entry is undone: both
// entries keep naming the last good block, or stay absent before the first publication.
TEST_F(PublicationTest, AFailedSecondInstallUndoesTheFirst) {
  for (bool Earlier : {false, true}) {
    SCOPED_TRACE(Earlier ? "after a publication" : "the first publication");
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    if (Earlier) {
      ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
    }
    void *Good = P.FindConfigurationTable(gEfiAcpi20TableGuid);
    P.FailService(host::Service::InstallConfigurationTable, 2);
    EXPECT_TRUE(EFI_ERROR(Publish(TRUE, TRUE)));
    P.FailService(host::Service::InstallConfigurationTable, 0);
    EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), Good);
    EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), Good);
    EXPECT_EQ(Block(), reinterpret_cast<uintptr_t>(Good));
  }
}

// A store that lacks the 1.0 FADT cannot be published: nothing is allocated or installed. The
// services refuse every change that would leave the store so; the store is bent here directly.
TEST_F(PublicationTest, AMissingFadtOrDsdtPublishesNothing) {
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Good = Block();
  Item(UINTN(IndexOf("FACP", 0x02)))->Version = EFI_ACPI_TABLE_VERSION_INSTALLED;
  host::MemorySnapshot Before = P.SnapshotMemory();
  EXPECT_EQ(Publish(TRUE, TRUE), EFI_ABORTED);
  EXPECT_EQ(Publish(TRUE, FALSE), EFI_ABORTED);
  EXPECT_EQ(Block(), Good);
  EXPECT_TRUE(P.LeaksSince(Before).empty());
  ReadOsView(P);
  EXPECT_EQ(Support()->PublishTables(Support(), 0x04), EFI_ABORTED);
}

// With its only DSDT a 1.0 one the XSDT still holds every entry it lists.
TEST_F(PublicationTest, RootTablesHoldExactlyTheirEntries) {
  Item(UINTN(IndexOf("DSDT", 0x04)))->Version = 0x02;
  ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
  OsView V = ReadOsView(P);
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT"}));
  EXPECT_EQ(OsView::Signatures(V.RsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT"}));
  EXPECT_LE(uintptr_t(V.Xsdt) + V.Xsdt->Length, uintptr_t(V.RsdtEntries[0]));
  Item(UINTN(IndexOf("DSDT", 0x02)))->Version = 0x04;
}

// A table of the 2.0-and-later class stays out of the RSDT when a 1.0 table of its signature is
// stored, whether the 1.0 signatures fit the publication's hash of them or overflow it.
TEST_F(PublicationTest, ATwinOfA10TableIsLeftOutOfTheRsdtAtAnyStoreSize) {
  for (unsigned Distinct : {1u, 64u, 65u, 200u}) {
    SCOPED_TRACE(Distinct);
    M.Boot();
    Names Rsdt = {"FACP", "APIC", "FPDT", "FIDT"}, Xsdt = Rsdt;
    auto Name = [](unsigned Index) {
      char Text[12];
      std::snprintf(Text, sizeof(Text), "T%03X", Index);
      return std::string(Text);
    };
    for (unsigned Index = 0; Index < Distinct; Index++) {
      std::vector<uint8_t> T = MakeTable(Name(Index).c_str());
      UINTN Key = 0;
      ASSERT_EQ(Set(T, 0x02, &Key), EFI_SUCCESS);
      Rsdt.push_back(Name(Index));
    }
    for (const std::string &Signature : {Name(0), Name(Distinct - 1), std::string("ZZZZ")}) {
      std::vector<uint8_t> T = MakeTable(Signature.c_str());
      UINTN Key = 0;
      ASSERT_EQ(Set(T, 0x1C, &Key), EFI_SUCCESS);
      Xsdt.push_back(Signature);
    }
    Rsdt.push_back("ZZZZ");
    ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
    OsView V = ReadOsView(P);
    EXPECT_EQ(OsView::Signatures(V.RsdtEntries), Rsdt);
    EXPECT_EQ(OsView::Signatures(V.XsdtEntries), Xsdt);
  }
}

}  // namespace
}  // namespace core_test

namespace core_test {
namespace {

// What the operating system reads, without the addresses: each root table's header and every
// table it names, in order, the FADTs' pointers and checksums masked, with the DSDT each FADT
// names after it.
std::vector<std::vector<uint8_t>> Published(host::Platform &P) {
  OsView V = ReadOsView(P);
  std::vector<std::vector<uint8_t>> Out;
  auto Bytes = [](const EFI_ACPI_DESCRIPTION_HEADER *T, size_t Length) {
    auto *B = reinterpret_cast<const uint8_t *>(T);
    std::vector<uint8_t> Copy(B, B + Length);
    Copy[9] = 0;
    return Copy;
  };
  for (auto [Root, Entries] : {std::pair{V.Rsdt, &V.RsdtEntries}, std::pair{V.Xsdt, &V.XsdtEntries}}) {
    Out.push_back(Bytes(Root, sizeof(EFI_ACPI_DESCRIPTION_HEADER)));
    for (const EFI_ACPI_DESCRIPTION_HEADER *T : *Entries) {
      std::vector<uint8_t> Copy = Bytes(T, T->Length);
      if (SignatureOf(T) == "FACP") {
        auto *Fadt = AsFadt(T);
        for (size_t Field : {offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FirmwareCtrl),
                             offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt)}) {
          if (Field + 8 <= Copy.size()) std::memset(Copy.data() + Field, 0, 8);
        }
        Out.push_back(Copy);
        UINT64 Dsdt = Root == V.Xsdt ? UINT64(Fadt->XDsdt) : UINT64(Fadt->Dsdt);
        auto *D = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Dsdt));
        Out.push_back(Bytes(D, D->Length));
        continue;
      }
      Out.push_back(Copy);
    }
  }
  return Out;
}

// Installs after ReadyToBoot add their tables to the publication instead of rebuilding it; what
// the operating system reads must be what a rebuild gives, also when a stored table was patched
// in place or the store lost a table meanwhile.
class AddedTablesTest : public BootedMachine {
 public:
  void SetUp() override {
    BootedMachine::SetUp();
    std::vector<uint8_t> Early10 = MakeTable("TEST", 64, 0x10);
    UINTN Key = 0;
    ASSERT_EQ(Set(Early10, 0x02, &Key), EFI_SUCCESS);
    M.ReadyToBoot();
    ASSERT_TRUE(*DRIVER_SYMBOL(P, gTablesPublished));
  }
  UINTN InstallNew(const char *Signature, uint8_t Fill) {
    std::vector<uint8_t> T = MakeTable(Signature, 100, Fill);
    UINTN Key = 0;
    EXPECT_EQ(Install(T, &Key), EFI_SUCCESS);
    return Key;
  }
  // Patches a stored table in place, as SetOption and Close do.
  void Patch(UINTN Key, size_t Offset) {
    auto *T = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Key);
    reinterpret_cast<uint8_t *>(T)[Offset] ^= 0xA5;
    T->Checksum = 0;
    T->Checksum = static_cast<uint8_t>(0 - ByteSum(T, T->Length));
  }
};

TEST_F(AddedTablesTest, WhatIsReadIsWhatARebuildGives) {
  struct Case {
    const char *Name;
    std::function<void(AddedTablesTest &)> Steps;
  };
  const Case Cases[] = {
      {"SSDTs", [](AddedTablesTest &T) { for (uint8_t F = 1; F <= 3; F++) T.InstallNew("SSDT", F); }},
      {"a twin of a 1.0 table, XSDT only",
       [](AddedTablesTest &T) {
         T.InstallNew("TEST", 1);
         T.InstallNew("SSDT", 2);
       }},
      {"an unpublished table between",
       [](AddedTablesTest &T) {
         T.InstallNew("SSDT", 1);
         std::vector<uint8_t> None = MakeTable("NONE", 64, 2);
         UINTN Key = 0;
         EXPECT_EQ(T.Set(None, EFI_ACPI_TABLE_VERSION_NONE, &Key), EFI_SUCCESS);
         T.InstallNew("SSDT", 3);
       }},
      {"a table patched in place",
       [](AddedTablesTest &T) {
         UINTN First = T.InstallNew("SSDT", 1);
         T.InstallNew("SSDT", 2);
         T.Patch(First, 50);
         T.InstallNew("SSDT", 3);
       }},
      {"the 2.0 FADT patched in place",
       [](AddedTablesTest &T) {
         T.InstallNew("SSDT", 1);
         T.Patch(T.KeyOf("FACP", 0x10), 60);
         T.InstallNew("SSDT", 2);
       }},
      {"the DSDT patched in place",
       [](AddedTablesTest &T) {
         T.InstallNew("SSDT", 1);
         T.Patch(T.KeyOf("DSDT", 0x04), 40);
         T.InstallNew("SSDT", 2);
       }},
      {"a removal between",
       [](AddedTablesTest &T) {
         T.InstallNew("SSDT", 1);
         UINTN Gone = T.InstallNew("SSDT", 2);
         EXPECT_EQ(T.TableProtocol()->UninstallAcpiTable(T.TableProtocol(), Gone), EFI_SUCCESS);
         T.InstallNew("SSDT", 3);
       }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    SetUp();  // a machine booted afresh for each case
    if (HasFatalFailure()) return;
    C.Steps(*this);
    std::vector<std::vector<uint8_t>> Added = Published(P);
    ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
    EXPECT_EQ(Added, Published(P));
    EXPECT_TRUE(P.Violations().empty());
  }
}

// A failed publication of an install leaves the one before it as it was; the next install
// publishes every stored table.
TEST_F(AddedTablesTest, AFailedAdditionKeepsThePublicationBeforeIt) {
  InstallNew("SSDT", 1);
  using Fault = std::optional<host::Service>;
  for (Fault Service : {Fault{}, Fault{host::Service::InstallConfigurationTable}}) {
    testsupport::SweepFaults(Service, [&](testsupport::InjectedFault &Fault) {
      void *Good = P.FindConfigurationTable(gEfiAcpi20TableGuid);
      std::vector<std::vector<uint8_t>> Before = Published(P);
      host::MemorySnapshot Snapshot = P.SnapshotMemory();
      std::vector<uint8_t> T = MakeTable("SSDT", 72, uint8_t(Fault.Number()));
      UINTN Key = 0;
      Fault.Arm(P);
      EFI_STATUS Status = Install(T, &Key);
      Fault.Disarm();
      if (EFI_ERROR(Status)) {
        EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), Good);
        EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), Good);
        EXPECT_EQ(Published(P), Before);
        EXPECT_TRUE(P.LeaksSince(Snapshot, {EfiACPIReclaimMemory}).empty());
        InstallNew("SSDT", 0xEE);
      }
      std::vector<std::vector<uint8_t>> After = Published(P);
      ASSERT_EQ(Publish(TRUE, TRUE), EFI_SUCCESS);
      EXPECT_EQ(After, Published(P));
      EXPECT_EQ(P.LeaksSince(Snapshot, {EfiACPIReclaimMemory}).size(), 1u) << "a rebuild leaves its block alone";
      EXPECT_TRUE(P.CheckMemory());
    }, 100);
  }
}

// The copies of added tables go back once a rebuild replaces them: a run of installs and
// uninstalls ends with as many blocks of ACPI reclaim memory as it started with.
TEST_F(AddedTablesTest, ARunOfInstallsKeepsNoBlockPerInstall) {
  auto ReclaimBlocks = [&] {
    size_t Count = 0;
    for (const host::BlockInfo &B : P.LiveBlocks()) Count += B.Type == EfiACPIReclaimMemory;
    return Count;
  };
  size_t Start = ReclaimBlocks();
  std::vector<UINTN> Keys;
  for (uint8_t Fill = 1; Fill <= 20; Fill++) Keys.push_back(InstallNew("SSDT", Fill));
  EXPECT_LE(ReclaimBlocks(), Start + 21) << "the root block, the full block and a copy per install";
  for (UINTN Key : Keys) ASSERT_EQ(TableProtocol()->UninstallAcpiTable(TableProtocol(), Key), EFI_SUCCESS);
  EXPECT_EQ(ReclaimBlocks(), Start);
  OsView V = ReadOsView(P);
  EXPECT_EQ(OsView::Signatures(V.XsdtEntries), (Names{"FACP", "APIC", "FPDT", "FIDT"}));
}

}  // namespace
}  // namespace core_test
