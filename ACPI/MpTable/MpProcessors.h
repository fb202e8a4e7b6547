// The processor entries of the MP table, filled on each processor.
#pragma once

#include <Uefi/Base.h>
#include <Uefi/Acpi/MpTable.h>

extern "C" {

typedef struct {
  UINT32 ProcessorNumber;
  UINT32 ApicId;
  UINT32 StatusFlag;
  UINT32 Slot;  // its entry in gMpProcessorEntryCache, or MP_NO_SLOT
} MP_PROCESSOR_RECORD;

#define MP_NO_SLOT 0xFFFFFFFFU
// Local APIC IDs are 8 bits wide and 0xFF names all of them, so at most 255 processors are listed.
#define MP_MAX_LOCAL_APIC_ID 0xFE
#define MP_MAX_PROCESSOR_ENTRIES 255
#define MP_LOCAL_APIC_VERSION 0x15
#define MSR_CORE_THREAD_COUNT 0x35

extern UINTN gMpNumberOfProcessors;
extern BOOLEAN gMpHyperThreading;
extern UINT32 gMpProcessorEntryCount;
extern UINT32 gMpProcessorEntryBytes;
extern MP_PROCESSOR_ENTRY *gMpProcessorEntryCache;
extern MP_PROCESSOR_RECORD *gMpProcessorList;
extern UINTN gMpProcessorListCount;  // records whose information could be read
extern BOOLEAN gMpProcessorEntriesMade;

EFI_STATUS GetMpProcessorEntries(MP_PROCESSOR_ENTRY **Entries, UINT32 *EntryCount, UINT32 *EntryBytes);
VOID EFIAPI FillMpProcessorEntry(VOID *ProcedureArgument);
}
