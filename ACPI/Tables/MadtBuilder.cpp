#include <Core/TableHeader.h>
#include <Core/TableStore.h>
#include <Cpu/ProcessorDiscovery.h>
#include <Library/Apic.h>
#include <Tables/MadtBuilder.h>
#include <Uefi/Acpi/Madt.h>

extern "C" {

#define IO_SAPIC_MIN_VERSION 0x21
#define ISA_BUS 0

// Flags: polarity in bits 0-1, trigger mode in bits 2-3 (0x0D: active high, level-triggered).
CONST ISA_IRQ_OVERRIDE gIsaIrqOverrideTable[ISA_IRQ_COUNT] = {
    {0, 0, 2},     {0xFF, 0, 1},  {0xFF, 0, 2},  {0xFF, 0, 3},  {0xFF, 0, 4},  {0xFF, 0, 5},
    {0xFF, 0, 6},  {0xFF, 0, 7},  {0xFF, 0, 8},  {9, 0x0D, 9},  {0xFF, 0, 10}, {0xFF, 0, 11},
    {0xFF, 0, 12}, {0xFF, 0, 13}, {0xFF, 0, 14}, {0xFF, 0, 15},
};

static UINT8 StructureLength(CONST VOID *Structure) {
  return static_cast<CONST EFI_ACPI_MADT_STRUCTURE_HEADER *>(Structure)->Length;
}

// The structures being gathered. The processor structures stay in the one block the processor
// entries came in (ProcessorEntries); the I/O APIC and override structures are cut from a
// zeroed area on the builder's stack with room for an I/O SAPIC in every slot of the window and
// every override (4,256 bytes), instead of a pool block each.
#define IO_APIC_SLOTS ((IO_APIC_WINDOW_END - IO_APIC_WINDOW_BASE) / IO_APIC_WINDOW_STRIDE)
#define OTHER_STRUCTURES_ROOM \
  (IO_APIC_SLOTS * sizeof(EFI_ACPI_IO_SAPIC_STRUCTURE) + \
   ISA_IRQ_COUNT * sizeof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE))

#define MADT_IO_APICS_EXPECTED 8

typedef struct {
  POINTER_LIST List;
  VOID *ProcessorEntries;
  UINT8 Others[OTHER_STRUCTURES_ROOM];
  UINTN OthersUsed;
} MADT_STRUCTURES;

static VOID FreeStructures(MADT_STRUCTURES *Structures) {
  if (Structures->List.Items != nullptr) {
    FreePool(Structures->List.Items);
  }
  if (Structures->ProcessorEntries != nullptr) {
    FreePool(Structures->ProcessorEntries);
  }
}

// The next Size bytes of the block of other structures; null if they would not fit.
static VOID *NewStructure(MADT_STRUCTURES *Structures, UINTN Size) {
  if (OTHER_STRUCTURES_ROOM - Structures->OthersUsed < Size) {
    return nullptr;
  }
  VOID *Structure = Structures->Others + Structures->OthersUsed;
  Structures->OthersUsed += Size;
  return Structure;
}

static EFI_STATUS InsertStructure(POINTER_LIST *List, UINTN Position, VOID *Structure) {
  if (EFI_ERROR(PointerListReserve(List))) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = List->Count; Index > Position; Index--) {
    List->Items[Index] = List->Items[Index - 1];
  }
  List->Items[Position] = Structure;
  List->Count++;
  return EFI_SUCCESS;
}

