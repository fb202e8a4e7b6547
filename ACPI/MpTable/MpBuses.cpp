// The buses of the MP table: root bridges and their address spaces, PCI-to-PCI and legacy
// bridges, the numbers given to legacy buses, and the Bus entries.
#include <MpTable/MpBuses.h>

#include <Library/DriverServices.h>
#include <MpTable/MpTableBuilder.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/PciIo.h>
#include <Uefi/Protocol/PciRootBridgeIo.h>

namespace {

constexpr UINT8 PCI_CLASS_BRIDGE = 0x06;
constexpr UINT8 PCI_SUBCLASS_P2P = 0x04;
constexpr UINT8 PCI_SUBCLASS_NUBUS = 0x06;
constexpr UINT32 PCI_CLASS_CODE_OFFSET = 0x08;
constexpr UINT32 PCI_BRIDGE_BUS_NUMBER_OFFSET = 0x18;
constexpr UINT64 MP_ISA_IO_LENGTH = 0x1000;
constexpr UINT64 MP_VGA_MEMORY_BASE = 0xA0000;
constexpr UINT64 MP_VGA_MEMORY_LENGTH = 0x20000;
constexpr UINT64 MP_ISA_DECODE = (EFI_PCI_ATTRIBUTE_ISA_MOTHERBOARD_IO | EFI_PCI_ATTRIBUTE_ISA_IO);
constexpr UINT64 MP_VGA_DECODE = (EFI_PCI_ATTRIBUTE_VGA_PALETTE_IO | EFI_PCI_ATTRIBUTE_VGA_MEMORY | EFI_PCI_ATTRIBUTE_VGA_IO);
// Type-specific flags of a memory range: bits 1 and 2 describe caching; either set is prefetchable.
constexpr UINT8 MP_MEMORY_PREFETCH_FLAGS = 0x06;

// Bridge subclasses 0 to 6 of class code 6; 0 (host bridge) stands for root bridges.
CONST UINT8 BridgeSubclassBusType[] = {MP_BUS_TYPE_PCI, MP_BUS_TYPE_ISA,    MP_BUS_TYPE_EISA, MP_BUS_TYPE_MCA,
                                       MP_BUS_TYPE_PCI, MP_BUS_TYPE_PCMCIA, MP_BUS_TYPE_NUBUS};

typedef struct {
  UINT8 Revision;
  UINT8 ProgrammingInterface;
  UINT8 Subclass;
  UINT8 BaseClass;
} PCI_CLASS_REGISTER;

typedef struct {
  UINT8 Primary;
  UINT8 Secondary;
  UINT8 Subordinate;
  UINT8 SecondaryLatency;
} PCI_BRIDGE_BUS_NUMBERS;

BOOLEAN AppendMpBusRecord(UINT8 BusId, UINT8 ParentBus, UINT8 TypeIndex, UINT8 BusInfo) {
  if (gMpBusCount == MP_MAX_BUS_RECORDS) {
    return FALSE;
  }
  gMpBusList[gMpBusCount++] = {BusId, ParentBus, TypeIndex, BusInfo};
  return TRUE;
}

VOID NoteMpBusNumber(UINT8 BusId) {
  if (BusId > gMpMaxBus) {
    gMpMaxBus = BusId;
  }
}

VOID AddMpAddressMapping(UINT8 BusId, UINT8 AddressType, UINT64 Base, UINT64 Length) {
  MP_ADDRESS_SPACE_MAPPING_ENTRY *Entry =
      static_cast<MP_ADDRESS_SPACE_MAPPING_ENTRY *>(ReserveMpExtEntry(sizeof(MP_ADDRESS_SPACE_MAPPING_ENTRY)));
  if (Entry == nullptr) {
    return;
  }
  Entry->EntryType = MP_EXT_ADDRESS_SPACE_MAPPING;
  Entry->EntryLength = sizeof(MP_ADDRESS_SPACE_MAPPING_ENTRY);
  Entry->BusId = BusId;
  Entry->AddressType = AddressType;
  Entry->AddressBase = Base;
  Entry->AddressLength = Length;
}

BOOLEAN FindRootBusNumber(CONST EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Descriptor, UINT8 *BusId) {
  for (; Descriptor->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR; Descriptor++) {
    if (Descriptor->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS) {
      *BusId = static_cast<UINT8>(Descriptor->AddrRangeMin);
      return TRUE;
    }
  }
  return FALSE;
}

UINT8 MpAddressType(CONST EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Descriptor) {
  if (Descriptor->ResType == ACPI_ADDRESS_SPACE_TYPE_IO) {
    return MP_ADDRESS_TYPE_IO;
  }
  return (Descriptor->SpecificFlag & MP_MEMORY_PREFETCH_FLAGS) != 0 ? MP_ADDRESS_TYPE_PREFETCH
                                                                    : MP_ADDRESS_TYPE_MEMORY;
}

VOID AddMpRootBridgeRanges(UINT8 BusId, UINT64 Supports, CONST EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Descriptor) {
  BOOLEAN VgaPending = (Supports & MP_VGA_DECODE) != 0;
  for (; Descriptor->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR; Descriptor++) {
    if (Descriptor->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS || Descriptor->AddrLen == 0) {
      continue;
    }
    UINT8 AddressType = MpAddressType(Descriptor);
    if (AddressType == MP_ADDRESS_TYPE_MEMORY && VgaPending) {
      AddMpAddressMapping(BusId, MP_ADDRESS_TYPE_MEMORY, MP_VGA_MEMORY_BASE, MP_VGA_MEMORY_LENGTH);
      VgaPending = FALSE;
    }
    AddMpAddressMapping(BusId, AddressType, Descriptor->AddrRangeMin, Descriptor->AddrLen);
  }
}

// A root bridge that reports no bus-number range has no bus to name in the table, so it gets
// neither a Bus entry nor address mappings; the same holds once the bus list is full.
VOID ScanMpRootBridge(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge) {
  VOID *Resources;
  if (EFI_ERROR(RootBridge->Configuration(RootBridge, &Resources))) {
    return;
  }
  CONST EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Descriptors = static_cast<CONST EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(Resources);
  UINT8 BusId;
  if (!FindRootBusNumber(Descriptors, &BusId)) {
    return;
  }
  UINT64 Supports = 0;
  if (EFI_ERROR(RootBridge->GetAttributes(RootBridge, &Supports, nullptr))) {
    Supports = 0;
  }
  if (!AppendMpBusRecord(BusId, MP_ROOT_BUS_PARENT, MP_BUS_TYPE_PCI, static_cast<UINT8>(Supports))) {
    return;
  }
  NoteMpBusNumber(BusId);
  if ((Supports & MP_ISA_DECODE) != 0) {
    AddMpAddressMapping(BusId, MP_ADDRESS_TYPE_IO, 0, MP_ISA_IO_LENGTH);
  }
  AddMpRootBridgeRanges(BusId, Supports, Descriptors);
}

// Calls Visit with every instance of Protocol; none installed is no failure. A list or an instance
// that cannot be had fails the walk: a bus list read in part would leave interrupts naming buses
// the table lacks.
template <typename INTERFACE>
EFI_STATUS VisitEachInstance(EFI_GUID *Protocol, VOID (*Visit)(INTERFACE *)) {
  UINTN Count;
  EFI_HANDLE *Handles;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles);
  if (Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count && !EFI_ERROR(Status); Index++) {
    VOID *Interface;
    Status = gBS->HandleProtocol(Handles[Index], Protocol, &Interface);
    if (!EFI_ERROR(Status)) {
      Visit(static_cast<INTERFACE *>(Interface));
    }
  }
  FreePool(Handles);
  return Status;
}

