// Boards for the start-up table tests, and readers for what the driver stored.
#pragma once

#include <Core/TableStore.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Host/Platform.h>
#include <Uefi/Acpi/Madt.h>
#include <Uefi/Guids.h>

#include <TableBytes.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace startup_test {

using testsupport::ByteSum;
using testsupport::SignatureOf;

inline host::ProcessorDesc Cpu(uint32_t ApicId, bool Enabled = true, bool Bsp = false) {
  host::ProcessorDesc P;
  P.ApicId = ApicId;
  P.Enabled = Enabled;
  P.Bsp = Bsp;
  return P;
}

// MaxRedirEntry is the index of the last redirection entry, not a count: the default 23 describes
// 24 inputs, 0 to 23.
inline host::IoApicDesc IoApic(uint32_t Address, uint8_t Id, uint8_t MaxRedirEntry = 23, uint8_t Version = 0x20) {
  host::IoApicDesc D;
  D.Address = Address;
  D.Id = Id;
  D.MaxRedirEntry = MaxRedirEntry;
  D.Version = Version;
  return D;
}

// The default board with other processors and I/O APICs; the first processor is the BSP unless
// one is marked.
inline host::Board BoardWith(std::vector<host::ProcessorDesc> Cpus,
                             std::vector<host::IoApicDesc> IoApics = {IoApic(0xFEC00000, 8)}) {
  host::Board B = host::DefaultBoard();
  bool HasBsp = false;
  for (const auto &C : Cpus) HasBsp |= C.Bsp;
  // An empty list stays empty and gets no BSP, since there is no Cpus[0] to mark. The marking has
  // to come before the move below, which hands the list to the board.
  if (!HasBsp && !Cpus.empty()) Cpus[0].Bsp = true;
  B.Processors = std::move(Cpus);
  B.IoApics = std::move(IoApics);
  return B;
}

// No processor is marked here, so BoardWith(Cpus({4, 2})) makes APIC ID 4 the BSP: list order
// decides, not the lowest ID.
inline std::vector<host::ProcessorDesc> Cpus(std::initializer_list<uint32_t> ApicIds) {
  std::vector<host::ProcessorDesc> List;
  for (uint32_t Id : ApicIds) List.push_back(Cpu(Id));
  return List;
}

// Refers to the driver's own store rather than a copy, so changes made by later driver calls show
// through it.
inline ACPI_TABLE_STORE &Store(host::Platform &P) { return *DRIVER_SYMBOL(P, gTableStore); }

// The vector is a snapshot but its items still belong to the driver; take a new one after tables
// are installed or removed.
inline std::vector<ACPI_TABLE_ITEM *> StoredItems(host::Platform &P) {
  ACPI_TABLE_STORE &S = Store(P);
  std::vector<ACPI_TABLE_ITEM *> Items;
  for (UINTN I = 0; I < S.Tables.Count; I++) Items.push_back(static_cast<ACPI_TABLE_ITEM *>(S.Tables.Items[I]));
  return Items;
}

// Returns the first match in store order, or nullptr. One shared version bit is enough: mask 0x6
// accepts Version 0x4 (0x6 & 0x4 = 0x4) and skips 0x8. An item whose Version is 0 never matches,
// even with the default mask.
inline EFI_ACPI_DESCRIPTION_HEADER *StoredTable(host::Platform &P, const char *Signature, UINT32 VersionMask = ~0u) {
  for (ACPI_TABLE_ITEM *Item : StoredItems(P)) {
    if (SignatureOf(Item->Table) == Signature && (Item->Version & VersionMask) != 0) return Item->Table;
  }
  return nullptr;
}

