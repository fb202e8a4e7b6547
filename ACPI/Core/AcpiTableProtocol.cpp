#include <Core/AcpiTableProtocol.h>

#include <Core/AcpiSupportProtocol.h>
#include <Core/Publication.h>

extern "C" {

EFI_ACPI_TABLE_PROTOCOL gAcpiTableInstance;

EFI_STATUS EFIAPI InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *, VOID *AcpiTableBuffer, UINTN AcpiTableBufferSize,
                                   UINTN *TableKey) {
  // The size is checked before the header is read, so no byte past the buffer is touched.
  if (AcpiTableBuffer == nullptr || TableKey == nullptr ||
      AcpiTableBufferSize < sizeof(EFI_ACPI_DESCRIPTION_HEADER) ||
      AcpiTableBufferSize != static_cast<EFI_ACPI_DESCRIPTION_HEADER *>(AcpiTableBuffer)->Length) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Key = 0;
  BOOLEAN Changed;
  if (EFI_ERROR(ChangeTableStore(AcpiTableBuffer, TRUE, EFI_ACPI_TABLE_VERSION_INSTALLED, &Key, &Changed))) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The table is stored from here on, so its key goes back even when publication fails.
  *TableKey = Key;
  return PublishBothRootTables();
}

EFI_STATUS EFIAPI UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL *, UINTN TableKey) {
  UINTN Key = TableKey;
  EFI_STATUS Status = SetAcpiTable(&gAcpiSupportInstance, nullptr, FALSE, EFI_ACPI_TABLE_VERSION_INSTALLED, &Key);
  return EFI_ERROR(Status) ? EFI_NOT_FOUND : Status;
}
}
