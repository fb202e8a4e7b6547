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

#define CPUID_VERSION_INFO 1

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
  EFI_STATUS Status = AllocatePool(EfiBootServicesData, MpNumberOfProcessors * sizeof(MP_PROCESSOR_RECORD),
                                   reinterpret_cast<VOID **>(&MpProcessorList));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  MpProcessorListCount = 0;
  for (UINTN Number = 0; Number < MpNumberOfProcessors; Number++) {
    EFI_PROCESSOR_INFORMATION Info;
    if (EFI_ERROR(gMpServices->GetProcessorInfo(gMpServices, Number, &Info))) {
      continue;
    }
    MpProcessorList[MpProcessorListCount++] = {static_cast<UINT32>(Number), static_cast<UINT32>(Info.ProcessorId),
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
  MpProcessorEntryCount = 0;
  for (UINTN Index = 0; Index < MpProcessorListCount; Index++) {
    MP_PROCESSOR_RECORD *Record = &MpProcessorList[Index];
    if (Record->ApicId > MP_MAX_LOCAL_APIC_ID) {
      continue;
    }
    if (MpHyperThreading && CoreOwner != nullptr && (CoreOwner->ApicId >> 1) == (Record->ApicId >> 1)) {
      if (CoreOwner->Slot != MP_NO_SLOT && ListsCoreInstead(Record, CoreOwner)) {
        Record->Slot = CoreOwner->Slot;
        CoreOwner->Slot = MP_NO_SLOT;
        CoreOwner = Record;
      }
      continue;
    }
    CoreOwner = Record;
    if (MpProcessorEntryCount < MP_MAX_PROCESSOR_ENTRIES) {
      Record->Slot = MpProcessorEntryCount++;
    }
  }
  MpProcessorEntryBytes = MpProcessorEntryCount * sizeof(MP_PROCESSOR_ENTRY);
}

// Everything but the CPUID values, which the owner writes. A disabled processor keeps EN clear
// and a signature of 0: it never runs the procedure.
VOID PrefillMpProcessorEntries(VOID) {
  for (UINTN Index = 0; Index < MpProcessorListCount; Index++) {
    CONST MP_PROCESSOR_RECORD *Record = &MpProcessorList[Index];
    if (Record->Slot == MP_NO_SLOT) {
      continue;
    }
    MP_PROCESSOR_ENTRY *Entry = &MpProcessorEntryCache[Record->Slot];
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
  MpHyperThreading = ReadMpHyperThreading();
  UINTN Enabled;
  Status = gMpServices->GetNumberOfProcessors(gMpServices, &MpNumberOfProcessors, &Enabled);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadMpProcessorList();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  StableSort(MpProcessorList, MpProcessorListCount, [](CONST MP_PROCESSOR_RECORD &Record) { return Record.ApicId; });
  AssignMpProcessorSlots();
  Status = AllocatePool(EfiBootServicesData, MpProcessorEntryBytes, reinterpret_cast<VOID **>(&MpProcessorEntryCache));
  if (EFI_ERROR(Status)) {
    FreePool(MpProcessorList);
    MpProcessorList = nullptr;
    return Status;
  }
  PrefillMpProcessorEntries();
  FillMpProcessorEntry(nullptr);
  gMpServices->StartupAllAPs(gMpServices, FillMpProcessorEntry, FALSE, nullptr, 0, nullptr, nullptr);
  MpProcessorEntriesMade = TRUE;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

UINTN MpNumberOfProcessors;
BOOLEAN MpHyperThreading;
UINT32 MpProcessorEntryCount;
UINT32 MpProcessorEntryBytes;
MP_PROCESSOR_ENTRY *MpProcessorEntryCache;
MP_PROCESSOR_RECORD *MpProcessorList;
UINTN MpProcessorListCount;
BOOLEAN MpProcessorEntriesMade;

// Failures to read the processors or to allocate are reported, and the next call starts again.
EFI_STATUS GetMpProcessorEntries(MP_PROCESSOR_ENTRY **Entries, UINT32 *EntryCount, UINT32 *EntryBytes) {
  if (!MpProcessorEntriesMade) {
    EFI_STATUS Status = MakeMpProcessorEntries();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  VOID *Copy;
  EFI_STATUS Status = AllocatePool(EfiBootServicesData, MpProcessorEntryBytes, &Copy);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CopyMem(Copy, MpProcessorEntryCache, MpProcessorEntryBytes);
  *Entries = static_cast<MP_PROCESSOR_ENTRY *>(Copy);
  *EntryCount = MpProcessorEntryCount;
  *EntryBytes = MpProcessorEntryBytes;
  return EFI_SUCCESS;
}

// Runs on every enabled processor at once: reads shared state only and writes the CPUID values
// of the one slot that belongs to the calling processor.
VOID EFIAPI FillMpProcessorEntry(VOID *) {
  UINTN Me;
  if (EFI_ERROR(gMpServices->WhoAmI(gMpServices, &Me))) {
    return;
  }
  for (UINTN Index = 0; Index < MpProcessorListCount; Index++) {
    CONST MP_PROCESSOR_RECORD *Record = &MpProcessorList[Index];
    if (Record->ProcessorNumber != Me) {
      continue;
    }
    if (Record->Slot != MP_NO_SLOT) {
      UINT32 Signature;
      UINT32 Features;
      HalCpuid(CPUID_VERSION_INFO, &Signature, nullptr, nullptr, &Features);
      MpProcessorEntryCache[Record->Slot].CpuSignature = Signature;
      MpProcessorEntryCache[Record->Slot].FeatureFlags = Features;
    }
    return;
  }
}
}
