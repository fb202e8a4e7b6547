// The ACPI structures every table shares: the description header and the RSDP.
#pragma once

#include <Uefi/Base.h>

#define ACPI_SIGNATURE_32(A, B, C, D) \
  ((UINT32)(UINT8)(A) | ((UINT32)(UINT8)(B) << 8) | ((UINT32)(UINT8)(C) << 16) | ((UINT32)(UINT8)(D) << 24))

#pragma pack(push, 1)
typedef struct {
  UINT32 Signature;
  UINT32 Length;
  UINT8 Revision;
  UINT8 Checksum;
  UINT8 OemId[6];
  UINT64 OemTableId;
  UINT32 OemRevision;
  UINT32 CreatorId;
  UINT32 CreatorRevision;
} EFI_ACPI_DESCRIPTION_HEADER;

// The SDT protocol speaks of the same header under its own name.
typedef EFI_ACPI_DESCRIPTION_HEADER EFI_ACPI_SDT_HEADER;

typedef struct {
  UINT64 Signature;  // "RSD PTR "
  UINT8 Checksum;    // over the first 20 bytes
  UINT8 OemId[6];
  UINT8 Revision;    // 2 for ACPI 2.0 and later
  UINT32 RsdtAddress;
  UINT32 Length;     // 36
  UINT64 XsdtAddress;
  UINT8 ExtendedChecksum;  // over all 36 bytes
  UINT8 Reserved[3];
} EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER;
#pragma pack(pop)

static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36, "description header");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum) == 9, "Checksum");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemId) == 10, "OemId");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemTableId) == 16, "OemTableId");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, OemRevision) == 24, "OemRevision");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, CreatorId) == 28, "CreatorId");
static_assert(offsetof(EFI_ACPI_DESCRIPTION_HEADER, CreatorRevision) == 32, "CreatorRevision");
static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36, "RSDP");
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, RsdtAddress) == 16, "RsdtAddress");
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, XsdtAddress) == 24, "XsdtAddress");
static_assert(offsetof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER, ExtendedChecksum) == 32, "ExtendedChecksum");

#define EFI_ACPI_RSDP_SIGNATURE 0x2052545020445352ULL  // "RSD PTR "
// The root tables are a header and an array of 32-bit (RSDT) or 64-bit (XSDT) addresses.
#define EFI_ACPI_RSDT_SIGNATURE ACPI_SIGNATURE_32('R', 'S', 'D', 'T')
#define EFI_ACPI_XSDT_SIGNATURE ACPI_SIGNATURE_32('X', 'S', 'D', 'T')
// Tables the driver gives a header revision without building them.
#define EFI_ACPI_SPCR_SIGNATURE ACPI_SIGNATURE_32('S', 'P', 'C', 'R')
#define EFI_ACPI_ECDT_SIGNATURE ACPI_SIGNATURE_32('E', 'C', 'D', 'T')
#define EFI_ACPI_SBST_SIGNATURE ACPI_SIGNATURE_32('S', 'B', 'S', 'T')
