// The OEM-ID hooks that may override the OEM fields of a table header, and the firmware-volume
// lookup the root-table hook reads its identity from.
#pragma once

#include <Core/TableHeader.h>

extern "C" {

// A hook that succeeds has written OEMID and OEM Table ID itself.
typedef EFI_STATUS (*OEM_ID_HOOK)(EFI_ACPI_DESCRIPTION_HEADER *Header);
extern CONST OEM_ID_HOOK gOemIdHookList[];  // null-terminated

// The status of the last hook, EFI_UNSUPPORTED when none ran.
EFI_STATUS RunOemIdHooks(EFI_ACPI_DESCRIPTION_HEADER *Header);
// Gives the RSDT and XSDT the OEM identity of the firmware-ID record in a firmware volume.
EFI_STATUS RootTableOemIdHook(EFI_ACPI_DESCRIPTION_HEADER *Header);

// Finds the EFI_SECTION_FREEFORM_SUBTYPE_GUID section of file FileGuid, in any firmware volume,
// whose data begins with SubtypeGuid. *Buffer receives the section data (pool; the receiver frees
// it) and *BufferSize its size.
EFI_STATUS FindFreeformSubtypeSection(CONST EFI_GUID *FileGuid, CONST EFI_GUID *SubtypeGuid, VOID **Buffer,
                                      UINTN *BufferSize);
}
