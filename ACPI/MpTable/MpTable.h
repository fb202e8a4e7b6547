// The legacy MultiProcessor table: built at ReadyToBoot in a work buffer, copied with its floating
// pointer into the F-segment and installed under the MPS configuration-table GUID.
#pragma once

#include <Uefi/Base.h>
#include <Uefi/Acpi/MpTable.h>

extern "C" {

// ---- Builder ----

// Builds the MultiProcessor table at ReadyToBoot; closes its event once it has succeeded.
VOID EFIAPI MpTableReadyToBootHandler(EFI_EVENT Event, VOID *Context);
// Assembles the entries (once), then finishes and copies the table.
EFI_STATUS BuildMpTable(VOID);
// Writes the header and checksums and copies the table into the legacy region.
EFI_STATUS FinishMpTable(VOID);
// Copies the floating pointer, naming the table's legacy copy, into the legacy region.
EFI_STATUS PlaceMpFloatingPointer(VOID);

// Room kept for the extended entries. They describe address spaces and bus relations, which an
// operating system can do without, so an entry that no longer fits is left out.
#define MP_EXT_CAPACITY 4096

extern EFI_STATUS MpBuildStatus;    // EFI_NO_RESPONSE until a build has succeeded
extern EFI_STATUS MpPointerStatus;  // EFI_NO_RESPONSE until the floating pointer was tried
extern BOOLEAN MpTableBuilt;
extern UINT8 *MpTable;              // the work buffer; after a successful copy, the legacy copy
extern UINT32 MpBaseLength;
extern UINT16 MpEntryCount;
extern UINT16 MpExtLength;
extern UINT8 *MpCursor;             // next free byte of the base entries
extern UINT8 *MpExtTable;           // first byte of the extended entries
extern UINT8 *MpExtCursor;          // next free byte of the extended entries
extern MP_FLOATING_POINTER MpFloatingPointer;

// The next Size bytes of the extended entries, counted into MpExtLength; NULL when they do not
// fit in MP_EXT_CAPACITY.
VOID *ReserveMpExtEntry(UINTN Size);

// ---- Buses, I/O APICs and interrupts ----

// The bus type strings, and which of them a PCI bridge subclass (class code 6) leads to.
#define MP_BUS_TYPE_CBUS 0
#define MP_BUS_TYPE_EISA 2
#define MP_BUS_TYPE_ISA 5
#define MP_BUS_TYPE_MCA 8
#define MP_BUS_TYPE_NUBUS 11
#define MP_BUS_TYPE_PCI 12
#define MP_BUS_TYPE_PCMCIA 13
#define MP_BUS_TYPE_COUNT 18
extern CONST CHAR8 MpBusTypeNames[MP_BUS_TYPE_COUNT][MP_BUS_TYPE_LENGTH + 1];

#define MP_BUS_NOT_ASSIGNED 0xFF
#define MP_ROOT_BUS_PARENT 0xFF

typedef struct {
  UINT8 BusId;      // MP_BUS_NOT_ASSIGNED until a legacy bus is numbered
  UINT8 ParentBus;  // MP_ROOT_BUS_PARENT for a root bus
  UINT8 TypeIndex;  // into MpBusTypeNames
  UINT8 BusInfo;    // root bus: low byte of Supports; PCI-to-PCI: programming interface; else 1
} MP_BUS_RECORD;

// MpBusCount is 8 bits wide: the list stops at 255 records.
#define MP_MAX_BUS_RECORDS 255
extern MP_BUS_RECORD MpBusList[MP_MAX_BUS_RECORDS];
extern UINT8 MpBusCount;
extern UINT8 MpMaxBus;
extern UINT8 MpIsaBusId;
// Whether the bus list holds the ISA bus MpIsaBusId names; without one no ISA interrupt is listed.
extern BOOLEAN MpIsaBusListed;

typedef struct {
  UINT8 IoApicId;
  UINT8 IoApicVersion;
  UINT8 IoApicFlags;
  UINT8 MaxRedirEntry;
  UINT32 IoApicAddress;
  // First global interrupt of this I/O APIC, counted in address order as the MADT counts it.
  UINT32 GsiBase;
} MP_IO_APIC_RECORD;

#define MP_MAX_IO_APICS 16
extern MP_IO_APIC_RECORD MpIoApicList[MP_MAX_IO_APICS];
extern UINT8 MpIoApicCount;

// The routing entries walked: more PCI interrupt pins than any board has, and few enough that
// the base table stays within its 16-bit length.
#define MP_MAX_ROUTING_ENTRIES 1024

// A bus list that cannot be read whole fails: interrupts would name buses the table lacks.
EFI_STATUS ScanMpBuses(VOID);
UINT16 AddMpBusEntries(VOID);
UINT16 AddMpIoApicEntries(VOID);
BOOLEAN GlobalToIoApicInput(UINT32 GlobalIrq, UINT8 *IoApicId, UINT8 *Input);
UINT16 AddMpInterruptEntries(VOID);
// The most I/O Interrupt Assignment entries AddMpInterruptEntries can write.
UINTN MaxMpInterruptEntries(VOID);

// ---- Processors ----

typedef struct {
  UINT32 ProcessorNumber;
  UINT32 ApicId;
  UINT32 StatusFlag;
  UINT32 Slot;  // its entry in MpProcessorEntryCache, or MP_NO_SLOT
} MP_PROCESSOR_RECORD;

#define MP_NO_SLOT 0xFFFFFFFFU
// Local APIC IDs are 8 bits wide and 0xFF names all of them, so at most 255 processors are listed.
#define MP_MAX_LOCAL_APIC_ID 0xFE
#define MP_MAX_PROCESSOR_ENTRIES 255
#define MP_LOCAL_APIC_VERSION 0x15
#define MSR_CORE_THREAD_COUNT 0x35

extern UINTN MpNumberOfProcessors;
extern BOOLEAN MpHyperThreading;
extern UINT32 MpProcessorEntryCount;
extern UINT32 MpProcessorEntryBytes;
extern MP_PROCESSOR_ENTRY *MpProcessorEntryCache;
extern MP_PROCESSOR_RECORD *MpProcessorList;
extern UINTN MpProcessorListCount;  // records whose information could be read
extern BOOLEAN MpProcessorEntriesMade;

EFI_STATUS GetMpProcessorEntries(MP_PROCESSOR_ENTRY **Entries, UINT32 *EntryCount, UINT32 *EntryBytes);
VOID EFIAPI FillMpProcessorEntry(VOID *ProcedureArgument);
}