// The processor structures are listed where they lie, so a processor costs no pool block of its
// own. Without the MP services there are none to list; but a MADT that lost processors for want
// of pool would be published as if they did not exist, so that fails the build instead.
static EFI_STATUS AddProcessorStructures(MADT_STRUCTURES *Structures) {
  VOID *Entries;
  UINT32 Count;
  EFI_STATUS Status = GetMadtProcessorEntries(&Entries, &Count);
  if (EFI_ERROR(Status)) {
    return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_SUCCESS;
  }
  Structures->ProcessorEntries = Entries;
  // The list's first block holds every processor, the overrides and a few I/O APICs, so that it
  // is not grown step by step on the way; a board with more I/O APICs grows it as usual.
  Structures->List.Capacity = Count + ISA_IRQ_COUNT + MADT_IO_APICS_EXPECTED;
  UINT8 *Cursor = static_cast<UINT8 *>(Entries);
  for (UINT32 Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
    Status = InsertStructure(&Structures->List, Structures->List.Count, Cursor);
    Cursor += StructureLength(Cursor);
  }
  return Status;
}

// A new I/O APIC (or, from version 0x21 on, I/O SAPIC) structure for the I/O APIC at Address,
// with *GsiBase as its first global interrupt; *GsiBase moves past its inputs. null when no
// room.
static VOID *NewIoApicStructure(MADT_STRUCTURES *Structures, UINT32 Address, CONST IO_APIC_REGISTERS *Found,
                                UINT32 *GsiBase) {
  UINT8 Id = Found->Id;
  VOID *Structure;
  if (Found->Version >= IO_SAPIC_MIN_VERSION) {
    auto *Sapic =
        static_cast<EFI_ACPI_IO_SAPIC_STRUCTURE *>(NewStructure(Structures, sizeof(EFI_ACPI_IO_SAPIC_STRUCTURE)));
    if (Sapic == nullptr) {
      return nullptr;
    }
    Sapic->Type = EFI_ACPI_IO_SAPIC;
    Sapic->Length = sizeof(*Sapic);
    Sapic->IoApicId = Id;
    Sapic->GlobalSystemInterruptBase = *GsiBase;
    Sapic->IoSapicAddress = Address;
    Structure = Sapic;
  } else {
    auto *Apic =
        static_cast<EFI_ACPI_IO_APIC_STRUCTURE *>(NewStructure(Structures, sizeof(EFI_ACPI_IO_APIC_STRUCTURE)));
    if (Apic == nullptr) {
      return nullptr;
    }
    Apic->Type = EFI_ACPI_IO_APIC;
    Apic->Length = sizeof(*Apic);
    Apic->IoApicId = Id;
    Apic->IoApicAddress = Address;
    Apic->GlobalSystemInterruptBase = *GsiBase;
    Structure = Apic;
  }
  *GsiBase += Found->MaxRedirEntry + 1U;
  return Structure;
}

// I/O APIC and I/O SAPIC structures both carry the ID at byte 2.
static UINT8 IoApicIdOf(CONST VOID *Structure) {
  return static_cast<CONST EFI_ACPI_IO_APIC_STRUCTURE *>(Structure)->IoApicId;
}

