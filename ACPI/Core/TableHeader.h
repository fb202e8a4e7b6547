// The identity fields every table the driver builds receives.
#pragma once

#include <Library/DriverServices.h>

extern "C" {

#define ACPI_OEM_ID_SIZE 6
#define ACPI_OEM_TABLE_ID_SIZE 8

extern CONST UINT8 gDefaultOemId[ACPI_OEM_ID_SIZE];              // "QUOKKA"
extern CONST UINT8 gDefaultOemTableId[ACPI_OEM_TABLE_ID_SIZE];   // "Z O V " and two NUL bytes

#define DEFAULT_CREATOR_ID ACPI_SIGNATURE_32('Z', 'O', 'V', ' ')
#define ROOT_TABLE_CREATOR_ID ACPI_SIGNATURE_32('M', 'S', 'F', 'T')
#define DEFAULT_CREATOR_REVISION 0x00010013
#define DEFAULT_OEM_REVISION 0x01072009

// Header may be null: then nothing happens. Length and Checksum are the caller's.
VOID FillTableHeader(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header, UINTN SpecVersion);
VOID FillTableHeaderV1(UINT32 Signature, EFI_ACPI_DESCRIPTION_HEADER *Header);
}
