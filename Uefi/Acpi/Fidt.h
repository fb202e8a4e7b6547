// The Firmware ID Table and its "$FID" record. The same record, in a firmware-volume file, is
// where the root tables take their OEM identity from.
#pragma once

#include <Uefi/Acpi/AcpiHeader.h>

// Defines a packed 120-byte identity record and the table that wraps it behind a standard ACPI
// header. Since the record is also used on its own, its layout has to stay the same in both
// places.
#define EFI_ACPI_FIDT_SIGNATURE ACPI_SIGNATURE_32('F', 'I', 'D', 'T')
#define FIRMWARE_ID_SIGNATURE ACPI_SIGNATURE_32('$', 'F', 'I', 'D')
#define FIRMWARE_ID_FORMAT_VERSION 4

#pragma pack(push, 1)
typedef struct {
  UINT32 Signature;      // "$FID"
  UINT8 FormatVersion;
  // Starts at the odd offset 5, so packing is essential from here on.
  UINT16 RecordSize;
  CHAR8 ProjectTag[9];
  EFI_GUID FirmwareGuid;
  CHAR8 VersionText1[3];
  CHAR8 VersionText2[3];
  CHAR8 VersionText3[3];
  CHAR8 VersionText4[3];
  UINT8 Reserved0[7];
  UINT16 AllOnes;
  // OemId and OemTableId have the same widths as in the description header, 6 and 8 bytes, though
  // the header declares the latter as a UINT64.
  UINT8 OemId[6];
  UINT8 OemTableId[8];
  // Pads the record to its full size: 67 + 53 = 120.
  UINT8 Reserved1[53];
} FIRMWARE_ID_RECORD;

// The header's 36 bytes plus the record's 120 make 156.
typedef struct {
  EFI_ACPI_DESCRIPTION_HEADER Header;
  FIRMWARE_ID_RECORD Record;
} EFI_ACPI_FIRMWARE_ID_TABLE;
#pragma pack(pop)

static_assert(sizeof(FIRMWARE_ID_RECORD) == 120, "firmware-ID record");
static_assert(offsetof(FIRMWARE_ID_RECORD, FormatVersion) == 4, "FormatVersion");
static_assert(offsetof(FIRMWARE_ID_RECORD, RecordSize) == 5, "RecordSize");
static_assert(offsetof(FIRMWARE_ID_RECORD, ProjectTag) == 7, "ProjectTag");
static_assert(offsetof(FIRMWARE_ID_RECORD, FirmwareGuid) == 16, "FirmwareGuid");
static_assert(offsetof(FIRMWARE_ID_RECORD, VersionText1) == 32, "VersionText1");
static_assert(offsetof(FIRMWARE_ID_RECORD, VersionText2) == 35, "VersionText2");
static_assert(offsetof(FIRMWARE_ID_RECORD, VersionText3) == 38, "VersionText3");
static_assert(offsetof(FIRMWARE_ID_RECORD, VersionText4) == 41, "VersionText4");
static_assert(offsetof(FIRMWARE_ID_RECORD, Reserved0) == 44, "Reserved0");
static_assert(offsetof(FIRMWARE_ID_RECORD, AllOnes) == 51, "AllOnes");
static_assert(offsetof(FIRMWARE_ID_RECORD, OemId) == 53, "OemId");
static_assert(offsetof(FIRMWARE_ID_RECORD, OemTableId) == 59, "OemTableId");
static_assert(offsetof(FIRMWARE_ID_RECORD, Reserved1) == 67, "Reserved1");
static_assert(sizeof(EFI_ACPI_FIRMWARE_ID_TABLE) == 156, "FIDT");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ID_TABLE, Record) == 36, "record");
