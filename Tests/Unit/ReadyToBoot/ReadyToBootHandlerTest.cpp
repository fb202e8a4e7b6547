// The ReadyToBoot handler on a booted default board: the store walk and MADT rebuild, the setup
// and Super I/O status reads, the FADT boot flags, and publication.
#include <ReadyToBootFixture.h>

#include <Core/Publication.h>
#include <Core/TableStore.h>
#include <OsView.h>
#include <StoreLength.h>
#include <Uefi/Acpi/Facs.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSupport.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <optional>

namespace r2b {
namespace {

// Boots a default board, changes its UEFI variables or stored tables where a test needs it, runs
// the ReadyToBoot handler, and checks the context it fills, the tables in the store and what was
// published. The fixture returns pointers into the driver's own store, so a test can edit a table
// before the run and inspect the result after it. Variables must be set before the run, because
// the handler reads them during the call. Most tests call the handler directly with the fixture's
// context; the publication tests at the end also go through the machine's signal or make one
// publication fail.
constexpr UINT32 VariableAttributes = 0x7;

// The cases initialise this by position, so the field order matters: {64, 0, 2, 1, 1} means Size
// 64, SleepStatesOff 0, SuspendMode 2, SioPrsUpdate 1, HibernateEnable 1.
struct SetupFields {
  size_t Size = 64;
  uint8_t SleepStatesOff = 0;
  uint16_t SuspendMode = 0;
  uint8_t SioPrsUpdate = 0;
  uint8_t HibernateEnable = 0;
};

// Only the bytes that fit in Size are written: a short variable lacks the later fields.
Bytes MakeSetup(const SetupFields &Fields) {
  // At least 39 bytes are allocated so that the writes up to index 38 stay in bounds whatever Size
  // is; the resize at the end then cuts or keeps. With Size 36 and SuspendMode 0xFF02, index 35
  // keeps 0x02 and the 0xFF at index 36 is dropped.
  Bytes Full(std::max<size_t>(Fields.Size, 39), 0);
  Full[34] = Fields.SleepStatesOff;
  Full[35] = static_cast<uint8_t>(Fields.SuspendMode);
  Full[36] = static_cast<uint8_t>(Fields.SuspendMode >> 8);
  Full[37] = Fields.SioPrsUpdate;
  Full[38] = Fields.HibernateEnable;
  Full.resize(Fields.Size);
  return Full;
}

class ReadyToBootHandler : public BootedBoard {
 protected:
  ACPI_TABLE_STORE &Store() { return *DRIVER(gTableStore); }
  ACPI_TABLE_ITEM *Item(size_t Index) { return static_cast<ACPI_TABLE_ITEM *>(Store().Tables.Items[Index]); }
  // Returns the first match, or null. Version10 true accepts exactly the 1.0B version; false
  // accepts every other version, not just 2.0. Fadt and StoredDsdt dereference the result
  // unchecked, so they need a board that stores those tables.
  ACPI_TABLE_ITEM *FindItem(UINT32 Signature, bool Version10) {
    for (size_t I = 0; I < Store().Tables.Count; I++)
      if (Item(I)->Table->Signature == Signature && (Item(I)->Version == EFI_ACPI_TABLE_VERSION_1_0B) == Version10)
        return Item(I);
    return nullptr;
  }
  EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *Fadt(bool Version10) {
    return reinterpret_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(FindItem(EFI_ACPI_FADT_SIGNATURE, Version10)->Table);
  }
  // Returns a copy cut at the header's Length, so it shows the DSDT at the time of the call and
  // must be fetched again after a run.
  Bytes StoredDsdt() {
    auto *Table = reinterpret_cast<const uint8_t *>(FindItem(EFI_ACPI_DSDT_SIGNATURE, false)->Table);
    return Bytes(Table, Table + reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Table)->Length);
  }
  // Counts the lengths afresh from the store, to be compared with the TotalLength the driver
  // maintains; a rebuild that resized a table without adjusting the total would make the two
  // differ.
  UINT32 StoredLengthSum() { return testsupport::CountedTableLength(Store()); }
  // nullopt deletes the variable, so the handler finds none at all, which is a different case from
  // a variable that is too short.
  void SetSetup(const std::optional<Bytes> &Setup) {
    if (Setup)
      Platform().SetVariable(u"Setup", gSetupVariableGuid, VariableAttributes, *Setup);
    else
      Platform().DeleteVariable(u"Setup", gSetupVariableGuid);
  }
  void SetSioStatus(const std::optional<Bytes> &Status) {
    if (Status)
      Platform().SetVariable(u"SIO_DEV_STATUS_VAR", gSioDevStatusVarGuid, VariableAttributes, *Status);
    else
      Platform().DeleteVariable(u"SIO_DEV_STATUS_VAR", gSioDevStatusVarGuid);
  }
  // Context belongs to the fixture and is not cleared here, so a second Run in the same test
  // starts with what the first one left.
  void Run() { DRIVER(AcpiReadyToBootHandler)(nullptr, &Context); }

