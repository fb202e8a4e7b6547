// The DSDT copy: the image's bytes with the driver's OEM identity, checksum refreshed on store.
#include <Core/TableHeader.h>
#include <Host/Board/GeneratedDsdt.h>
#include <StartupFixture.h>
#include <Tables/DsdtBuilder.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Protocol/AcpiSupport.h>
#include <Uefi/Protocol/AcpiTable.h>

using namespace startup_test;

namespace {

std::vector<uint8_t> ForeignDsdt() {
  std::vector<uint8_t> Image = host::DefaultBoard().Dsdt;
  auto *H = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Image.data());
  std::memcpy(H->OemId, "OTHER!", 6);
  std::memcpy(&H->OemTableId, "BOARDTBL", 8);
  H->Revision = 2;
  H->OemRevision = 0x1234;
  H->CreatorId = ACPI_SIGNATURE_32('I', 'N', 'T', 'L');
  H->CreatorRevision = 0x20200925;
  H->Checksum += 0x55;  // wrong on purpose
  return Image;
}

TEST(Dsdt, CopyTakesTheDriverIdentityAndAValidChecksum) {
  host::Board B = host::DefaultBoard();
  B.Dsdt = ForeignDsdt();
  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  auto *Dsdt = StoredTable(M.platform(), "DSDT");
  ASSERT_NE(Dsdt, nullptr);
  ASSERT_EQ(Dsdt->Length, B.Dsdt.size());
  EXPECT_EQ(std::memcmp(Dsdt->OemId, "QUOKKA", 6), 0);
  EXPECT_EQ(std::memcmp(&Dsdt->OemTableId, "Z O V \0\0", 8), 0);
  EXPECT_EQ(Dsdt->Revision, 2);
  EXPECT_EQ(Dsdt->OemRevision, 0x1234u);
  EXPECT_EQ(Dsdt->CreatorId, ACPI_SIGNATURE_32('I', 'N', 'T', 'L'));
  EXPECT_EQ(Dsdt->CreatorRevision, 0x20200925u);
  EXPECT_EQ(ByteSum(Dsdt, Dsdt->Length), 0);
  const uint8_t *Aml = reinterpret_cast<const uint8_t *>(Dsdt) + 36;
  EXPECT_TRUE(std::equal(Aml, Aml + Dsdt->Length - 36, B.Dsdt.begin() + 36));
  // The board's image is only read.
  EXPECT_NE(static_cast<void *>(Dsdt), (*DRIVER_SYMBOL(M.platform(), gBoardData))->Dsdt);
}

TEST(Dsdt, BoardDataIsLookedUpOnce) {
  host::Machine M(host::DefaultBoard());
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  BOARD_DATA_PROTOCOL *Located = *DRIVER_SYMBOL(M.platform(), gBoardData);
  ASSERT_NE(Located, nullptr);
  M.platform().UninstallProtocol(gBoardDataProtocolGuid);
  EXPECT_EQ(DRIVER_SYMBOL(M.platform(), LocateBoardData)(), EFI_SUCCESS);
  EFI_ACPI_DESCRIPTION_HEADER *Copy = nullptr;
  ASSERT_EQ(DRIVER_SYMBOL(M.platform(), LoadDsdt)(&Copy), EFI_SUCCESS);
  EXPECT_EQ(*DRIVER_SYMBOL(M.platform(), gBoardData), Located);
}

// Above 4 GiB the copy moves to whole pages below it.
TEST(Dsdt, PagesForTheImageSize) {
  for (auto [Length, Pages] : {std::pair{8192u, 2u}, std::pair{8193u, 3u}}) {
    SCOPED_TRACE(Length);
    host::Board B = host::DefaultBoard();
    B.Dsdt = host::GenerateDsdt(B);  // smaller than either length
    B.Dsdt.resize(Length, 0xA3);  // NoopOp padding keeps the AML valid
    std::memcpy(B.Dsdt.data() + 4, &Length, 4);
    B.PoolAbove4G = true;
    host::Machine M(B);
    if (!M.platform().Above4GAvailable()) GTEST_SKIP() << "no memory above 4 GiB on this host";
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    auto Block = M.platform().FindBlock(StoredTable(M.platform(), "DSDT"));
    ASSERT_TRUE(Block.has_value());
    EXPECT_TRUE(Block->Pages);
    EXPECT_EQ(Block->Size, Pages * 4096u);
    EXPECT_LT(Block->Address, 0x100000000ull);
  }
}

