#include <Cpu/ProcessorDiscovery.h>
#include <Hal/Hal.h>
#include <Library/Apic.h>
#include <Uefi/Acpi/Madt.h>
#include <Uefi/Guids.h>

extern "C" {

#define X2APIC_ID_MSR 0x802u
// An xAPIC ID of 0xFF is the broadcast ID: in x2APIC mode a processor with an ID of 255 or more
// must be described by a Local x2APIC structure or operating systems skip it.
#define XAPIC_BROADCAST_ID 0xFFu
// Worst case per processor: a Local x2APIC structure and its NMI structure.
#define PROCESSOR_ENTRY_MAX_BYTES \
  (sizeof(EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE) + sizeof(EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE))
// Far beyond any platform; keeps every size computed from the count (table slots, structure
// bytes, the MADT's 32-bit Length) free of overflow.
#define PROCESSOR_COUNT_LIMIT 0x100000u

INTEL_SETUP gIntelSetup;
EFI_MP_SERVICES_PROTOCOL *gMpServices;
UINT8 gX2ApicMode;
PROCESSOR_RECORD *gProcessorTable;
UINTN gProcessorSlotCount;

static BOOLEAN mMpServicesLocated;
static BOOLEAN mProcessorTableFilled;
static BOOLEAN mProcessorEntriesBuilt;
static UINT8 *mProcessorEntryCache;
static UINT32 mProcessorEntryBytes;
static UINT32 mProcessorEntryCount;

static CHAR16 mIntelSetupName[] = u"IntelSetup";

EFI_STATUS LocateMpServices(VOID) {
  if (mMpServicesLocated) {
    return EFI_SUCCESS;
  }
  UINTN Size = sizeof(gIntelSetup);
  EFI_STATUS Status = gRT->GetVariable(mIntelSetupName, &gSetupVariableGuid, nullptr, &Size, &gIntelSetup);
  if (Status == EFI_NOT_FOUND) {
    // A platform that never ran its setup still has processors: list them with the default
    // settings (xAPIC mode) rather than give the operating system none.
    ZeroMem(&gIntelSetup, sizeof(gIntelSetup));
  } else if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->LocateProtocol(&gEfiMpServiceProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gMpServices));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mMpServicesLocated = TRUE;
  return EFI_SUCCESS;
}

static VOID SetSlot(PROCESSOR_RECORD *Slot, UINT32 ApicId, UINT32 Enabled) {
  Slot->ProcessorUid = ApicId;
  Slot->ApicId = ApicId;
  Slot->Enabled = Enabled;
}

// Even APIC IDs fill the lower half from slot 0, odd ones the upper half, so that with siblings
// listed even/odd the sibling of slot k lands in slot Half + k. Each half has its own cursor:
// two odd IDs in a row take two slots, and a half is as large as the processor count.
static VOID PlaceProcessors(EFI_MP_SERVICES_PROTOCOL *MpServices, UINTN NumberOfProcessors, UINTN Half) {
  UINTN EvenCount = 0;
  UINTN OddCount = 0;
  for (UINTN Number = 0; Number < NumberOfProcessors; Number++) {
    EFI_PROCESSOR_INFORMATION Info;
    if (EFI_ERROR(MpServices->GetProcessorInfo(MpServices, Number, &Info))) {
      continue;
    }
    if ((Info.StatusFlag & PROCESSOR_ENABLED_BIT) == 0) {
      continue;
    }
    UINT32 ApicId = static_cast<UINT32>(Info.ProcessorId);
    UINTN Slot = (ApicId & 1) != 0 ? Half + OddCount++ : EvenCount++;
    SetSlot(&gProcessorTable[Slot], ApicId, 1);
  }
}

static UINT32 ReadBspApicId(VOID) {
  if (gX2ApicMode != 0) {
    return static_cast<UINT32>(HalReadMsr(X2APIC_ID_MSR));
  }
  return HalMmioRead32(LOCAL_APIC_ID_REGISTER) >> 24;
}