  READY_TO_BOOT_CONTEXT Context{};
};

// S1, S3 and S4 are the values expected in the context. There is no S2 column because the test
// expects 0 for it in every case.
struct SetupCase {
  const char *What;
  std::optional<SetupFields> Setup;
  UINT8 S1, S3, S4;
  bool PrsHidden;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const SetupCase &Case, std::ostream *Out) { *Out << Case.What; }

class ReadyToBootSetup : public ReadyToBootHandler, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(ReadyToBootSetup, DecidesTheSleepStatesAndThePrsPatch) {
  const SetupCase &Case = GetParam();
  SetSetup(Case.Setup ? std::optional<Bytes>(MakeSetup(*Case.Setup)) : std::nullopt);
  Run();
  EXPECT_EQ(Context.S1Enabled, Case.S1) << Case.What;
  EXPECT_EQ(Context.S2Enabled, 0) << Case.What;
  EXPECT_EQ(Context.S3Enabled, Case.S3) << Case.What;
  EXPECT_EQ(Context.S4Enabled, Case.S4) << Case.What;
  EXPECT_EQ(Context.TopmValue, 0u);
  Bytes Dsdt = StoredDsdt();
  // The _S3_ name must be missing from the DSDT exactly when S3 is off, so the context flag and
  // the table cannot disagree.
  EXPECT_EQ(Occurrences(Dsdt, "_S3_").empty(), Case.S3 == 0) << Case.What;
  // Hiding turns _PRS into XPRS, once for each Super I/O entry on the board; without the setup
  // request there must be none.
  EXPECT_EQ(Occurrences(Dsdt, "XPRS").size(), Case.PrsHidden ? Machine.board().SuperIo.size() : 0u) << Case.What;
  // Renaming bytes changes the table's sum, so the checksum has to be brought up to date after the
  // last patch.
  EXPECT_EQ(TableSum(Header(Dsdt)), 0);
}

// SleepStatesOff overrides both SuspendMode and HibernateEnable but not SioPrsUpdate. SuspendMode
// 0x0102 shows that both bytes are compared: its low byte alone is 2 and would enable S1 and S3.
// The short variables cut between fields: 38 bytes still hold SioPrsUpdate at index 37 but lose
// HibernateEnable at 38, while 35 bytes end at index 34 and leave SuspendMode 0.
INSTANTIATE_TEST_SUITE_P(
    Choices, ReadyToBootSetup,
    ::testing::Values(
        SetupCase{"no Setup variable", std::nullopt, 0, 0, 0, false},
        SetupCase{"SleepStatesOff", SetupFields{64, 1, 2, 0, 1}, 0, 0, 0, false},
        SetupCase{"SuspendMode 0", SetupFields{64, 0, 0, 0, 0}, 0, 0, 0, false},
        SetupCase{"SuspendMode 1", SetupFields{64, 0, 1, 0, 0}, 1, 0, 0, false},
        SetupCase{"SuspendMode 2", SetupFields{64, 0, 2, 0, 0}, 1, 1, 0, false},
        SetupCase{"SuspendMode 0x0102", SetupFields{64, 0, 0x0102, 0, 0}, 0, 0, 0, false},
        SetupCase{"HibernateEnable", SetupFields{64, 0, 0, 0, 1}, 0, 0, 1, false},
        SetupCase{"SioPrsUpdate", SetupFields{64, 0, 2, 1, 1}, 1, 1, 1, true},
        SetupCase{"SleepStatesOff leaves SioPrsUpdate", SetupFields{64, 1, 2, 1, 1}, 0, 0, 0, true},
        // Missing bytes count as 0: byte 36 completes SuspendMode 2, the later fields are off.
        SetupCase{"36 bytes", SetupFields{36, 0, 0xFF02, 1, 1}, 1, 1, 0, false},
        SetupCase{"38 bytes", SetupFields{38, 0, 2, 1, 1}, 1, 1, 0, true},
        SetupCase{"35 bytes", SetupFields{35, 0, 2, 1, 1}, 0, 0, 0, false}));

TEST_F(ReadyToBootHandler, AnUnreadableSetupWithholdsEverySleepState) {
  // This setup would enable S1, S3 and S4 and hide the _PRS objects if it could be read, so the
  // zeros below can only come from the failed read.
  SetSetup(MakeSetup({64, 0, 2, 1, 1}));
  Platform().FailVariable(u"Setup", EFI_DEVICE_ERROR);
  Run();
  EXPECT_EQ(Context.S1Enabled + Context.S3Enabled + Context.S4Enabled, 0);
  EXPECT_TRUE(Occurrences(StoredDsdt(), "XPRS").empty());
  EXPECT_TRUE(*DRIVER(gTablesPublished));
}

TEST_F(ReadyToBootHandler, ReleasesTheSetupBuffer) {
  // The unusual size works as a tag: together with the AllocatePool owner it picks the handler's
  // copy of the variable out of the live blocks.
  const size_t Size = 777;
  SetSetup(MakeSetup({Size, 0, 2, 1, 1}));
  Run();
  for (const host::BlockInfo &Block : Platform().LiveBlocks())
    EXPECT_FALSE(Block.Size == Size && Block.Owner == "AllocatePool") << "the Setup copy is still allocated";
}

// Initial is written to both FADTs before the run and Expected is read from both after it.
// ContextStatus is the status word the handler should have recorded.
struct BootArchCase {
  std::optional<Bytes> SioStatus;
  UINT16 Initial;
  UINT16 Expected;
  UINT16 ContextStatus;
};

// Test listings describe the case instead of dumping its bytes.
void PrintTo(const BootArchCase &Case, std::ostream *Out) {
  *Out << "IAPC_BOOT_ARCH " << Case.Initial << " -> " << Case.Expected << (Case.SioStatus ? "" : ", no status variable");
}

class ReadyToBootBootArch : public ReadyToBootHandler, public ::testing::WithParamInterface<BootArchCase> {};

TEST_P(ReadyToBootBootArch, NarrowsBothFadtsFromTheSuperIoStatus) {
  const BootArchCase &Case = GetParam();
  SetSioStatus(Case.SioStatus);
  // Writing straight into the stored tables leaves their checksums stale whenever the value
  // changes, so the zero sums checked below also show that the handler recomputes them.
  for (bool V10 : {true, false}) Fadt(V10)->IaPcBootArch = Case.Initial;
  Run();
  EXPECT_EQ(Context.SioDeviceStatus, Case.ContextStatus);
  for (bool V10 : {true, false}) {
    // The cast makes a copy: EXPECT_EQ takes its arguments by reference, and this field lies at
    // the odd offset 109 of the FADT.
    EXPECT_EQ(UINT16(Fadt(V10)->IaPcBootArch), Case.Expected) << (V10 ? "1.0 FADT" : "2.0 FADT");
    EXPECT_EQ(TableSum(&Fadt(V10)->Header), 0);
  }
}

// The status bytes are little-endian, so {0x00, 0x40} is 0x4000. Starting from 3, that status
// keeps only bit 1, 0x0001 keeps only bit 0, 0x0401 keeps both and 0x00F0 neither. A four-byte
// variable is not cut to its first word but counts as status 0. Flags are cleared, never set:
// 0xFFFF leaves an initial 0 at 0. Bits above the low two survive, as 0x00F7 becomes 0x00F4.
INSTANTIATE_TEST_SUITE_P(
    Status, ReadyToBootBootArch,
    ::testing::Values(BootArchCase{Bytes{0x00, 0x40}, 3, 2, 0x4000}, BootArchCase{Bytes{0x01, 0x00}, 3, 1, 0x0001},
                      BootArchCase{Bytes{0x01, 0x04}, 3, 3, 0x0401}, BootArchCase{Bytes{0xF0, 0x00}, 3, 0, 0x00F0},
                      BootArchCase{Bytes{0xFF, 0xFF}, 3, 3, 0xFFFF}, BootArchCase{std::nullopt, 3, 0, 0},
                      BootArchCase{Bytes{0x0F, 0x4C, 0x00, 0x00}, 3, 0, 0}, BootArchCase{Bytes{0xFF, 0xFF}, 0, 0, 0xFFFF},
                      BootArchCase{Bytes{0x00, 0x00}, 0x00F7, 0x00F4, 0}));

TEST_F(ReadyToBootHandler, LeavesARevisionOneFadtAlone) {
  SetSioStatus(Bytes{0x00, 0x00});
  // Status 0 clears both flags in a FADT that has them. The 2.0 FADT going from 3 to 0 in the same
  // run shows that the handler got that far and skipped only the revision 1 table.
  Fadt(true)->Header.Revision = 1;
  Run();
  EXPECT_EQ(UINT16(Fadt(true)->IaPcBootArch), 3);
  EXPECT_EQ(UINT16(Fadt(false)->IaPcBootArch), 0);
}

// A FADT whose Length stops before IAPC_BOOT_ARCH is not written past its end.
TEST_F(ReadyToBootHandler, LeavesAFadtTooShortForTheBootFlags) {
  SetSioStatus(Bytes{0x00, 0x00});
  // The field is two bytes at offset 109, so a Length of 110 covers only its first byte. Having
  // part of the field inside the table must not be enough for a write.
  Fadt(false)->Header.Length = offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, IaPcBootArch) + 1;
  Run();
  EXPECT_EQ(UINT16(Fadt(false)->IaPcBootArch), 3);
  EXPECT_EQ(UINT16(Fadt(true)->IaPcBootArch), 0);
}

