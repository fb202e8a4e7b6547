// A booted default machine and the readers the table-core tests share: tables built in test
// memory and the store as it stands.
#pragma once

#include <Core/AcpiSupportProtocol.h>
#include <Core/FadtPointers.h>
#include <Core/AcpiTableProtocol.h>
#include <Core/Publication.h>
#include <Core/SdtTables.h>
#include <Core/TableStore.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Host/Platform.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Guids.h>

#include <OsView.h>
#include <StoreLength.h>
#include <TableBytes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace core_test {

using testsupport::ByteSum;
using testsupport::OsView;
using testsupport::ReadOsView;
using testsupport::SignatureOf;

inline UINT32 Sig(const char *S) { return ACPI_SIGNATURE_32(S[0], S[1], S[2], S[3]); }

// A table in test memory with a valid checksum; Fill marks its body so copies can be told apart.
inline std::vector<uint8_t> MakeTable(const char *Signature, UINT32 Length = 64, uint8_t Fill = 0x5A) {
  std::vector<uint8_t> Bytes(Length < 8 ? 8 : Length, Fill);
  auto *H = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Bytes.data());
  std::memset(Bytes.data(), 0, Bytes.size() < 36 ? Bytes.size() : 36);
  H->Signature = Sig(Signature);
  H->Length = Length;
  if (Bytes.size() >= 36) {
    H->Revision = 2;
    std::memcpy(H->OemId, "TESTER", 6);
    H->Checksum = static_cast<uint8_t>(0 - ByteSum(Bytes.data(), Length));
  }
  return Bytes;
}

struct StoredEntry {
  EFI_ACPI_DESCRIPTION_HEADER *Table;
  UINT32 Version;
  bool operator==(const StoredEntry &O) const { return Table == O.Table && Version == O.Version; }
};

// The store's items in order with TotalLength: compared whole to show that nothing changed.
struct StoreState {
  std::vector<StoredEntry> Items;
  UINT32 TotalLength;
  bool operator==(const StoreState &O) const { return Items == O.Items && TotalLength == O.TotalLength; }
};

class BootedMachine : public ::testing::Test {
 public:
  explicit BootedMachine(host::Board B = host::DefaultBoard()) : M(std::move(B)), P(M.platform()) {}
  void SetUp() override { ASSERT_EQ(M.Boot(), EFI_SUCCESS); }

  EFI_ACPI_SUPPORT_PROTOCOL *Support() {
    return static_cast<EFI_ACPI_SUPPORT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSupportProtocolGuid));
  }
  EFI_ACPI_TABLE_PROTOCOL *TableProtocol() {
    return static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
  }
  EFI_ACPI_SDT_PROTOCOL *Sdt() { return static_cast<EFI_ACPI_SDT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSdtProtocolGuid)); }

  ACPI_TABLE_STORE &Store() { return *DRIVER_SYMBOL(P, gTableStore); }
  ACPI_TABLE_ITEM *Item(UINTN I) { return static_cast<ACPI_TABLE_ITEM *>(Store().Tables.Items[I]); }
  StoreState State() {
    StoreState S{{}, Store().TotalLength};
    for (UINTN I = 0; I < Store().Tables.Count; I++) S.Items.push_back({Item(I)->Table, Item(I)->Version});
    return S;
  }
  UINT32 SumOfLengths() { return testsupport::CountedTableLength(Store()); }
  // What every change must leave: TotalLength exactly what the counted tables need, and the
  // 1.0 FADT, the 2.0-and-later FADT and a DSDT that publication needs.
  void ExpectStoreConsistent(const std::string &After) {
    EXPECT_EQ(Store().TotalLength, SumOfLengths()) << "TotalLength after " << After;
    bool Fadt10 = false, Fadt20 = false, Dsdt = false;
    for (UINTN I = 0; I < Store().Tables.Count; I++) {
      if (Item(I)->Version < EFI_ACPI_TABLE_VERSION_1_0B) continue;
      std::string Signature = SignatureOf(Item(I)->Table);
      (Item(I)->Version == EFI_ACPI_TABLE_VERSION_1_0B ? Fadt10 : Fadt20) |= Signature == "FACP";
      Dsdt |= Signature == "DSDT";
    }
    EXPECT_TRUE(Fadt10 && Fadt20 && Dsdt) << "publishable after " << After;
  }
  // The index of the first stored table with this signature and Version, or -1.
  int IndexOf(const char *Signature, UINT32 Version) {
    for (UINTN I = 0; I < Store().Tables.Count; I++)
      if (SignatureOf(Item(I)->Table) == Signature && Item(I)->Version == Version) return int(I);
    return -1;
  }
  UINTN KeyOf(const char *Signature, UINT32 Version) {
    int I = IndexOf(Signature, Version);
    return I < 0 ? 0 : reinterpret_cast<UINTN>(Item(UINTN(I))->Table);
  }

  // The changes other drivers make, each followed by the store's consistency check.
  EFI_STATUS Set(std::vector<uint8_t> &Table, UINT32 Version, UINTN *Key, BOOLEAN Checksum = TRUE) {
    EFI_STATUS Status = Support()->SetAcpiTable(Support(), Table.data(), Checksum, Version, Key);
    ExpectStoreConsistent("SetAcpiTable");
    return Status;
  }
  EFI_STATUS Remove(UINTN Key, UINT32 Version) {
    EFI_STATUS Status = Support()->SetAcpiTable(Support(), nullptr, FALSE, Version, &Key);
    ExpectStoreConsistent("a removal");
    return Status;
  }
  EFI_STATUS Install(std::vector<uint8_t> &Table, UINTN *Key) {
    EFI_STATUS Status = TableProtocol()->InstallAcpiTable(TableProtocol(), Table.data(), Table.size(), Key);
    ExpectStoreConsistent("InstallAcpiTable");
    return Status;
  }
  EFI_STATUS Publish(BOOLEAN Rsdt, BOOLEAN Xsdt) { return DRIVER_SYMBOL(P, PublishAcpiTables)(Rsdt, Xsdt); }
  // Adds an SSDT without key for Version; Fill tells its copies apart. Returns its key.
  UINTN AddSsdt(UINT32 Version = 0x10, uint8_t Fill = 0x5A) {
    std::vector<uint8_t> T = MakeTable("SSDT", 64, Fill);
    UINTN Key = 0;
    EXPECT_EQ(Set(T, Version, &Key), EFI_SUCCESS);
    return Key;
  }

  host::Machine M;
  host::Platform &P;
};

inline const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *AsFadt(const EFI_ACPI_DESCRIPTION_HEADER *T) {
  return reinterpret_cast<const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(T);
}

}  // namespace core_test