// One MADT structure as a test reads it: its type, the ID it names (APIC ID, x2APIC ID, the
// processor UID of an NMI structure, the I/O APIC ID, the override's source IRQ), its flags
// (processor flags, the I/O APIC's interrupt base, the override's global interrupt).
struct MadtEntry {
  uint8_t Type;
  uint32_t Id;
  uint32_t Value;
  bool operator==(const MadtEntry &O) const { return Type == O.Type && Id == O.Id && Value == O.Value; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in MadtEntry's namespace.
// Type is cast to int because a uint8_t would print as a character.
inline void PrintTo(const MadtEntry &E, std::ostream *Os) {
  *Os << "{type " << int(E.Type) << ", id " << E.Id << ", " << E.Value << "}";
}

// Byte 0 selects the layout. Fields that MadtEntry has no room for are checked here with EXPECT,
// which records a failure and still lets the entry be returned.
inline MadtEntry DecodeEntry(const uint8_t *S) {
  switch (S[0]) {
    case EFI_ACPI_PROCESSOR_LOCAL_APIC: {
      auto *A = reinterpret_cast<const EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE *>(S);
      EXPECT_EQ(A->AcpiProcessorId, A->ApicId);
      return {S[0], A->ApicId, A->Flags};
    }
    case EFI_ACPI_PROCESSOR_LOCAL_X2APIC: {
      auto *A = reinterpret_cast<const EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE *>(S);
      EXPECT_EQ(UINT32(A->AcpiProcessorUid), UINT32(A->X2ApicId));
      return {S[0], A->X2ApicId, A->Flags};
    }
    case EFI_ACPI_LOCAL_APIC_NMI: {
      auto *N = reinterpret_cast<const EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE *>(S);
      // 5 is binary 0101: polarity bits 01 for active high, trigger bits 01 for edge.
      EXPECT_EQ(UINT16(N->Flags), 5);
      EXPECT_EQ(N->LocalApicLint, 1);
      // Value stays 0 because the flags were checked above; an NMI for processor 3 compares equal
      // to {NMI, 3, 0}.
      return {S[0], N->AcpiProcessorId, 0};
    }
    case EFI_ACPI_LOCAL_X2APIC_NMI: {
      auto *N = reinterpret_cast<const EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE *>(S);
      EXPECT_EQ(UINT16(N->Flags), 5);
      EXPECT_EQ(N->LocalX2ApicLint, 1);
      return {S[0], N->AcpiProcessorUid, 0};
    }
    case EFI_ACPI_IO_APIC: {
      auto *I = reinterpret_cast<const EFI_ACPI_IO_APIC_STRUCTURE *>(S);
      return {S[0], I->IoApicId, I->GlobalSystemInterruptBase};
    }
    case EFI_ACPI_IO_SAPIC: {
      auto *I = reinterpret_cast<const EFI_ACPI_IO_SAPIC_STRUCTURE *>(S);
      return {S[0], I->IoApicId, I->GlobalSystemInterruptBase};
    }
    case EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE: {
      auto *O = reinterpret_cast<const EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE *>(S);
      return {S[0], O->Source, O->GlobalSystemInterrupt};
    }
  }
  // The test fails, but the entry is still returned so that the walk can go on to the next
  // structure.
  ADD_FAILURE() << "unknown MADT structure type " << int(S[0]);
  return {S[0], 0, 0};
}

// Walks structures by their Length bytes; a Length that runs past the end fails the test.
inline std::vector<MadtEntry> DecodeEntries(const void *Data, size_t Bytes) {
  std::vector<MadtEntry> Entries;
  const uint8_t *S = static_cast<const uint8_t *>(Data);
  for (size_t Offset = 0; Offset < Bytes;) {
    uint8_t Length = S[Offset + 1];
    // A zero Length would keep Offset in place forever. With 18 bytes, a structure at 8 may have
    // length 10 but not 12, as 8 + 12 = 20 passes the end. Entries decoded before the bad one are
    // still returned.
    if (Length == 0 || Offset + Length > Bytes) {
      ADD_FAILURE() << "structure at " << Offset << " has length " << int(Length);
      break;
    }
    Entries.push_back(DecodeEntry(S + Offset));
    Offset += Length;
  }
  return Entries;
}

// Madt must not be null, so check what StoredTable returned first. Its Length must cover the fixed
// header, because the subtraction is unsigned and would wrap.
inline std::vector<MadtEntry> MadtStructures(const EFI_ACPI_DESCRIPTION_HEADER *Madt) {
  constexpr size_t HeaderBytes = sizeof(EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER);
  return DecodeEntries(reinterpret_cast<const uint8_t *>(Madt) + HeaderBytes, Madt->Length - HeaderBytes);
}

constexpr uint8_t LAPIC = EFI_ACPI_PROCESSOR_LOCAL_APIC;
constexpr uint8_t X2APIC = EFI_ACPI_PROCESSOR_LOCAL_X2APIC;
constexpr uint8_t NMI = EFI_ACPI_LOCAL_APIC_NMI;
constexpr uint8_t X2NMI = EFI_ACPI_LOCAL_X2APIC_NMI;
constexpr uint8_t IOAPIC = EFI_ACPI_IO_APIC;
constexpr uint8_t IOSAPIC = EFI_ACPI_IO_SAPIC;
constexpr uint8_t ISO = EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE;

// The two overrides every MADT ends with.
inline std::vector<MadtEntry> Overrides() { return {{ISO, 0, 2}, {ISO, 9, 9}}; }

}  // namespace startup_test