TEST_F(ReadyToBootHandler, RebuildsTheMadtInsideItsItem) {
  ACPI_TABLE_ITEM *Madt = FindItem(ACPI_SIGNATURE_32('A', 'P', 'I', 'C'), false);
  ASSERT_NE(Madt, nullptr);
  EFI_ACPI_DESCRIPTION_HEADER *Old = Madt->Table;
  // Checked before the run as well, so that a mismatch afterwards is the rebuild's doing.
  ASSERT_EQ(Store().TotalLength, StoredLengthSum());
  Run();
  EXPECT_EQ(Madt->Table, Old) << "a MADT that fits is rebuilt where it lies";
  EXPECT_EQ(Madt->Table->Revision, 3) << "version 0x10 builds for ACPI 4";
  EXPECT_EQ(TableSum(Madt->Table), 0);
  EXPECT_EQ(Store().TotalLength, StoredLengthSum());
  // The walk over the store also records the DSDTs for the later patches. On this board only the
  // 2.0 slot is filled and the 1.0 slot stays null.
  EXPECT_EQ(Context.Dsdt20, FindItem(EFI_ACPI_DSDT_SIGNATURE, false)->Table);
  EXPECT_EQ(Context.Dsdt10, nullptr);
}

// A key names its table until the table is removed: the old key still finds the MADT a driver
// stored once it is rebuilt, whether the rebuilt MADT fits its block or outgrows it, and a table
// of the same size stored afterwards never answers to it.
TEST_F(ReadyToBootHandler, AStoredMadtKeepsItsKeyThroughTheRebuild) {
  auto *Support = static_cast<EFI_ACPI_SUPPORT_PROTOCOL *>(Platform().FindProtocol(gEfiAcpiSupportProtocolGuid));
  ASSERT_NE(Support, nullptr);
  ACPI_TABLE_ITEM *Own = FindItem(ACPI_SIGNATURE_32('A', 'P', 'I', 'C'), false);
  ASSERT_NE(Own, nullptr);
  // Full copies the board's own MADT, so the rebuild result has the same size and fits. HeaderOnly
  // is 36 + 8 = 44 bytes with no interrupt controller entries, so the rebuilt table cannot fit in
  // its length.
  const Bytes Full(reinterpret_cast<uint8_t *>(Own->Table), reinterpret_cast<uint8_t *>(Own->Table) + Own->Table->Length);
  const Bytes HeaderOnly = MakeTable("APIC", Bytes(8, 0));
  for (const Bytes *Stored : {&Full, &HeaderOnly}) {
    SCOPED_TRACE(Stored == &Full ? "a MADT that fits" : "a MADT the rebuild outgrows");
    Bytes Madt = *Stored;
    UINTN Key = 0;
    // Storing under version 2.0 gives the rebuild a different target from the board's own MADT:
    // revision 1 here, revision 3 there.
    ASSERT_EQ(Support->SetAcpiTable(Support, Madt.data(), TRUE, EFI_ACPI_TABLE_VERSION_2_0, &Key), EFI_SUCCESS);
    Run();
    UINTN Index = 0;
    // The index is looked up again after each change to the store; only the key is expected to
    // stay valid.
    ASSERT_EQ(DRIVER(FindStoredTableByKey)(Key, &Index), EFI_SUCCESS) << "the key lost its MADT";
    EXPECT_EQ(Item(Index)->Table->Signature, ACPI_SIGNATURE_32('A', 'P', 'I', 'C'));
    EXPECT_EQ(Item(Index)->Version, UINT32(EFI_ACPI_TABLE_VERSION_2_0));
    EXPECT_EQ(Item(Index)->Table->Length, Full.size());
    EXPECT_EQ(Item(Index)->Table->Revision, 1) << "version 0x04 builds for ACPI 2";
    EXPECT_EQ(TableSum(Item(Index)->Table), 0);
    EXPECT_EQ(Store().TotalLength, StoredLengthSum());

    // The SSDT gets exactly the size the MADT had when it was stored. Were the MADT's first block
    // already freed, the pool could hand out the same address again, and the old key would then
    // name the SSDT.
    Bytes Ssdt = MakeTable("SSDT", Bytes(Madt.size() - HeaderSize, 0xA5));
    UINTN SsdtKey = 0;
    ASSERT_EQ(Support->SetAcpiTable(Support, Ssdt.data(), TRUE, EFI_ACPI_TABLE_VERSION_2_0, &SsdtKey), EFI_SUCCESS);
    EXPECT_NE(SsdtKey, Key);
    // The key is passed by pointer, so a copy goes in and Key keeps its value for the checks that
    // follow.
    UINTN Removed = Key;
    EXPECT_EQ(Support->SetAcpiTable(Support, nullptr, FALSE, EFI_ACPI_TABLE_VERSION_2_0, &Removed), EFI_SUCCESS);
    EXPECT_EQ(DRIVER(FindStoredTableByKey)(Key, &Index), EFI_NOT_FOUND);
    // The key is compared with block addresses here: the block at that address may stay allocated
    // while the key is in use, but must be freed once the table is removed.
    for (const host::BlockInfo &Block : Platform().LiveBlocks())
      EXPECT_NE(Block.Address, Key) << "the MADT's first block outlived its removal";
    ASSERT_EQ(DRIVER(FindStoredTableByKey)(SsdtKey, &Index), EFI_SUCCESS) << "removing by the old key took the SSDT";
    EXPECT_EQ(Item(Index)->Table->Signature, ACPI_SIGNATURE_32('S', 'S', 'D', 'T'));
    EXPECT_EQ(Store().TotalLength, StoredLengthSum());
  }
}

