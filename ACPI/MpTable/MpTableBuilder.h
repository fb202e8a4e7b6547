// The legacy MultiProcessor table: built at ReadyToBoot in a work buffer, copied with its floating
// pointer into the F-segment and installed under the MPS configuration-table GUID.
#pragma once

#include <Uefi/Base.h>
#include <Uefi/Acpi/MpTable.h>

extern "C" {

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

extern EFI_STATUS gMpBuildStatus;    // EFI_NO_RESPONSE until a build has succeeded
extern EFI_STATUS gMpPointerStatus;  // EFI_NO_RESPONSE until the floating pointer was tried
extern BOOLEAN gMpTableBuilt;
extern UINT8 *gMpTable;              // the work buffer; after a successful copy, the legacy copy
extern UINT32 gMpBaseLength;
extern UINT16 gMpEntryCount;
extern UINT16 gMpExtLength;
extern UINT8 *gMpCursor;             // next free byte of the base entries
extern UINT8 *gMpExtTable;           // first byte of the extended entries
extern UINT8 *gMpExtCursor;          // next free byte of the extended entries
extern MP_FLOATING_POINTER gMpFloatingPointer;

// The next Size bytes of the extended entries, counted into gMpExtLength; null when they do not
// fit in MP_EXT_CAPACITY.
VOID *ReserveMpExtEntry(UINTN Size);
}
