// The Processor entries of the MP table, in local APIC ID order, each with the CPUID signature
// read on that processor. Made once; later calls hand out copies.
#include <MpTable/MpProcessors.h>

#include <Cpu/ProcessorDiscovery.h>
#include <Hal/Hal.h>
#include <Library/DriverServices.h>
#include <MpTable/MpTableBuilder.h>
#include <MpTable/StableSort.h>
#include <Uefi/Protocol/MpService.h>

namespace {

constexpr UINT32 CPUID_VERSION_INFO = 1;

// Read on the boot processor before any application processor runs, so the procedure they run
// only reads shared state and writes its own slot.
BOOLEAN ReadMpHyperThreading(VOID) {
  UINT64 Counts = HalReadMsr(MSR_CORE_THREAD_COUNT);
  UINT32 Threads = static_cast<UINT32>(Counts & 0xFF);
  UINT32 Cores = static_cast<UINT32>((Counts >> 16) & 0xFF);
  return Cores != 0 && Threads / Cores > 1;
}

// Processors whose information cannot be read are left out: there is nothing true to list.
EFI_STATUS ReadMpProcessorList(VOID) {
  EFI_STATUS Status = AllocatePool(EfiBootServicesData, gMpNumberOfProcessors * sizeof(MP_PROCESSOR_RECORD),
                                   reinterpret_cast<VOID **>(&gMpProcessorList));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gMpProcessorListCount = 0;
  for (UINTN Number = 0; Number < gMpNumberOfProcessors; Number++) {
    EFI_PROCESSOR_INFORMATION Info;
    if (EFI_ERROR(gMpServices->GetProcessorInfo(gMpServices, Number, &Info))) {
      continue;
    }
    gMpProcessorList[gMpProcessorListCount++] = {static_cast<UINT32>(Number), static_cast<UINT32>(Info.ProcessorId),
                                               Info.StatusFlag, MP_NO_SLOT};
  }
  return EFI_SUCCESS;
}

BOOLEAN IsMpProcessorEnabled(CONST MP_PROCESSOR_RECORD *Record) {
  return (Record->StatusFlag & PROCESSOR_ENABLED_BIT) != 0;
}

BOOLEAN IsMpBootProcessor(CONST MP_PROCESSOR_RECORD *Record) {
  return (Record->StatusFlag & PROCESSOR_AS_BSP_BIT) != 0;
}

// Which thread of a core lists it: the boot processor's, since the table must carry exactly one
// BSP entry; else the first enabled one.
BOOLEAN ListsCoreInstead(CONST MP_PROCESSOR_RECORD *Thread, CONST MP_PROCESSOR_RECORD *Owner) {
  if (IsMpBootProcessor(Owner)) {
    return FALSE;
  }
  return IsMpBootProcessor(Thread) || (!IsMpProcessorEnabled(Owner) && IsMpProcessorEnabled(Thread));
}

// Each slot has exactly one owner, decided here before the dispatch, so no two processors ever
// write the same slot and every slot is accounted for. With two threads per core, a core is
// listed once, by the boot processor's thread, else its first enabled thread (or its first
// thread when none is enabled), so a core with one thread still gets its entry. A processor whose APIC ID does not fit the entry's
// 8-bit field (0xFF names all) is left out: cut to its low byte it would name another processor.
// Slots stop at MP_MAX_PROCESSOR_ENTRIES even when the MP services list an ID twice.
VOID AssignMpProcessorSlots(VOID) {
  MP_PROCESSOR_RECORD *CoreOwner = nullptr;
  gMpProcessorEntryCount = 0;
  for (UINTN Index = 0; Index < gMpProcessorListCount; Index++) {
    MP_PROCESSOR_RECORD *Record = &gMpProcessorList[Index];
    if (Record->ApicId > MP_MAX_LOCAL_APIC_ID) {
      continue;
    }
    if (gMpHyperThreading && CoreOwner != nullptr && (CoreOwner->ApicId >> 1) == (Record->ApicId >> 1)) {
      if (CoreOwner->Slot != MP_NO_SLOT && ListsCoreInstead(Record, CoreOwner)) {
        Record->Slot = CoreOwner->Slot;
        CoreOwner->Slot = MP_NO_SLOT;
        CoreOwner = Record;
      }
      continue;
    }
    CoreOwner = Record;
    if (gMpProcessorEntryCount < MP_MAX_PROCESSOR_ENTRIES) {
      Record->Slot = gMpProcessorEntryCount++;
    }
  }
  gMpProcessorEntryBytes = gMpProcessorEntryCount * sizeof(MP_PROCESSOR_ENTRY);
}

// Everything but the CPUID values, which the owner writes. A disabled processor keeps EN clear
// and a signature of 0: it never runs the procedure.
VOID PrefillMpProcessorEntries(VOID) {
  for (UINTN Index = 0; Index < gMpProcessorListCount; Index++) {
    CONST MP_PROCESSOR_RECORD *Record = &gMpProcessorList[Index];
    if (Record->Slot == MP_NO_SLOT) {
      continue;
    }
    MP_PROCESSOR_ENTRY *Entry = &gMpProcessorEntryCache[Record->Slot];
    Entry->EntryType = MP_ENTRY_PROCESSOR;
    Entry->LocalApicId = static_cast<UINT8>(Record->ApicId);
    Entry->LocalApicVersion = MP_LOCAL_APIC_VERSION;
    Entry->CpuFlags = static_cast<UINT8>((IsMpProcessorEnabled(Record) ? MP_CPU_FLAG_ENABLED : 0) |
                                         (IsMpBootProcessor(Record) ? MP_CPU_FLAG_BSP : 0));
    Entry->CpuSignature = 0;
    Entry->FeatureFlags = 0;
    Entry->Reserved[0] = 0;
    Entry->Reserved[1] = 0;
  }
}

EFI_STATUS MakeMpProcessorEntries(VOID) {
  EFI_STATUS Status = LocateMpServices();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gMpHyperThreading = ReadMpHyperThreading();
  UINTN Enabled;
  Status = gMpServices->GetNumberOfProcessors(gMpServices, &gMpNumberOfProcessors, &Enabled);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadMpProcessorList();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  StableSort(gMpProcessorList, gMpProcessorListCount, [](CONST MP_PROCESSOR_RECORD &Record) { return Record.ApicId; });
  AssignMpProcessorSlots();
  Status = AllocatePool(EfiBootServicesData, gMpProcessorEntryBytes, reinterpret_cast<VOID **>(&gMpProcessorEntryCache));
  if (EFI_ERROR(Status)) {
    FreePool(gMpProcessorList);
    gMpProcessorList = nullptr;
    return Status;
  }
  PrefillMpProcessorEntries();
  FillMpProcessorEntry(nullptr);
  gMpServices->StartupAllAPs(gMpServices, FillMpProcessorEntry, FALSE, nullptr, 0, nullptr, nullptr);
  gMpProcessorEntriesMade = TRUE;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

UINTN gMpNumberOfProcessors;
BOOLEAN gMpHyperThreading;
UINT32 gMpProcessorEntryCount;
UINT32 gMpProcessorEntryBytes;
MP_PROCESSOR_ENTRY *gMpProcessorEntryCache;
MP_PROCESSOR_RECORD *gMpProcessorList;
UINTN gMpProcessorListCount;
BOOLEAN gMpProcessorEntriesMade;

// Failures to read the processors or to allocate are reported, and the next call starts again.
EFI_STATUS GetMpProcessorEntries(MP_PROCESSOR_ENTRY **Entries, UINT32 *EntryCount, UINT32 *EntryBytes) {
  if (!gMpProcessorEntriesMade) {
    EFI_STATUS Status = MakeMpProcessorEntries();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  VOID *Copy;
  EFI_STATUS Status = AllocatePool(EfiBootServicesData, gMpProcessorEntryBytes, &Copy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Copy, gMpProcessorEntryCache, gMpProcessorEntryBytes);
  *Entries = static_cast<MP_PROCESSOR_ENTRY *>(Copy);
  *EntryCount = gMpProcessorEntryCount;
  *EntryBytes = gMpProcessorEntryBytes;
  return EFI_SUCCESS;
}

// Runs on every enabled processor at once: reads shared state only and writes the CPUID values
// of the one slot that belongs to the calling processor.
VOID EFIAPI FillMpProcessorEntry(VOID *) {
  UINTN Me;
  if (EFI_ERROR(gMpServices->WhoAmI(gMpServices, &Me))) {
    return;
  }
  for (UINTN Index = 0; Index < gMpProcessorListCount; Index++) {
    CONST MP_PROCESSOR_RECORD *Record = &gMpProcessorList[Index];
    if (Record->ProcessorNumber != Me) {
      continue;
    }
    if (Record->Slot != MP_NO_SLOT) {
      UINT32 Signature;
      UINT32 Features;
      HalCpuid(CPUID_VERSION_INFO, &Signature, nullptr, nullptr, &Features);
      gMpProcessorEntryCache[Record->Slot].CpuSignature = Signature;
      gMpProcessorEntryCache[Record->Slot].FeatureFlags = Features;
    }
    return;
  }
}
}