// An installed MADT has no ACPI version to rebuild it for: it is left as installed, reported,
// and the run goes on to read setup, patch the DSDT and publish.
TEST_F(ReadyToBootHandler, AMadtItCannotRebuildIsLeftAndTheRunGoesOn) {
  auto *AcpiTable = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(Platform().FindProtocol(gEfiAcpiTableProtocolGuid));
  ASSERT_NE(AcpiTable, nullptr);
  ACPI_TABLE_ITEM *Madt = FindItem(ACPI_SIGNATURE_32('A', 'P', 'I', 'C'), false);
  Bytes Copy(reinterpret_cast<uint8_t *>(Madt->Table), reinterpret_cast<uint8_t *>(Madt->Table) + Madt->Table->Length);
  // Makes the installed MADT differ from the stored one it was copied from.
  Header(Copy)->OemRevision ^= 0x5A;
  UINTN Key = 0;
  ASSERT_EQ(AcpiTable->InstallAcpiTable(AcpiTable, Copy.data(), Copy.size(), &Key), EFI_SUCCESS);
  UINTN Index = 0;
  ASSERT_EQ(DRIVER(FindStoredTableByKey)(Key, &Index), EFI_SUCCESS);
  // Taken from the store rather than from Copy, so that a change made by the installation is not
  // blamed on the run.
  const Bytes Installed(reinterpret_cast<uint8_t *>(Item(Index)->Table),
                        reinterpret_cast<uint8_t *>(Item(Index)->Table) + Item(Index)->Table->Length);
  ASSERT_FALSE(Occurrences(StoredDsdt(), "_S3_").empty());
  // Sleep states off and _PRS hiding on: both leave visible marks in the DSDT, which shows that
  // the steps after the MADT failure still ran.
  SetSetup(MakeSetup({64, 1, 2, 1, 1}));
  Run();
  ASSERT_EQ(DRIVER(FindStoredTableByKey)(Key, &Index), EFI_SUCCESS);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(Item(Index)->Table),
                  reinterpret_cast<uint8_t *>(Item(Index)->Table) + Item(Index)->Table->Length),
            Installed);
  Bytes Dsdt = StoredDsdt();
  EXPECT_TRUE(Occurrences(Dsdt, "_S3_").empty());
  EXPECT_EQ(Occurrences(Dsdt, "XPRS").size(), Machine.board().SuperIo.size());
  EXPECT_EQ(TableSum(Header(Dsdt)), 0);
  EXPECT_TRUE(*DRIVER(gTablesPublished));
  EXPECT_EQ(Store().TotalLength, StoredLengthSum());
  // Each comparison adds 0 or 1, so this counts the matching reports; the failure must be reported
  // exactly once.
  size_t Reports = 0;
  for (const host::StatusCodeReport &R : Platform().StatusCodes())
    Reports += R.Type == (EFI_ERROR_CODE | EFI_ERROR_MAJOR) && R.Value == 0x03058002u;
  EXPECT_EQ(Reports, 1u);
}

