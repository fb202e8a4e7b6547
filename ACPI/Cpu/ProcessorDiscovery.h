// Which processors the platform has, in MADT order, and the MADT processor structures built
// from them once. The MP services and the x2APIC choice are shared with the MP-table builder.
#pragma once

#include <Library/DriverServices.h>
#include <Uefi/Protocol/MpService.h>

extern "C" {

#define INTEL_SETUP_SIZE 5764
#define INTEL_SETUP_X2APIC_MODE_OFFSET 138

// "IntelSetup", read whole (a larger variable is refused); the driver uses one byte of it.
#pragma pack(push, 1)
typedef struct {
  UINT8 Other[INTEL_SETUP_X2APIC_MODE_OFFSET];
  UINT8 X2ApicMode;  // nonzero: the processors run in x2APIC mode
  UINT8 Rest[INTEL_SETUP_SIZE - INTEL_SETUP_X2APIC_MODE_OFFSET - 1];
} INTEL_SETUP;
#pragma pack(pop)
static_assert(offsetof(INTEL_SETUP, X2ApicMode) == 138, "X2ApicMode");
static_assert(sizeof(INTEL_SETUP) == 5764, "IntelSetup size");

// Slots of the processor table on a platform of up to 192 processors; larger platforms get a
// table sized from the processor count.
#define PROCESSOR_TABLE_MIN_SLOTS 192
#define PROCESSOR_EMPTY_ID 0xFFFFFFFFu

typedef struct {
  UINT32 ProcessorUid;  // always equal to ApicId
  UINT32 ApicId;        // low 32 bits of the MP services' ProcessorId
  UINT32 Enabled;       // 1 = enabled processor; 0 = empty slot
} PROCESSOR_RECORD;

extern INTEL_SETUP gIntelSetup;
extern EFI_MP_SERVICES_PROTOCOL *gMpServices;
extern UINT8 gX2ApicMode;
// The processor list in MADT order: the enabled records first, without gaps, the boot
// processor in slot 0; every other slot has Enabled 0 and both IDs PROCESSOR_EMPTY_ID.
// null until DiscoverProcessors has filled it; gProcessorSlotCount slots.
extern PROCESSOR_RECORD *gProcessorTable;
extern UINTN gProcessorSlotCount;

// Reads "IntelSetup" (an absent one reads as all zero: default settings) and locates the MP
// services, once.
EFI_STATUS LocateMpServices(VOID);
// Fills gProcessorTable, once. EFI_OUT_OF_RESOURCES when the table cannot be allocated.
EFI_STATUS DiscoverProcessors(EFI_MP_SERVICES_PROTOCOL *MpServices, UINTN NumberOfProcessors);
// A new pool buffer with the processor structures and then their NMI structures, back to back,
// owned by the caller. Built on the first successful call; later calls copy the same bytes.
EFI_STATUS GetMadtProcessorEntries(VOID **Entries, UINT32 *EntryCount);
// Gives back the processor table and the entry cache; only a failed start-up does.
VOID ReleaseProcessorDiscovery(VOID);
}