// A DSDT copy that had to come from pages is released as pages when another driver replaces it.
TEST(Dsdt, PageBackedCopyIsFreedAsPagesWhenReplaced) {
  host::Board B = host::DefaultBoard();
  B.PoolAbove4G = true;
  host::Machine M(B);
  if (!M.platform().Above4GAvailable()) GTEST_SKIP() << "no memory above 4 GiB on this host";
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  void *Old = StoredTable(M.platform(), "DSDT");
  ASSERT_TRUE(M.platform().FindBlock(Old)->Pages);

  std::vector<uint8_t> Image = host::DefaultBoard().Dsdt;
  auto *Table = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(M.platform().FindProtocol(gEfiAcpiTableProtocolGuid));
  ASSERT_NE(Table, nullptr);
  UINTN Key = 0;
  ASSERT_EQ(Table->InstallAcpiTable(Table, Image.data(), Image.size(), &Key), EFI_SUCCESS);

  EXPECT_NE(StoredTable(M.platform(), "DSDT"), Old);
  // The publication may reuse the freed pages, but not as boot-services data.
  auto Block = M.platform().FindBlock(Old);
  EXPECT_TRUE(!Block.has_value() || Block->Type != EfiBootServicesData);
  EXPECT_TRUE(M.platform().Violations().empty()) << M.platform().Violations().front();
}

// Other drivers read the stored FADTs through GetAcpiTable: with pool above 4 GiB, a DSDT that
// another driver installs still lies where the FADTs' 32-bit DSDT fields can name it, each time.
TEST(Dsdt, AnInstalledDsdtStaysWhereTheStoredFadtsNameIt) {
  host::Board B = host::DefaultBoard();
  B.PoolAbove4G = true;
  host::Machine M(B);
  if (!M.platform().Above4GAvailable()) GTEST_SKIP() << "no memory above 4 GiB on this host";
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  host::Platform &P = M.platform();
  auto *Table = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
  auto *Support = static_cast<EFI_ACPI_SUPPORT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSupportProtocolGuid));
  std::vector<uint8_t> Image = host::DefaultBoard().Dsdt;
  for (int Install = 1; Install <= 3; Install++) {
    SCOPED_TRACE(Install);
    UINTN Key = 0;
    ASSERT_EQ(Table->InstallAcpiTable(Table, Image.data(), Image.size(), &Key), EFI_SUCCESS);
    EXPECT_LT(UINT64(Key), 0x100000000ull);
    int Fadts = 0;
    for (INTN Index = 0;; Index++) {
      VOID *Copy;
      EFI_ACPI_TABLE_VERSION Version;
      UINTN Handle;
      if (Support->GetAcpiTable(Support, Index, &Copy, &Version, &Handle) != EFI_SUCCESS) break;
      auto *Fadt = static_cast<EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Copy);
      if (Fadt->Header.Signature == EFI_ACPI_FADT_SIGNATURE) {
        Fadts++;
        EXPECT_EQ(UINT64(Fadt->Dsdt), UINT64(Key)) << "version " << Version;
        if (Version != EFI_ACPI_TABLE_VERSION_1_0B) {
          EXPECT_EQ(UINT64(Fadt->XDsdt), UINT64(Key));
        }
      }
      P.BootServices()->FreePool(Copy);
    }
    EXPECT_EQ(Fadts, 2);
  }
  EXPECT_TRUE(P.Violations().empty());
}

}  // namespace