TEST_F(ReadyToBootHandler, EverySignalPublishesAgain) {
  EXPECT_FALSE(*DRIVER(gTablesPublished));
  Machine.ReadyToBoot();
  EXPECT_TRUE(*DRIVER(gTablesPublished));
  const EFI_PHYSICAL_ADDRESS First = *DRIVER(gPublishedBlock);
  ASSERT_NE(First, 0u);
  EXPECT_EQ(Platform().FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(First));
  Machine.ReadyToBoot();
  EXPECT_TRUE(*DRIVER(gTablesPublished));
  // The second signal must publish a new block, and the configuration table must follow it instead
  // of keeping the first address.
  EXPECT_NE(*DRIVER(gPublishedBlock), First);
  EXPECT_EQ(Platform().FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(*DRIVER(gPublishedBlock)));
}

// Whatever the number of signals, each FACS the operating system finds carries the checksum of
// the DSDT its FADT names, also when the Super I/O _PRS objects are hidden after the names.
TEST_F(ReadyToBootHandler, TheHardwareSignatureIsTheChecksumOfThePublishedDsdt) {
  for (unsigned Signals : {1u, 2u, 3u}) {
    SCOPED_TRACE(std::to_string(Signals) + " signal(s)");
    // Each round boots afresh, so the signal count starts from zero, and Setup is written after
    // that boot and before the first signal.
    ASSERT_EQ(Machine.Boot(), EFI_SUCCESS);
    SetSetup(MakeSetup({64, 0, 2, 1, 1}));
    Machine.ReadyToBoot(Signals);
    testsupport::OsView V = testsupport::ReadOsView(Platform());
    ASSERT_FALSE(V.RsdtEntries.empty());
    ASSERT_FALSE(V.XsdtEntries.empty());
    for (bool Xsdt : {false, true}) {
      auto *Fadt = reinterpret_cast<const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>((Xsdt ? V.XsdtEntries : V.RsdtEntries)[0]);
      // The RSDT side follows the FADT's 32-bit DSDT address and the XSDT side the 64-bit one, so
      // each signature is compared with the DSDT that side really names.
      UINT64 DsdtAddress = Xsdt ? UINT64(Fadt->XDsdt) : UINT64(Fadt->Dsdt);
      auto *Dsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(DsdtAddress));
      auto *Facs = reinterpret_cast<const EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE *>(uintptr_t(Fadt->FirmwareCtrl));
      UINT32 Signature = Facs->HardwareSignature;
      // Hiding the _PRS objects changes the DSDT's checksum, so a signature taken before that
      // patch would be out of date here.
      EXPECT_EQ(Signature, UINT32(Dsdt->Checksum)) << (Xsdt ? "XSDT side" : "RSDT side");
      EXPECT_FALSE(Occurrences(Bytes(reinterpret_cast<const uint8_t *>(Dsdt), reinterpret_cast<const uint8_t *>(Dsdt) + Dsdt->Length), "XPRS").empty());
    }
  }
}

