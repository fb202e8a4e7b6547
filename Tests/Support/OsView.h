// The published tables followed from the RSDP the way an operating system follows them, with
// pointers to them in live memory for tests that look at the bytes in place.
#pragma once

#include <Host/Platform.h>
#include <Uefi/Acpi/AcpiHeader.h>
#include <Uefi/Guids.h>

#include <TableBytes.h>

#include <OsView/Checks.h>
#include <OsView/PlatformMemory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// What an operating system finds from the configuration table, read by the shared reader and
// held to its rules (errors) for the RSDP, the root tables and every checksum; the copies are
// checked for what this firmware promises besides: 8-byte aligned, below 4 GiB.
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

// The tables are read from live memory, so the reader's addresses are the tables themselves.
inline std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> LiveEntries(const osview::AcpiTables &Tables,
                                                                    const std::vector<uint64_t> &Entries) {
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> Out;
  for (uint64_t Address : Entries) {
    if (Tables.At(Address) == nullptr) continue;
    EXPECT_EQ(Address % 8, 0u) << "table copy alignment";
    EXPECT_LT(Address + Tables.At(Address)->Bytes.size(), 0x100000000ull);
    Out.push_back(reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(Address)));
  }
  return Out;
}

inline OsView ReadOsView(host::Platform &P, const void *RsdpAddress) {
  OsView V;
  if (RsdpAddress == nullptr) {
    ADD_FAILURE() << "no RSDP";
    return V;
  }
  osview::PlatformMemory Memory(P);
  osview::AcpiTables Tables = osview::ReadAcpiTables(Memory, reinterpret_cast<uintptr_t>(RsdpAddress));
  osview::Findings All = Tables.Problems, Roots = osview::CheckRootTables(Tables);
  All.insert(All.end(), Roots.begin(), Roots.end());
  // Warnings but the FADT's place are left out: a test store may hold 1.0-only tables or twins
  // on purpose.
  for (const osview::Finding &F : All)
    if (F.Severity == osview::Level::Error || F.Label.ends_with("FadtNotFirst")) ADD_FAILURE() << osview::FormatFinding(F);
  if (!Tables.Rsdp) return V;
  V.Rsdp = static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(RsdpAddress);
  EXPECT_EQ(V.Rsdp->Length, 36u);
  EXPECT_LT(reinterpret_cast<uintptr_t>(V.Rsdp), 0x100000000ull);
  if (Tables.HasRsdt && Tables.At(V.Rsdp->RsdtAddress) != nullptr) {
    V.Rsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(V.Rsdp->RsdtAddress));
    V.RsdtEntries = LiveEntries(Tables, Tables.RsdtEntries);
  }
  if (Tables.HasXsdt && Tables.At(V.Rsdp->XsdtAddress) != nullptr) {
    V.Xsdt = reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(uintptr_t(V.Rsdp->XsdtAddress));
    V.XsdtEntries = LiveEntries(Tables, Tables.XsdtEntries);
  }
  return V;
}

inline OsView ReadOsView(host::Platform &P) { return ReadOsView(P, P.FindConfigurationTable(gEfiAcpi20TableGuid)); }

// The first table with Signature in the XSDT, or nullptr.
inline const EFI_ACPI_DESCRIPTION_HEADER *FindXsdtEntry(const OsView &V, const char *Signature) {
  for (const EFI_ACPI_DESCRIPTION_HEADER *T : V.XsdtEntries)
    if (SignatureOf(T) == Signature) return T;
  return nullptr;
}

}  // namespace testsupport
