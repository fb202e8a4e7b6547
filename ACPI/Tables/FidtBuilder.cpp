/*
 * Builds the FIDT, a standard ACPI header followed by one firmware identification record, in
 * zeroed pool that passes to the caller on success. The record is filled from the constants below
 * and the default OEM strings, and the checksum is taken once both parts are complete.
 */
#include <Core/TableHeader.h>
#include <Tables/FidtBuilder.h>
#include <Uefi/Acpi/Fidt.h>
#include <Uefi/Guids.h>

extern "C" {

#define FIDT_REVISION 1

// Copied with their NULs; the NUL after "$FID" is then overwritten by the format version.
static CONST CHAR8 mFirmwareIdSignature[] = "$FID";
static CONST CHAR8 mFirmwareProjectTag[] = "RX4_7C21";
static CONST CHAR8 mFirmwareVersionTexts[4][3] = {"05", "06", "00", "00"};

// The tag is copied by the size of the source, so a longer string would run into the next field.
// The present one takes 9 bytes, 8 characters and the NUL.
static_assert(sizeof(mFirmwareProjectTag) == sizeof(FIRMWARE_ID_RECORD::ProjectTag), "project tag with its NUL");

static VOID FillFirmwareIdRecord(FIRMWARE_ID_RECORD *Record) {
  CopyMem(&Record->Signature, mFirmwareIdSignature, sizeof(mFirmwareIdSignature));
  Record->FormatVersion = FIRMWARE_ID_FORMAT_VERSION;
  Record->RecordSize = sizeof(*Record);
  CopyMem(Record->ProjectTag, mFirmwareProjectTag, sizeof(mFirmwareProjectTag));
  Record->FirmwareGuid = gFirmwareIdGuid;
  // These copies go by the size of the destination, so a field must not be wider than a text row:
  // 3 bytes, two digits and a NUL.
  CopyMem(Record->VersionText1, mFirmwareVersionTexts[0], sizeof(Record->VersionText1));
  CopyMem(Record->VersionText2, mFirmwareVersionTexts[1], sizeof(Record->VersionText2));
  CopyMem(Record->VersionText3, mFirmwareVersionTexts[2], sizeof(Record->VersionText3));
  CopyMem(Record->VersionText4, mFirmwareVersionTexts[3], sizeof(Record->VersionText4));
  Record->AllOnes = 0xFFFF;
  CopyMem(Record->OemId, gDefaultOemId, sizeof(Record->OemId));
  CopyMem(Record->OemTableId, gDefaultOemTableId, sizeof(Record->OemTableId));
}

EFI_STATUS BuildFidt(EFI_ACPI_DESCRIPTION_HEADER **Table) {
  EFI_ACPI_FIRMWARE_ID_TABLE *Fidt;
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(*Fidt), reinterpret_cast<VOID **>(&Fidt)))) {
    *Table = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  *Table = &Fidt->Header;
  FillTableHeader(EFI_ACPI_FIDT_SIGNATURE, &Fidt->Header, 4);
  Fidt->Header.Length = sizeof(*Fidt);
  Fidt->Header.Revision = FIDT_REVISION;
  FillFirmwareIdRecord(&Fidt->Record);
  RefreshTableChecksum(&Fidt->Header);
  return EFI_SUCCESS;
}
}