// The finalisation's publication fails after a table installed earlier was published: the
// failure is reported, the tables do not count as published, and the operating system still
// finds the earlier block.
class ReadyToBootPublicationFailure : public ReadyToBootHandler {
 protected:
  // The order matters: the install publishes first and gives Early, and only then is the failure
  // armed, so that it hits the publication made by Run. The checks at the end fix the state each
  // test starts from.
  void SetUp() override {
    ReadyToBootHandler::SetUp();
    Bytes Ssdt = MakeTable("SSDT", Bytes{0xA3});
    ASSERT_EQ(Install(Ssdt), EFI_SUCCESS);
    Early = *DRIVER(gPublishedBlock);
    Platform().FailService(host::Service::InstallConfigurationTable, 1);
    Run();
    EXPECT_FALSE(*DRIVER(gTablesPublished));
    EXPECT_EQ(*DRIVER(gPublishedBlock), Early);
    EXPECT_EQ(Platform().FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Early));
    EXPECT_EQ(ErrorReports(), 1u);
  }
  EFI_STATUS Install(Bytes &Table) {
    auto *AcpiTable = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(Platform().FindProtocol(gEfiAcpiTableProtocolGuid));
    UINTN Key = 0;
    return AcpiTable->InstallAcpiTable(AcpiTable, Table.data(), Table.size(), &Key);
  }
  size_t ErrorReports() {
    size_t Count = 0;
    for (const host::StatusCodeReport &R : Platform().StatusCodes())
      Count += R.Type == (EFI_ERROR_CODE | EFI_ERROR_MAJOR) && R.Value == 0x03058001u;
    return Count;
  }
  // The block the operating system finds now comes from a publication after the failed one.
  void ExpectPublishedAgain() {
    EXPECT_TRUE(*DRIVER(gTablesPublished));
    EFI_PHYSICAL_ADDRESS Now = *DRIVER(gPublishedBlock);
    EXPECT_NE(Now, Early);
    EXPECT_EQ(Platform().FindConfigurationTable(gEfiAcpi20TableGuid), reinterpret_cast<void *>(Now));
    EXPECT_EQ(Platform().FindConfigurationTable(gEfiAcpiTableGuid), reinterpret_cast<void *>(Now));
    // Still the one report from SetUp: the later publication must not report another failure.
    EXPECT_EQ(ErrorReports(), 1u);
  }

  EFI_PHYSICAL_ADDRESS Early = 0;
};

TEST_F(ReadyToBootPublicationFailure, TheNextSignalPublishes) {
  // The service works again by now, so a second run has to publish despite the earlier failure.
  Run();
  ExpectPublishedAgain();
}

TEST_F(ReadyToBootPublicationFailure, TheNextChangePublishes) {
  auto *Support = static_cast<EFI_ACPI_SUPPORT_PROTOCOL *>(Platform().FindProtocol(gEfiAcpiSupportProtocolGuid));
  Bytes Ssdt = MakeTable("SSDT", Bytes{0xA4});
  UINTN Key = 0;
  // No signal is sent here: storing a table must by itself bring the overdue publication about.
  ASSERT_EQ(Support->SetAcpiTable(Support, Ssdt.data(), TRUE, EFI_ACPI_TABLE_VERSION_2_0, &Key), EFI_SUCCESS);
  ExpectPublishedAgain();
}

}  // namespace
}  // namespace r2b
