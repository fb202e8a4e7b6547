// A booted default machine with tables installed through EFI_ACPI_TABLE_PROTOCOL and opened
// through EFI_ACPI_SDT_PROTOCOL, as a consumer driver would.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Sdt/SdtHandles.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <AllocationSweep.h>
#include <AmlTestBytes.h>
#include <TableBytes.h>

class SdtFixture : public ::testing::Test {
 protected:
  SdtFixture() : M(host::DefaultBoard()), P(M.platform()) {}

  void SetUp() override {
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSdtProtocolGuid));
    Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
    ASSERT_NE(Sdt, nullptr);
    ASSERT_NE(Tables, nullptr);
  }

  // Installs a copy of Table (checksum set here) and returns the stored copy's key.
  UINTN Install(amltest::Bytes Table) {
    testsupport::FixChecksum(Table, 9, Table.size());
    UINTN Key = 0;
    EXPECT_EQ(Tables->InstallAcpiTable(Tables, Table.data(), Table.size(), &Key), EFI_SUCCESS);
    return Key;
  }

  UINTN InstallBody(const amltest::Bytes &Body) { return Install(amltest::Table("SSDT", Body)); }

  EFI_ACPI_HANDLE SdtOpen(UINTN Key) {
    EFI_ACPI_HANDLE Root = nullptr;
    EXPECT_EQ(Sdt->OpenSdt(Key, &Root), EFI_SUCCESS);
    return Root;
  }

  static SDT_HANDLE *As(EFI_ACPI_HANDLE Handle) { return static_cast<SDT_HANDLE *>(Handle); }

  // A handle record made by hand, as a caller could forge one.
  static SDT_HANDLE Forge(UINT32 Signature, UINT8 *Buffer, UINT64 Size, EFI_ACPI_DESCRIPTION_HEADER *Table = nullptr) {
    SDT_HANDLE Handle{};
    Handle.Signature = Signature;
    Handle.Buffer = Buffer;
    Handle.Size = Size;
    Handle.Table = Table;
    return Handle;
  }

  // Where the term behind Handle starts, counted from the table's first byte.
  static long OffsetIn(UINTN Key, EFI_ACPI_HANDLE Handle) {
    return static_cast<long>(reinterpret_cast<UINTN>(As(Handle)->Buffer) - Key);
  }

  // The children of Parent in order, as (offset in the table, size); each handle is closed.
  std::vector<std::pair<long, uint64_t>> Children(UINTN Key, EFI_ACPI_HANDLE Parent) {
    std::vector<std::pair<long, uint64_t>> Found;
    EFI_ACPI_HANDLE Child = nullptr;
    for (;;) {
      EFI_ACPI_HANDLE Previous = Child;
      EFI_STATUS Status = Sdt->GetChild(Parent, &Child);
      if (Previous != nullptr) Sdt->Close(Previous);
      EXPECT_EQ(Status, EFI_SUCCESS);
      if (Status != EFI_SUCCESS || Child == nullptr) return Found;
      Found.emplace_back(OffsetIn(Key, Child), As(Child)->Size);
    }
  }

  static amltest::Bytes ReadFile(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    EXPECT_TRUE(In.good()) << Path;
    return amltest::Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }

  host::Machine M;
  host::Platform &P;
  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  EFI_ACPI_TABLE_PROTOCOL *Tables = nullptr;
};