// Probed in address order, so interrupt bases follow the addresses; listed by rising ID, an
// equal ID after the one already listed.
static EFI_STATUS AddIoApics(MADT_STRUCTURES *Structures, UINTN FirstIoApic) {
  POINTER_LIST *List = &Structures->List;
  UINT32 GsiBase = 0;
  for (UINT32 Address = IO_APIC_WINDOW_BASE; Address < IO_APIC_WINDOW_END; Address += IO_APIC_WINDOW_STRIDE) {
    IO_APIC_REGISTERS Found;
    if (!ProbeIoApic(Address, &Found)) {
      continue;
    }
    VOID *Structure = NewIoApicStructure(Structures, Address, &Found, &GsiBase);
    if (Structure == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Position = FirstIoApic;
    while (Position < List->Count && IoApicIdOf(List->Items[Position]) <= IoApicIdOf(Structure)) {
      Position++;
    }
    if (EFI_ERROR(InsertStructure(List, Position, Structure))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS AddDefaultIoApic(MADT_STRUCTURES *Structures) {
  auto *Apic = static_cast<EFI_ACPI_IO_APIC_STRUCTURE *>(NewStructure(Structures, sizeof(EFI_ACPI_IO_APIC_STRUCTURE)));
  if (Apic == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Apic->Type = EFI_ACPI_IO_APIC;
  Apic->Length = sizeof(*Apic);
  Apic->IoApicAddress = IO_APIC_WINDOW_BASE;
  return InsertStructure(&Structures->List, Structures->List.Count, Apic);
}

static EFI_STATUS AddInterruptOverrides(MADT_STRUCTURES *Structures) {
  for (UINTN Irq = 0; Irq < ISA_IRQ_COUNT; Irq++) {
    CONST ISA_IRQ_OVERRIDE *Row = &gIsaIrqOverrideTable[Irq];
    if (Row->SourceIrq == ISA_IRQ_NO_OVERRIDE) {
      continue;
    }
    auto *Override = static_cast<EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE *>(
        NewStructure(Structures, sizeof(EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE_STRUCTURE)));
    if (Override == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Override->Type = EFI_ACPI_INTERRUPT_SOURCE_OVERRIDE;
    Override->Length = sizeof(*Override);
    Override->Bus = ISA_BUS;
    Override->Source = Row->SourceIrq;
    Override->GlobalSystemInterrupt = Row->GlobalIrq;
    Override->Flags = Row->Flags;
    if (EFI_ERROR(InsertStructure(&Structures->List, Structures->List.Count, Override))) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

static EFI_STATUS CollectStructures(MADT_STRUCTURES *Structures) {
  EFI_STATUS Status = AddProcessorStructures(Structures);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN FirstIoApic = Structures->List.Count;
  Status = AddIoApics(Structures, FirstIoApic);
  if (!EFI_ERROR(Status) && Structures->List.Count == FirstIoApic) {
    Status = AddDefaultIoApic(Structures);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return AddInterruptOverrides(Structures);
}

// Copies the structures behind the MADT header; FreeStructures releases them afterwards.
static EFI_STATUS AssembleMadt(CONST POINTER_LIST *List, UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table) {
  UINT32 Length = sizeof(EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER);
  for (UINTN Index = 0; Index < List->Count; Index++) {
    Length += StructureLength(List->Items[Index]);
  }
  EFI_ACPI_MULTIPLE_APIC_DESCRIPTION_TABLE_HEADER *Madt;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, Length, reinterpret_cast<VOID **>(&Madt)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (SpecVersion == 1) {
    FillTableHeaderV1(EFI_ACPI_MADT_SIGNATURE, &Madt->Header);
  } else {
    FillTableHeader(EFI_ACPI_MADT_SIGNATURE, &Madt->Header, SpecVersion);
  }
  Madt->Header.Length = Length;
  Madt->LocalApicAddress = LOCAL_APIC_ADDRESS;
  Madt->Flags = EFI_ACPI_PCAT_COMPAT;
  UINT8 *Cursor = reinterpret_cast<UINT8 *>(Madt + 1);
  for (UINTN Index = 0; Index < List->Count; Index++) {
    UINT8 StructureBytes = StructureLength(List->Items[Index]);
    CopyMem(Cursor, List->Items[Index], StructureBytes);
    Cursor += StructureBytes;
  }
  RefreshTableChecksum(&Madt->Header);
  *Table = &Madt->Header;
  return EFI_SUCCESS;
}

EFI_STATUS BuildMadt(UINTN SpecVersion, EFI_ACPI_DESCRIPTION_HEADER **Table) {
  if (SpecVersion < 1 || SpecVersion > 4) {
    return EFI_INVALID_PARAMETER;
  }
  MADT_STRUCTURES Structures = {};
  EFI_STATUS Status = CollectStructures(&Structures);
  if (!EFI_ERROR(Status)) {
    Status = AssembleMadt(&Structures.List, SpecVersion, Table);
  }
  FreeStructures(&Structures);
  return Status;
}
}
