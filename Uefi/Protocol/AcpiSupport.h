/*
 * Declares the older interface to the firmware's ACPI table store: tables are read by index, added
 * or replaced through a handle, and made visible to the OS by a separate publish call.
 */
#pragma once

#include <Uefi/Acpi/AcpiHeader.h>

typedef UINT32 EFI_ACPI_TABLE_VERSION;
// Each version is one bit, so a mask can name several: 2.0 and 3.0 together are 0x04 | 0x08 =
// 0x0C.
#define EFI_ACPI_TABLE_VERSION_NONE 0x01
#define EFI_ACPI_TABLE_VERSION_1_0B 0x02
#define EFI_ACPI_TABLE_VERSION_2_0 0x04
#define EFI_ACPI_TABLE_VERSION_3_0 0x08
#define EFI_ACPI_TABLE_VERSION_4_0 0x10
// Tables installed through EFI_ACPI_TABLE_PROTOCOL carry this version in the store.
#define EFI_ACPI_TABLE_VERSION_INSTALLED 0xFFFFFFFE

// Declared ahead because the function types below take a pointer to it.
struct EFI_ACPI_SUPPORT_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_ACPI_GET_ACPI_TABLE)(EFI_ACPI_SUPPORT_PROTOCOL *This, INTN Index, VOID **Table,
                                                    EFI_ACPI_TABLE_VERSION *Version, UINTN *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_SET_ACPI_TABLE)(EFI_ACPI_SUPPORT_PROTOCOL *This, VOID *Table,
                                                    BOOLEAN Checksum, EFI_ACPI_TABLE_VERSION Version,
                                                    UINTN *Handle);
typedef EFI_STATUS(EFIAPI *EFI_ACPI_PUBLISH_TABLES)(EFI_ACPI_SUPPORT_PROTOCOL *This,
                                                    EFI_ACPI_TABLE_VERSION Version);

struct EFI_ACPI_SUPPORT_PROTOCOL {
  EFI_ACPI_GET_ACPI_TABLE GetAcpiTable;
  EFI_ACPI_SET_ACPI_TABLE SetAcpiTable;
  EFI_ACPI_PUBLISH_TABLES PublishTables;
};
static_assert(sizeof(EFI_ACPI_SUPPORT_PROTOCOL) == 24, "ACPI support protocol");