// A bridge whose configuration cannot be read is passed over, the bus-number register included:
// a bus made of unread bytes would only mislead.
VOID ScanMpBridge(EFI_PCI_IO_PROTOCOL *PciIo) {
  PCI_CLASS_REGISTER Class;
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, PCI_CLASS_CODE_OFFSET, 1, &Class))) {
    return;
  }
  if (Class.BaseClass != PCI_CLASS_BRIDGE || Class.Subclass == 0 || Class.Subclass > PCI_SUBCLASS_NUBUS) {
    return;
  }
  UINT8 TypeIndex = BridgeSubclassBusType[Class.Subclass];
  if (Class.Subclass == PCI_SUBCLASS_P2P) {
    PCI_BRIDGE_BUS_NUMBERS Buses;
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, PCI_BRIDGE_BUS_NUMBER_OFFSET, 1, &Buses))) {
      return;
    }
    if (AppendMpBusRecord(Buses.Secondary, Buses.Primary, TypeIndex, Class.ProgrammingInterface)) {
      NoteMpBusNumber(Buses.Secondary);
    }
    return;
  }
  UINTN Segment, Bus, Device, Function;
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function))) {
    return;
  }
  AppendMpBusRecord(MP_BUS_NOT_ASSIGNED, static_cast<UINT8>(Bus), TypeIndex, 1);
}

