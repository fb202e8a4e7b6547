#include <Core/TableHeader.h>
#include <Tables/DsdtBuilder.h>
#include <Library/LowMemory.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Guids.h>

extern "C" {

BOARD_DATA_PROTOCOL *gBoardData;

EFI_STATUS LocateBoardData(VOID) {
  if (gBoardData != nullptr) {
    return EFI_SUCCESS;
  }
  return gBS->LocateProtocol(&gBoardDataProtocolGuid, nullptr, reinterpret_cast<VOID **>(&gBoardData));
}

EFI_STATUS LoadDsdt(EFI_ACPI_DESCRIPTION_HEADER **Table) {
  *Table = nullptr;
  if (EFI_ERROR(LocateBoardData())) {
    return EFI_NOT_FOUND;
  }
  auto *Image = static_cast<CONST EFI_ACPI_DESCRIPTION_HEADER *>(gBoardData->Dsdt);
  if (Image == nullptr) {
    return EFI_NOT_FOUND;
  }
  // The image's own Length decides how much is copied; one shorter than its header would have
  // the header fields below written past the end of the copy.
  UINT32 Length = Image->Length;
  if (Length < sizeof(EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_BAD_BUFFER_SIZE;
  }
  VOID *Copy;
  if (EFI_ERROR(AllocateBelow4G(EfiBootServicesData, Length, &Copy))) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Copy, Image, Length);
  *Table = static_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Copy);
  FillTableHeader(EFI_ACPI_DSDT_SIGNATURE, *Table, 2);
  return EFI_SUCCESS;
}
}
