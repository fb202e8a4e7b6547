// The identity fields every table the driver builds receives, and the OEM-ID hooks that may
// override the OEM fields.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

#define ACPI_OEM_ID_SIZE 6
#define ACPI_OEM_TABLE_ID_SIZE 8

extern CONST UINT8 DefaultOemId[ACPI_OEM_ID_SIZE];              // "QUOKKA"
extern CONST UINT8 DefaultOemTableId[ACPI_OEM_TABLE_ID_SIZE];   // "Z O V " and two NUL bytes

#define DEFAULT_CREATOR_ID ACPI_SIGNATURE_32('Z', 'O', 'V', ' ')
#define ROOT_TABLE_CREATOR_ID ACPI_SIGNATURE_32('M', 'S', 'F', 'T')
#define DEFAULT_CREATOR_REVISION 0x00010013
#define DEFAULT_OEM_REVISION 0x01072009

// A hook that succeeds has written OEMID and OEM Table ID itself.
typedef EFI_STATUS (*OEM_ID_HOOK)(EFI_ACPI_DESCRIPTION_HEADER *Header);
extern CONST OEM_ID_HOOK OemIdHookList[];  // NULL-terminated

// Header may be NULL: then nothing happens. Length and Checksum are the caller's.
VOID FillTableHeader(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header, UINTN SpecVersion);
VOID FillTableHeaderV1(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header);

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
