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

#include "../Aml/AmlTestBytes.h"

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
    uint8_t Sum = 0;
    Table[9] = 0;
    for (uint8_t Byte : Table) Sum += Byte;
    Table[9] = static_cast<uint8_t>(0 - Sum);
    UINTN Key = 0;
    EXPECT_EQ(Tables->InstallAcpiTable(Tables, Table.data(), Table.size(), &Key), EFI_SUCCESS);
    return Key;
  }

  UINTN InstallBody(const amltest::Bytes &Body) { return Install(amltest::Table("SSDT", Body)); }

  EFI_ACPI_HANDLE Open(UINTN Key) {
    EFI_ACPI_HANDLE Root = nullptr;
    EXPECT_EQ(Sdt->OpenSdt(Key, &Root), EFI_SUCCESS);
    return Root;
  }

  static SDT_HANDLE *As(EFI_ACPI_HANDLE Handle) { return static_cast<SDT_HANDLE *>(Handle); }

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

// Runs Call with the Nth allocation failing for N = 1, 2, ... until it succeeds; every failure
// must be EFI_OUT_OF_RESOURCES and leave no block behind.
template <typename CALL>
inline void SweepAllocations(host::Platform &P, CALL Call) {
  for (size_t Nth = 1; Nth < 1000; Nth++) {
    size_t Before = P.LiveBlocks().size();
    P.FailAllocation(Nth);
    EFI_STATUS Status = Call();
    P.FailAllocation(0);
    if (Status == EFI_SUCCESS) return;
    ASSERT_EQ(Status, EFI_OUT_OF_RESOURCES) << "allocation " << Nth;
    ASSERT_EQ(P.LiveBlocks().size(), Before) << "allocation " << Nth;
  }
  ADD_FAILURE() << "never succeeded";
}
