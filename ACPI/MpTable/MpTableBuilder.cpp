// The MP configuration table and its floating pointer: assembly in a work buffer, header and
// checksums, the copies into the F-segment and the configuration-table entry.
#include <MpTable/MpTableBuilder.h>

#include <Library/Apic.h>
#include <Library/DriverServices.h>
#include <MpTable/MpBuses.h>
#include <MpTable/MpInterrupts.h>
#include <MpTable/MpIoApics.h>
#include <MpTable/MpProcessors.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/LegacyBios.h>

namespace {

CONST UINT8 mMpOemId[8] = {'Z', ' ', 'O', ' ', 'V', 0, 0, 0};
CONST UINT8 mMpProductId[12] = {'Q', 'U', 'O', 'K', 'K', 'A', 0, 0, 0, 0, 0, 0};
CONST UINT16 mMpLocalInterruptCount = 2;

// Legacy blocks already obtained: the protocol cannot give one back, so a retry after a failed
// copy reuses the block instead of taking another.
VOID *mMpLegacyTable;
VOID *mMpLegacyPointer;

// Room for the base part, from what was found: the processor entries as they came, and the most
// that the bus, I/O APIC and interrupt lists can produce.
UINTN MpBaseCapacity(UINT32 ProcessorBytes) {
  return sizeof(MP_CONFIGURATION_TABLE_HEADER) + ProcessorBytes + MP_MAX_BUS_RECORDS * sizeof(MP_BUS_ENTRY) +
         MP_MAX_IO_APICS * sizeof(MP_IO_APIC_ENTRY) + MaxMpInterruptEntries() * sizeof(MP_IO_INTERRUPT_ENTRY) +
         mMpLocalInterruptCount * sizeof(MP_LOCAL_INTERRUPT_ENTRY);
}

EFI_STATUS AllocateMpWorkBuffer(UINT32 ProcessorBytes) {
  UINTN BaseCapacity = MpBaseCapacity(ProcessorBytes);
  VOID *Buffer;
  EFI_STATUS Status = AllocateZeroPool(EfiBootServicesData, BaseCapacity + MP_EXT_CAPACITY, &Buffer);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gMpTable = static_cast<UINT8 *>(Buffer);
  gMpBaseLength = sizeof(MP_CONFIGURATION_TABLE_HEADER);
  gMpEntryCount = 0;
  gMpExtLength = 0;
  gMpCursor = gMpTable + sizeof(MP_CONFIGURATION_TABLE_HEADER);
  gMpExtTable = gMpExtCursor = gMpTable + BaseCapacity;
  return EFI_SUCCESS;
}

VOID AdvanceMpCursor(UINT16 Count, UINTN EntrySize) {
  gMpEntryCount = static_cast<UINT16>(gMpEntryCount + Count);
  gMpBaseLength += static_cast<UINT32>(Count * EntrySize);
  gMpCursor += Count * EntrySize;
}

VOID AddMpProcessorEntries(MP_PROCESSOR_ENTRY *Entries, UINT32 Count, UINT32 Bytes) {
  CopyMem(gMpCursor, Entries, Bytes);
  AdvanceMpCursor(static_cast<UINT16>(Count), sizeof(MP_PROCESSOR_ENTRY));
}

// ExtINT and NMI from every local APIC's LINTIN0 and LINTIN1.
VOID AddMpLocalInterruptEntries(VOID) {
  MP_LOCAL_INTERRUPT_ENTRY *Entry = reinterpret_cast<MP_LOCAL_INTERRUPT_ENTRY *>(gMpCursor);
  CONST UINT8 Types[mMpLocalInterruptCount] = {MP_INTERRUPT_TYPE_EXTINT, MP_INTERRUPT_TYPE_NMI};
  for (UINT8 Lint = 0; Lint < mMpLocalInterruptCount; Lint++) {
    Entry[Lint].EntryType = MP_ENTRY_LOCAL_INTERRUPT;
    Entry[Lint].InterruptType = Types[Lint];
    Entry[Lint].InterruptFlags = 0;
    Entry[Lint].SourceBusId = 0;
    Entry[Lint].SourceBusIrq = 0;
    Entry[Lint].DestLocalApicId = MP_ALL_LOCAL_APICS;
    Entry[Lint].DestLocalApicLintin = Lint;
  }
  AdvanceMpCursor(mMpLocalInterruptCount, sizeof(MP_LOCAL_INTERRUPT_ENTRY));
}

VOID DiscardMpWorkBuffer(VOID) {
  FreePool(gMpTable);
  gMpTable = nullptr;
}

BOOLEAN ListsBootProcessor(CONST MP_PROCESSOR_ENTRY *Entries, UINT32 Count) {
  for (UINT32 Index = 0; Index < Count; Index++) {
    if ((Entries[Index].CpuFlags & MP_CPU_FLAG_BSP) != 0) {
      return TRUE;
    }
  }
  return FALSE;
}

// The processor entries are fetched first so that the work buffer can be sized from them. A
// table without them, without the boot processor (its APIC ID may not fit the entry's 8 bits),
// or with buses it could not read, is no table an operating system can use: the attempt fails
// whole and the next signal starts again.
EFI_STATUS AssembleMpEntries(VOID) {
  MP_PROCESSOR_ENTRY *Entries = nullptr;
  UINT32 Count = 0;
  UINT32 Bytes = 0;
  EFI_STATUS Status = GetMpProcessorEntries(&Entries, &Count, &Bytes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!ListsBootProcessor(Entries, Count)) {
    FreePool(Entries);
    return EFI_NOT_FOUND;
  }
  Status = AllocateMpWorkBuffer(Bytes);
  if (!EFI_ERROR(Status)) {
    AddMpProcessorEntries(Entries, Count, Bytes);
  }
  FreePool(Entries);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ScanMpBuses();
  if (EFI_ERROR(Status)) {
    DiscardMpWorkBuffer();
    return Status;
  }
  AdvanceMpCursor(AddMpBusEntries(), sizeof(MP_BUS_ENTRY));
  AdvanceMpCursor(AddMpIoApicEntries(), sizeof(MP_IO_APIC_ENTRY));
  AdvanceMpCursor(AddMpInterruptEntries(), sizeof(MP_IO_INTERRUPT_ENTRY));
  AddMpLocalInterruptEntries();
  // Close the gap: header, base entries, extended entries.
  CopyMem(gMpCursor, gMpExtTable, gMpExtLength);
  gMpExtTable = gMpCursor;
  gMpTableBuilt = TRUE;
  return EFI_SUCCESS;
}

VOID WriteMpHeader(VOID) {
  MP_CONFIGURATION_TABLE_HEADER *Header = reinterpret_cast<MP_CONFIGURATION_TABLE_HEADER *>(gMpTable);
  Header->Signature = MP_CONFIGURATION_TABLE_SIGNATURE;
  Header->BaseTableLength = static_cast<UINT16>(gMpBaseLength);
  Header->SpecRev = MP_SPEC_REVISION_1_4;
  Header->Checksum = 0;
  CopyMem(Header->OemId, mMpOemId, sizeof(Header->OemId));
  CopyMem(Header->ProductId, mMpProductId, sizeof(Header->ProductId));
  Header->OemTablePointer = 0;
  Header->OemTableSize = 0;
  Header->EntryCount = gMpEntryCount;
  Header->LocalApicAddress = LOCAL_APIC_ADDRESS;
  Header->ExtendedTableLength = gMpExtLength;
  Header->ExtendedTableChecksum = 0;
  Header->Reserved = 0;
  Header->ExtendedTableChecksum = static_cast<UINT8>(0 - CalculateSum8(gMpExtTable, gMpExtLength));
  Header->Checksum = static_cast<UINT8>(0 - CalculateSum8(gMpTable, gMpBaseLength));
}

EFI_STATUS LocateLegacyBios(EFI_LEGACY_BIOS_PROTOCOL **LegacyBios) {
  VOID *Interface;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiLegacyBiosProtocolGuid, nullptr, &Interface);
  *LegacyBios = static_cast<EFI_LEGACY_BIOS_PROTOCOL *>(Interface);
  return Status;
}