static VOID MoveBspToFront(VOID) {
  UINT32 BspId = ReadBspApicId();
  if (gProcessorTable[0].ApicId == BspId) {
    return;
  }
  for (UINTN Slot = 0; Slot < gProcessorSlotCount; Slot++) {
    PROCESSOR_RECORD *Found = &gProcessorTable[Slot];
    if (Found->Enabled == 1 && Found->ApicId == BspId) {
      SetSlot(Found, gProcessorTable[0].ApicId, gProcessorTable[0].Enabled);
      SetSlot(&gProcessorTable[0], BspId, 1);
      return;
    }
  }
}

// Enabled records move to the front in their order; every slot after them is marked empty.
static VOID CompactProcessorTable(VOID) {
  UINTN Used = 0;
  for (UINTN Slot = 0; Slot < gProcessorSlotCount; Slot++) {
    if (gProcessorTable[Slot].Enabled != 0) {
      gProcessorTable[Used++] = gProcessorTable[Slot];
    }
  }
  for (UINTN Slot = Used; Slot < gProcessorSlotCount; Slot++) {
    SetSlot(&gProcessorTable[Slot], PROCESSOR_EMPTY_ID, 0);
  }
}

EFI_STATUS DiscoverProcessors(EFI_MP_SERVICES_PROTOCOL *MpServices, UINTN NumberOfProcessors) {
  if (mProcessorTableFilled) {
    return EFI_SUCCESS;
  }
  if (NumberOfProcessors > PROCESSOR_COUNT_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Half = PROCESSOR_TABLE_MIN_SLOTS / 2;
  if (NumberOfProcessors > Half) {
    Half = NumberOfProcessors;
  }
  VOID *Table;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, 2 * Half * sizeof(PROCESSOR_RECORD), &Table))) {
    return EFI_OUT_OF_RESOURCES;
  }
  gProcessorTable = static_cast<PROCESSOR_RECORD *>(Table);
  gProcessorSlotCount = 2 * Half;
  PlaceProcessors(MpServices, NumberOfProcessors, Half);
  MoveBspToFront();
  CompactProcessorTable();
  mProcessorTableFilled = TRUE;
  return EFI_SUCCESS;
}

static BOOLEAN WantsX2ApicStructure(UINT32 ApicId) {
  return gX2ApicMode != 0 && ApicId >= XAPIC_BROADCAST_ID;
}

static BOOLEAN WantsLocalApicStructure(UINT32 ApicId) {
  return gX2ApicMode != 0 ? ApicId < XAPIC_BROADCAST_ID : ApicId <= XAPIC_BROADCAST_ID;
}

static UINTN WriteProcessorStructure(UINT8 *Cursor, CONST PROCESSOR_RECORD *Record) {
  if (WantsLocalApicStructure(Record->ApicId)) {
    auto *Apic = reinterpret_cast<EFI_ACPI_PROCESSOR_LOCAL_APIC_STRUCTURE *>(Cursor);
    Apic->Type = EFI_ACPI_PROCESSOR_LOCAL_APIC;
    Apic->Length = sizeof(*Apic);
    Apic->AcpiProcessorId = static_cast<UINT8>(Record->ProcessorUid);
    Apic->ApicId = static_cast<UINT8>(Record->ApicId);
    Apic->Flags = Record->Enabled;
    return sizeof(*Apic);
  }
  if (WantsX2ApicStructure(Record->ApicId)) {
    auto *X2Apic = reinterpret_cast<EFI_ACPI_PROCESSOR_LOCAL_X2APIC_STRUCTURE *>(Cursor);
    ZeroMem(X2Apic, sizeof(*X2Apic));
    X2Apic->Type = EFI_ACPI_PROCESSOR_LOCAL_X2APIC;
    X2Apic->Length = sizeof(*X2Apic);
    X2Apic->X2ApicId = Record->ApicId;
    X2Apic->Flags = Record->Enabled;
    X2Apic->AcpiProcessorUid = Record->ProcessorUid;
    return sizeof(*X2Apic);
  }
  return 0;
}

