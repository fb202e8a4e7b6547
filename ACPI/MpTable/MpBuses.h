// The buses of the MP table: found through the PCI root bridges and bridges, numbered and listed.
#pragma once

#include <Uefi/Base.h>
#include <Uefi/Acpi/MpTable.h>

extern "C" {

// The bus type strings, and which of them a PCI bridge subclass (class code 6) leads to.
#define MP_BUS_TYPE_CBUS 0
#define MP_BUS_TYPE_EISA 2
#define MP_BUS_TYPE_ISA 5
#define MP_BUS_TYPE_MCA 8
#define MP_BUS_TYPE_NUBUS 11
#define MP_BUS_TYPE_PCI 12
#define MP_BUS_TYPE_PCMCIA 13
#define MP_BUS_TYPE_COUNT 18
extern CONST CHAR8 gMpBusTypeNames[MP_BUS_TYPE_COUNT][MP_BUS_TYPE_LENGTH + 1];

#define MP_BUS_NOT_ASSIGNED 0xFF
#define MP_ROOT_BUS_PARENT 0xFF

typedef struct {
  UINT8 BusId;      // MP_BUS_NOT_ASSIGNED until a legacy bus is numbered
  UINT8 ParentBus;  // MP_ROOT_BUS_PARENT for a root bus
  UINT8 TypeIndex;  // into gMpBusTypeNames
  UINT8 BusInfo;    // root bus: low byte of Supports; PCI-to-PCI: programming interface; else 1
} MP_BUS_RECORD;

// gMpBusCount is 8 bits wide: the list stops at 255 records.
#define MP_MAX_BUS_RECORDS 255
extern MP_BUS_RECORD gMpBusList[MP_MAX_BUS_RECORDS];
extern UINT8 gMpBusCount;
extern UINT8 gMpMaxBus;
extern UINT8 gMpIsaBusId;
// Whether the bus list holds the ISA bus gMpIsaBusId names; without one no ISA interrupt is listed.
extern BOOLEAN gMpIsaBusListed;


// A bus list that cannot be read whole fails: interrupts would name buses the table lacks.
EFI_STATUS ScanMpBuses(VOID);
UINT16 AddMpBusEntries(VOID);
// Whether the bus list holds a PCI bus with this number.
BOOLEAN IsMpPciBusListed(UINT8 BusId);
}
