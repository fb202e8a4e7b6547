// The OEM-ID hooks: the RSDT and XSDT take their OEM identity from the firmware-ID record that
// the firmware build places in a firmware volume.
#include <Core/OemIdentity.h>

#include <Uefi/Acpi/Fidt.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/FirmwareVolume2.h>

extern "C" {

CONST OEM_ID_HOOK gOemIdHookList[] = {RootTableOemIdHook, nullptr};

// The section data as ReadSection returns it: the sub-type GUID, then the record.
#pragma pack(push, 1)
typedef struct {
  EFI_GUID SubtypeGuid;
  FIRMWARE_ID_RECORD Record;
} FIRMWARE_ID_SECTION;
#pragma pack(pop)
static_assert(offsetof(FIRMWARE_ID_SECTION, Record.OemId) == 69, "OEM ID at byte 69 of the section data");
static_assert(offsetof(FIRMWARE_ID_SECTION, Record.OemTableId) == 75, "OEM Table ID at byte 75");

// A section must hold both OEM fields to be used; a shorter one counts as not found.
#define FIRMWARE_ID_SECTION_MINIMUM (offsetof(FIRMWARE_ID_SECTION, Record.OemTableId) + ACPI_OEM_TABLE_ID_SIZE)

EFI_STATUS RunOemIdHooks(EFI_ACPI_DESCRIPTION_HEADER *Header) {
  EFI_STATUS Status = EFI_UNSUPPORTED;
  for (UINTN I = 0; gOemIdHookList[I] != nullptr; I++) {
    Status = gOemIdHookList[I](Header);
  }
  return Status;
}

// The firmware-ID record is part of the firmware image and does not change during a boot: it is
// read from the volumes once, at the first root table that finds it, and kept.
static BOOLEAN mFirmwareIdFound;
static UINT8 mFirmwareOemId[ACPI_OEM_ID_SIZE];
static UINT8 mFirmwareOemTableId[ACPI_OEM_TABLE_ID_SIZE];

static EFI_STATUS ReadFirmwareId(VOID) {
  VOID *Data;
  UINTN Size;
  EFI_STATUS Status = FindFreeformSubtypeSection(&gFirmwareIdFileGuid, &gFirmwareIdSectionGuid, &Data, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Size < FIRMWARE_ID_SECTION_MINIMUM) {
    FreePool(Data);
    return EFI_NOT_FOUND;
  }
  CONST FIRMWARE_ID_SECTION *Section = static_cast<CONST FIRMWARE_ID_SECTION *>(Data);
  CopyMem(mFirmwareOemId, Section->Record.OemId, ACPI_OEM_ID_SIZE);
  CopyMem(mFirmwareOemTableId, Section->Record.OemTableId, ACPI_OEM_TABLE_ID_SIZE);
  FreePool(Data);
  mFirmwareIdFound = TRUE;
  return EFI_SUCCESS;
}

EFI_STATUS RootTableOemIdHook(EFI_ACPI_DESCRIPTION_HEADER *Header) {
  if (Header->Signature != ACPI_SIGNATURE_32('R', 'S', 'D', 'T') &&
      Header->Signature != ACPI_SIGNATURE_32('X', 'S', 'D', 'T')) {
    return EFI_UNSUPPORTED;
  }
  if (!mFirmwareIdFound) {
    EFI_STATUS Status = ReadFirmwareId();
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CopyMem(Header->OemId, mFirmwareOemId, ACPI_OEM_ID_SIZE);
  CopyMem(&Header->OemTableId, mFirmwareOemTableId, ACPI_OEM_TABLE_ID_SIZE);
  return EFI_SUCCESS;
}

// Reads the file's freeform sections of one volume, instance by instance, until one carries
// SubtypeGuid; the error of the read that ended the search otherwise.
static EFI_STATUS SearchVolume(EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume, CONST EFI_GUID *FileGuid,
                               CONST EFI_GUID *SubtypeGuid, VOID **Buffer, UINTN *BufferSize) {
  for (UINTN Instance = 0;; Instance++) {
    VOID *Data = nullptr;
    UINTN Size = 0;
    UINT32 AuthenticationStatus;
    EFI_STATUS Status = Volume->ReadSection(Volume, FileGuid, EFI_SECTION_FREEFORM_SUBTYPE_GUID, Instance, &Data,
                                            &Size, &AuthenticationStatus);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // A section too short for a GUID cannot carry the one sought.
    if (Size >= sizeof(EFI_GUID) && CompareGuid(static_cast<CONST EFI_GUID *>(Data), SubtypeGuid)) {
      *Buffer = Data;
      *BufferSize = Size;
      return EFI_SUCCESS;
    }
    FreePool(Data);
  }
}

EFI_STATUS FindFreeformSubtypeSection(CONST EFI_GUID *FileGuid, CONST EFI_GUID *SubtypeGuid, VOID **Buffer,
                                      UINTN *BufferSize) {
  UINTN HandleCount;
  EFI_HANDLE *Handles;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, nullptr, &HandleCount,
                                        &Handles))) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = EFI_NOT_FOUND;
  for (UINTN I = 0; I < HandleCount; I++) {
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume;
    Status = gBS->HandleProtocol(Handles[I], &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume));
    if (EFI_ERROR(Status)) {
      continue;
    }
    Status = SearchVolume(Volume, FileGuid, SubtypeGuid, Buffer, BufferSize);
    if (!EFI_ERROR(Status)) {
      break;
    }
  }
  FreePool(Handles);
  return Status;
}
}
