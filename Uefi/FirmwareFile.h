// A firmware file as a firmware volume stores it: the file header with its integrity checks,
// then the file's sections, each behind a common header and 4-byte aligned; and the DXE
// dependency expression a driver file carries in its DXE_DEPEX section.
#pragma once

#include <Uefi/Protocol/FirmwareVolume2.h>

#include <stddef.h>

#define EFI_FV_FILETYPE_DRIVER 0x07

#define EFI_SECTION_PE32 0x10
#define EFI_SECTION_DXE_DEPEX 0x13
#define EFI_SECTION_VERSION 0x14
#define EFI_SECTION_USER_INTERFACE 0x15

#define FFS_ATTRIB_LARGE_FILE 0x01
#define FFS_ATTRIB_CHECKSUM 0x40
// The file checksum of a file whose data is not summed.
#define FFS_FIXED_CHECKSUM 0xAA

#define EFI_FILE_HEADER_CONSTRUCTION 0x01
#define EFI_FILE_HEADER_VALID 0x02
#define EFI_FILE_DATA_VALID 0x04

#pragma pack(push, 1)
typedef struct {
  EFI_GUID Name;
  UINT8 HeaderChecksum;  // the header sums to zero, taking State and FileChecksum as zero
  UINT8 FileChecksum;    // the data sums to zero with it, or FFS_FIXED_CHECKSUM
  EFI_FV_FILETYPE Type;
  UINT8 Attributes;
  UINT8 Size[3];  // of the whole file, header included
  UINT8 State;
} EFI_FFS_FILE_HEADER;
static_assert(offsetof(EFI_FFS_FILE_HEADER, HeaderChecksum) == 16, "IntegrityCheck");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Type) == 18, "Type");
static_assert(offsetof(EFI_FFS_FILE_HEADER, Size) == 20, "Size");
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 24, "file header");

typedef struct {
  UINT8 Size[3];  // of the whole section, header included
  EFI_SECTION_TYPE Type;
} EFI_COMMON_SECTION_HEADER;
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4, "section header");
#pragma pack(pop)

// Dependency expression opcodes; a GUID operand follows PUSH, BEFORE and AFTER.
#define EFI_DEP_BEFORE 0x00
#define EFI_DEP_AFTER 0x01
#define EFI_DEP_PUSH 0x02
#define EFI_DEP_AND 0x03
#define EFI_DEP_OR 0x04
#define EFI_DEP_NOT 0x05
#define EFI_DEP_TRUE 0x06
#define EFI_DEP_FALSE 0x07
#define EFI_DEP_END 0x08
#define EFI_DEP_SOR 0x09