// Copies Size bytes into a 16-byte aligned block of the F-segment, obtained on the first call
// and kept in *Block.
EFI_STATUS CopyToLegacyRegion(UINTN Size, VOID *Source, VOID **Block) {
  EFI_LEGACY_BIOS_PROTOCOL *LegacyBios;
  EFI_STATUS Status = LocateLegacyBios(&LegacyBios);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (*Block == nullptr) {
    VOID *Address = nullptr;
    Status = LegacyBios->GetLegacyRegion(LegacyBios, Size, LEGACY_REGION_F0000, 16, &Address);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    *Block = Address;
  }
  return LegacyBios->CopyLegacyRegion(LegacyBios, Size, *Block, Source);
}

}  // namespace

extern "C" {

EFI_STATUS gMpBuildStatus = EFI_NO_RESPONSE;
EFI_STATUS gMpPointerStatus = EFI_NO_RESPONSE;
BOOLEAN gMpTableBuilt;
UINT8 *gMpTable;
UINT32 gMpBaseLength;
UINT16 gMpEntryCount;
UINT16 gMpExtLength;
UINT8 *gMpCursor;
UINT8 *gMpExtTable;
UINT8 *gMpExtCursor;
MP_FLOATING_POINTER gMpFloatingPointer;

VOID *ReserveMpExtEntry(UINTN Size) {
  if (Size > static_cast<UINTN>(gMpExtTable + MP_EXT_CAPACITY - gMpExtCursor)) {
    return nullptr;
  }
  VOID *Entry = gMpExtCursor;
  gMpExtCursor += Size;
  gMpExtLength = static_cast<UINT16>(gMpExtLength + Size);
  return Entry;
}

VOID EFIAPI MpTableReadyToBootHandler(EFI_EVENT Event, VOID *) {
  if (EFI_ERROR(gMpBuildStatus)) {
    gMpBuildStatus = BuildMpTable();
    if (EFI_ERROR(gMpBuildStatus)) {
      return;
    }
  }
  if (EFI_ERROR(gMpPointerStatus)) {
    gMpPointerStatus = PlaceMpFloatingPointer();
  }
  if (EFI_ERROR(gBS->InstallConfigurationTable(&gEfiMpsTableGuid, gMpTable))) {
    return;
  }
  // A legacy operating system finds the table only through its floating pointer: until that is
  // placed, the event stays for the next signal to try again.
  if (EFI_ERROR(gMpPointerStatus)) {
    return;
  }
  gBS->CloseEvent(Event);
}

EFI_STATUS BuildMpTable(VOID) {
  if (!gMpTableBuilt) {
    EFI_STATUS Status = AssembleMpEntries();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return FinishMpTable();
}

EFI_STATUS FinishMpTable(VOID) {
  WriteMpHeader();
  EFI_STATUS Status = CopyToLegacyRegion(gMpBaseLength + gMpExtLength, gMpTable, &mMpLegacyTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FreePool(gMpTable);
  gMpTable = static_cast<UINT8 *>(mMpLegacyTable);
  return EFI_SUCCESS;
}

EFI_STATUS PlaceMpFloatingPointer(VOID) {
  gMpFloatingPointer.Signature = MP_FLOATING_POINTER_SIGNATURE;
  gMpFloatingPointer.PhysicalAddress = static_cast<UINT32>(reinterpret_cast<UINTN>(gMpTable));
  gMpFloatingPointer.Length = sizeof(MP_FLOATING_POINTER) / 16;
  gMpFloatingPointer.SpecRev = MP_SPEC_REVISION_1_4;
  gMpFloatingPointer.Checksum = 0;
  gMpFloatingPointer.FeatureByte1 = 0;
  gMpFloatingPointer.FeatureByte2 = 0;
  SetMem(gMpFloatingPointer.FeatureByte3, sizeof(gMpFloatingPointer.FeatureByte3), 0);
  gMpFloatingPointer.Checksum = static_cast<UINT8>(0 - CalculateSum8(&gMpFloatingPointer, sizeof(gMpFloatingPointer)));
  return CopyToLegacyRegion(sizeof(gMpFloatingPointer), &gMpFloatingPointer, &mMpLegacyPointer);
}
}