static UINTN WriteNmiStructure(UINT8 *Cursor, CONST PROCESSOR_RECORD *Record) {
  if (WantsLocalApicStructure(Record->ApicId)) {
    auto *Nmi = reinterpret_cast<EFI_ACPI_LOCAL_APIC_NMI_STRUCTURE *>(Cursor);
    Nmi->Type = EFI_ACPI_LOCAL_APIC_NMI;
    Nmi->Length = sizeof(*Nmi);
    Nmi->AcpiProcessorId = static_cast<UINT8>(Record->ProcessorUid);
    Nmi->Flags = EFI_ACPI_NMI_FLAGS;
    Nmi->LocalApicLint = EFI_ACPI_NMI_LINT;
    return sizeof(*Nmi);
  }
  if (WantsX2ApicStructure(Record->ApicId)) {
    auto *Nmi = reinterpret_cast<EFI_ACPI_LOCAL_X2APIC_NMI_STRUCTURE *>(Cursor);
    ZeroMem(Nmi, sizeof(*Nmi));
    Nmi->Type = EFI_ACPI_LOCAL_X2APIC_NMI;
    Nmi->Length = sizeof(*Nmi);
    Nmi->Flags = EFI_ACPI_NMI_FLAGS;
    Nmi->AcpiProcessorUid = Record->ProcessorUid;
    Nmi->LocalX2ApicLint = EFI_ACPI_NMI_LINT;
    return sizeof(*Nmi);
  }
  return 0;
}

// The processor structures of the first Count slots, then their NMI structures, into a cache
// sized for the worst case of each slot.
static EFI_STATUS FillProcessorEntryCache(UINTN Count) {
  VOID *Cache;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, Count * PROCESSOR_ENTRY_MAX_BYTES, &Cache))) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Cursor = static_cast<UINT8 *>(Cache);
  UINT32 Structures = 0;
  for (UINTN Slot = 0; Slot < Count; Slot++) {
    UINTN Written = WriteProcessorStructure(Cursor, &gProcessorTable[Slot]);
    Cursor += Written;
    Structures += Written != 0;
  }
  for (UINTN Slot = 0; Slot < Count; Slot++) {
    UINTN Written = WriteNmiStructure(Cursor, &gProcessorTable[Slot]);
    Cursor += Written;
    Structures += Written != 0;
  }
  mProcessorEntryCache = static_cast<UINT8 *>(Cache);
  mProcessorEntryBytes = static_cast<UINT32>(Cursor - mProcessorEntryCache);
  mProcessorEntryCount = Structures;
  return EFI_SUCCESS;
}

static EFI_STATUS BuildProcessorEntries(VOID) {
  EFI_STATUS Status = LocateMpServices();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gX2ApicMode = gIntelSetup.X2ApicMode;
  UINTN NumberOfProcessors;
  UINTN NumberOfEnabled;
  Status = gMpServices->GetNumberOfProcessors(gMpServices, &NumberOfProcessors, &NumberOfEnabled);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = DiscoverProcessors(gMpServices, NumberOfProcessors);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Count = NumberOfProcessors < gProcessorSlotCount ? NumberOfProcessors : gProcessorSlotCount;
  Status = FillProcessorEntryCache(Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mProcessorEntriesBuilt = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS GetMadtProcessorEntries(VOID **Entries, UINT32 *EntryCount) {
  *Entries = nullptr;
  *EntryCount = 0;
  if (!mProcessorEntriesBuilt) {
    EFI_STATUS Status = BuildProcessorEntries();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  VOID *Copy;
  if (EFI_ERROR(AllocatePool(EfiBootServicesData, mProcessorEntryBytes, &Copy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, mProcessorEntryCache, mProcessorEntryBytes);
  *Entries = Copy;
  *EntryCount = mProcessorEntryCount;
  return EFI_SUCCESS;
}

VOID ReleaseProcessorDiscovery(VOID) {
  if (mProcessorEntryCache != nullptr) {
    FreePool(mProcessorEntryCache);
    mProcessorEntryCache = nullptr;
  }
  if (gProcessorTable != nullptr) {
    FreePool(gProcessorTable);
    gProcessorTable = nullptr;
  }
  mProcessorEntriesBuilt = FALSE;
  mProcessorTableFilled = FALSE;
}
}
