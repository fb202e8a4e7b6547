// The published tables followed from the RSDP the way an operating system follows them.
#pragma once

#include <Host/Platform.h>
#include <Uefi/Acpi/AcpiHeader.h>
#include <Uefi/Guids.h>

#include <TableBytes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// What an operating system finds from the configuration table, checked on the way: RSDP
// checksums and length, every root-table entry non-null and pointing at a table whose checksum
// holds, the FADT first.
struct OsView {
  const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp = nullptr;
  const EFI_ACPI_DESCRIPTION_HEADER *Rsdt = nullptr;
  const EFI_ACPI_DESCRIPTION_HEADER *Xsdt = nullptr;
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> RsdtEntries;
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> XsdtEntries;

  static std::vector<std::string> Signatures(const std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> &Tables) {
    std::vector<std::string> Names;
    for (auto *T : Tables) Names.push_back(SignatureOf(T));
    return Names;
  }
};

inline void CheckTable(const EFI_ACPI_DESCRIPTION_HEADER *T) {
  ASSERT_NE(T, nullptr);
  EXPECT_GE(T->Length, 36u);
  EXPECT_EQ(ByteSum(T, T->Length), 0) << SignatureOf(T) << " checksum";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(T) % 8, 0u) << SignatureOf(T) << " copy alignment";
  EXPECT_LT(reinterpret_cast<uintptr_t>(T) + T->Length, 0x100000000ull);
}

template <typename Entry>
std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> RootEntries(const EFI_ACPI_DESCRIPTION_HEADER *Root) {
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> Tables;
  size_t Count = (Root->Length - 36) / sizeof(Entry);
  EXPECT_EQ((Root->Length - 36) % sizeof(Entry), 0u);
  for (size_t I = 0; I < Count; I++) {
    Entry Address;
    std::memcpy(&Address, reinterpret_cast<const uint8_t *>(Root) + 36 + I * sizeof(Entry), sizeof(Entry));
    EXPECT_NE(Address, 0u) << SignatureOf(Root) << " entry " << I;
    auto *T = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Address));
    if (Address == 0) continue;
    CheckTable(T);
    Tables.push_back(T);
  }
  if (!Tables.empty()) {
    EXPECT_EQ(SignatureOf(Tables[0]), "FACP") << SignatureOf(Root) << " starts with the FADT";
  }
  return Tables;
}

inline OsView ReadOsView(const void *RsdpAddress) {
  OsView V;
  V.Rsdp = static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(RsdpAddress);
  if (V.Rsdp == nullptr) {
    ADD_FAILURE() << "no RSDP";
    return V;
  }
  EXPECT_EQ(V.Rsdp->Signature, EFI_ACPI_RSDP_SIGNATURE);
  EXPECT_EQ(ByteSum(V.Rsdp, 20), 0) << "RSDP checksum";
  EXPECT_EQ(V.Rsdp->Length, 36u);
  EXPECT_EQ(ByteSum(V.Rsdp, 36), 0) << "RSDP extended checksum";
  EXPECT_TRUE(V.Rsdp->Revision == 0 || V.Rsdp->Revision == 2);
  EXPECT_TRUE(V.Rsdp->RsdtAddress != 0 || V.Rsdp->XsdtAddress != 0);
  EXPECT_LT(reinterpret_cast<uintptr_t>(V.Rsdp), 0x100000000ull);
  if (V.Rsdp->RsdtAddress != 0) {
    V.Rsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(V.Rsdp->RsdtAddress));
    CheckTable(V.Rsdt);
    V.RsdtEntries = RootEntries<UINT32>(V.Rsdt);
  }
  if (V.Rsdp->XsdtAddress != 0) {
    V.Xsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(V.Rsdp->XsdtAddress));
    CheckTable(V.Xsdt);
    V.XsdtEntries = RootEntries<UINT64>(V.Xsdt);
  }
  return V;
}

inline OsView ReadOsView(host::Platform &P) { return ReadOsView(P.FindConfigurationTable(gEfiAcpi20TableGuid)); }

// The first table with Signature in the XSDT, or nullptr.
inline const EFI_ACPI_DESCRIPTION_HEADER *FindXsdtEntry(const OsView &V, const char *Signature) {
  for (const EFI_ACPI_DESCRIPTION_HEADER *T : V.XsdtEntries)
    if (SignatureOf(T) == Signature) return T;
  return nullptr;
}

}  // namespace testsupport