// Legacy buses (every type but PCI) are numbered after the highest PCI bus. They are told apart
// by type rather than by the unassigned marker, since 0xFF is also a valid PCI bus number; a
// legacy bus left without a number once 0xFF is taken is dropped from the list.
VOID NumberMpLegacyBuses(VOID) {
  UINT8 Kept = 0;
  BOOLEAN NumbersLeft = gMpMaxBus < 0xFF;
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    MP_BUS_RECORD Record = gMpBusList[Index];
    if (Record.TypeIndex != MP_BUS_TYPE_PCI) {
      if (!NumbersLeft) {
        continue;
      }
      Record.BusId = ++gMpMaxBus;
      NumbersLeft = gMpMaxBus < 0xFF;
      if (Record.TypeIndex == MP_BUS_TYPE_ISA) {
        gMpIsaBusId = Record.BusId;
      }
    }
    gMpBusList[Kept++] = Record;
  }
  gMpBusCount = Kept;
}

BOOLEAN MpBusNumberUsed(UINT8 BusId) {
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    if (gMpBusList[Index].BusId == BusId) {
      return TRUE;
    }
  }
  return FALSE;
}

// After the highest bus when there is a number left there, else the lowest number no bus has.
BOOLEAN FindFreeMpBusNumber(UINT8 *BusId) {
  if (gMpMaxBus < 0xFF && !MpBusNumberUsed(static_cast<UINT8>(gMpMaxBus + 1))) {
    *BusId = static_cast<UINT8>(gMpMaxBus + 1);
    return TRUE;
  }
  for (UINTN Candidate = 0; Candidate <= 0xFF; Candidate++) {
    if (!MpBusNumberUsed(static_cast<UINT8>(Candidate))) {
      *BusId = static_cast<UINT8>(Candidate);
      return TRUE;
    }
  }
  return FALSE;
}

// An operating system takes the ISA interrupts from the bus whose Bus entry says "ISA   ".
// Without an ISA bridge, or with its bus dropped for want of a number, they would land on a
// PCI bus and collide with its interrupts, so an ISA bus is listed then, below the first root
// bus (where the legacy decoding is). Only a full bus list or bus-number space leaves none.
VOID ListMpIsaBus(VOID) {
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    if (gMpBusList[Index].TypeIndex == MP_BUS_TYPE_ISA) {
      gMpIsaBusListed = TRUE;
      return;
    }
  }
  UINT8 Parent = MP_ROOT_BUS_PARENT;
  for (UINT8 Index = 0; Index < gMpBusCount && Parent == MP_ROOT_BUS_PARENT; Index++) {
    if (gMpBusList[Index].ParentBus == MP_ROOT_BUS_PARENT) {
      Parent = gMpBusList[Index].BusId;
    }
  }
  UINT8 BusId;
  if (!FindFreeMpBusNumber(&BusId) || !AppendMpBusRecord(BusId, Parent, MP_BUS_TYPE_ISA, 1)) {
    return;
  }
  NoteMpBusNumber(BusId);
  gMpIsaBusId = BusId;
  gMpIsaBusListed = TRUE;
}

VOID AddMpBusHierarchyEntry(CONST MP_BUS_RECORD *Record) {
  MP_BUS_HIERARCHY_ENTRY *Entry = static_cast<MP_BUS_HIERARCHY_ENTRY *>(ReserveMpExtEntry(sizeof(MP_BUS_HIERARCHY_ENTRY)));
  if (Entry == nullptr) {
    return;
  }
  Entry->EntryType = MP_EXT_BUS_HIERARCHY;
  Entry->EntryLength = sizeof(MP_BUS_HIERARCHY_ENTRY);
  Entry->BusId = Record->BusId;
  Entry->BusInfo = Record->BusInfo;
  Entry->ParentBus = Record->ParentBus;
  SetMem(Entry->Reserved, sizeof(Entry->Reserved), 0);
}

