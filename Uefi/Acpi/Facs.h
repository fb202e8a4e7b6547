// The Firmware ACPI Control Structure. Both images the driver keeps are 64 bytes.
#pragma once

#include <Uefi/Acpi/AcpiHeader.h>

// Lays out the 64-byte FACS, the memory that firmware and operating system share for waking and
// locking. It is packed, and the assertions below pin the offsets both sides rely on.
#define EFI_ACPI_FACS_SIGNATURE ACPI_SIGNATURE_32('F', 'A', 'C', 'S')
// The address of the structure must be a multiple of this many bytes.
#define EFI_ACPI_FACS_ALIGNMENT 64

#pragma pack(push, 1)
// Unlike other tables it has no description header and no checksum, so its fields can change at
// run time without a new sum.
typedef struct {
  UINT32 Signature;
  UINT32 Length;
  UINT32 HardwareSignature;
  UINT32 FirmwareWakingVector;
  UINT32 GlobalLock;
  UINT32 Flags;
  UINT64 XFirmwareWakingVector;
  UINT8 Version;
  UINT8 Reserved0[3];
  UINT32 OspmFlags;
  // Fills the structure up to its full size: 40 + 24 = 64.
  UINT8 Reserved1[24];
} EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE;
#pragma pack(pop)

static_assert(sizeof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE) == 64, "FACS");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, Length) == 4, "Length");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, HardwareSignature) == 8, "HardwareSignature");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, FirmwareWakingVector) == 12, "FirmwareWakingVector");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, GlobalLock) == 16, "GlobalLock");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, Flags) == 20, "Flags");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, XFirmwareWakingVector) == 24, "XFirmwareWakingVector");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, Version) == 32, "Version");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, OspmFlags) == 36, "OspmFlags");
static_assert(offsetof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE, Reserved1) == 40, "Reserved1");