VOID AddMpCompatibilityModifier(UINT8 BusId, BOOLEAN Decoded, UINT32 RangeList) {
  MP_COMPATIBILITY_MODIFIER_ENTRY *Entry =
      static_cast<MP_COMPATIBILITY_MODIFIER_ENTRY *>(ReserveMpExtEntry(sizeof(MP_COMPATIBILITY_MODIFIER_ENTRY)));
  if (Entry == nullptr) {
    return;
  }
  Entry->EntryType = MP_EXT_COMPATIBILITY_MODIFIER;
  Entry->EntryLength = sizeof(MP_COMPATIBILITY_MODIFIER_ENTRY);
  Entry->BusId = BusId;
  Entry->AddressModifier = Decoded ? 0 : 1;
  Entry->PredefinedRangeList = RangeList;
}

VOID AddMpBusRelationEntries(VOID) {
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    if (gMpBusList[Index].ParentBus != MP_ROOT_BUS_PARENT && gMpBusList[Index].TypeIndex != MP_BUS_TYPE_PCI) {
      AddMpBusHierarchyEntry(&gMpBusList[Index]);
    }
  }
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    CONST MP_BUS_RECORD *Record = &gMpBusList[Index];
    if (Record->ParentBus == MP_ROOT_BUS_PARENT && Record->TypeIndex == MP_BUS_TYPE_PCI) {
      AddMpCompatibilityModifier(Record->BusId, (Record->BusInfo & 0x03) != 0, MP_RANGE_LIST_ISA_IO);
      AddMpCompatibilityModifier(Record->BusId, (Record->BusInfo & 0x1C) != 0, MP_RANGE_LIST_VGA_IO);
    }
  }
}

}  // namespace

extern "C" {

CONST CHAR8 gMpBusTypeNames[MP_BUS_TYPE_COUNT][MP_BUS_TYPE_LENGTH + 1] = {
    "CBUS  ", "CBUSII", "EISA  ", "FUTURE", "INTERN", "ISA   ", "MBI   ", "MBII  ", "MCA   ",
    "MPI   ", "MPSA  ", "NUBUS ", "PCI   ", "PCMCIA", "TC    ", "VL    ", "VME   ", "XPRESS"};

MP_BUS_RECORD gMpBusList[MP_MAX_BUS_RECORDS];
UINT8 gMpBusCount;
UINT8 gMpMaxBus;
UINT8 gMpIsaBusId;

BOOLEAN gMpIsaBusListed;

// Every scan starts from nothing, so a retry after a failed one lists each bus once.
EFI_STATUS ScanMpBuses(VOID) {
  gMpBusCount = 0;
  gMpMaxBus = 0;
  gMpIsaBusId = 0;
  gMpIsaBusListed = FALSE;
  EFI_STATUS Status = VisitEachInstance(&gEfiPciRootBridgeIoProtocolGuid, ScanMpRootBridge);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = VisitEachInstance(&gEfiPciIoProtocolGuid, ScanMpBridge);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  NumberMpLegacyBuses();
  ListMpIsaBus();
  AddMpBusRelationEntries();
  return EFI_SUCCESS;
}

BOOLEAN IsMpPciBusListed(UINT8 BusId) {
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    if (gMpBusList[Index].BusId == BusId && gMpBusList[Index].TypeIndex == MP_BUS_TYPE_PCI) {
      return TRUE;
    }
  }
  return FALSE;
}

UINT16 AddMpBusEntries(VOID) {
  MP_BUS_ENTRY *Entry = reinterpret_cast<MP_BUS_ENTRY *>(gMpCursor);
  for (UINT8 Index = 0; Index < gMpBusCount; Index++) {
    Entry[Index].EntryType = MP_ENTRY_BUS;
    Entry[Index].BusId = gMpBusList[Index].BusId;
    CopyMem(Entry[Index].BusTypeString, gMpBusTypeNames[gMpBusList[Index].TypeIndex], MP_BUS_TYPE_LENGTH);
  }
  return gMpBusCount;
}
}
