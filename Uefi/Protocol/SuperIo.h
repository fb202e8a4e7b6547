#pragma once

#include <Uefi/Base.h>

struct EFI_SIO_PROTOCOL;

typedef union {
  VOID *SmallHeader;
  VOID *LargeHeader;
} ACPI_RESOURCE_HEADER_PTR;

typedef struct {
  UINT8 Register;
  UINT8 AndMask;
  UINT8 OrMask;
} EFI_SIO_REGISTER_MODIFY;

typedef EFI_STATUS(EFIAPI *EFI_SIO_REGISTER_ACCESS)(CONST EFI_SIO_PROTOCOL *This, BOOLEAN Write,
                                                    BOOLEAN ExitCfgMode, UINT8 Register, UINT8 *Value);
typedef EFI_STATUS(EFIAPI *EFI_SIO_GET_RESOURCES)(CONST EFI_SIO_PROTOCOL *This,
                                                  ACPI_RESOURCE_HEADER_PTR *ResourceList);
typedef EFI_STATUS(EFIAPI *EFI_SIO_SET_RESOURCES)(CONST EFI_SIO_PROTOCOL *This,
                                                  ACPI_RESOURCE_HEADER_PTR ResourceList);
typedef EFI_STATUS(EFIAPI *EFI_SIO_POSSIBLE_RESOURCES)(CONST EFI_SIO_PROTOCOL *This,
                                                       ACPI_RESOURCE_HEADER_PTR *ResourceCollection);
typedef EFI_STATUS(EFIAPI *EFI_SIO_MODIFY)(CONST EFI_SIO_PROTOCOL *This, CONST EFI_SIO_REGISTER_MODIFY *Command,
                                           UINTN NumberOfCommands);

struct EFI_SIO_PROTOCOL {
  EFI_SIO_REGISTER_ACCESS RegisterAccess;
  EFI_SIO_GET_RESOURCES GetResources;
  EFI_SIO_SET_RESOURCES SetResources;
  EFI_SIO_POSSIBLE_RESOURCES PossibleResources;
  EFI_SIO_MODIFY Modify;
};
static_assert(sizeof(EFI_SIO_PROTOCOL) == 40, "Super I/O protocol: five services");

// The platform's Super I/O driver places its own device record right behind the protocol
// interface, and installs the same interface under gPlatformSioInstanceProtocolGuid on the device's
// handle to say so. Another driver's instance may end right after the five services: nothing
// behind an interface is read unless it is marked. This driver relies only on the offsets below;
// the rest belongs to that driver.
#define SIO_INTERFACE_RECORD_OFFSET 40         // pointer to SIO_DEVICE_RECORD
#define SIO_RECORD_DESCRIPTION_OFFSET 136      // pointer to SIO_DEVICE_DESCRIPTION
#define SIO_DESCRIPTION_ASL_NAME_OFFSET 11     // NUL-terminated ASCII name segment

typedef struct {
  EFI_SIO_PROTOCOL Sio;
  struct SIO_DEVICE_RECORD *Record;
} SIO_PROTOCOL_INSTANCE;
static_assert(offsetof(SIO_PROTOCOL_INSTANCE, Record) == SIO_INTERFACE_RECORD_OFFSET, "record pointer");

struct SIO_DEVICE_DESCRIPTION {
  UINT8 Private[SIO_DESCRIPTION_ASL_NAME_OFFSET];
  CHAR8 AslName[5];
};
static_assert(offsetof(SIO_DEVICE_DESCRIPTION, AslName) == SIO_DESCRIPTION_ASL_NAME_OFFSET, "AslName");

struct SIO_DEVICE_RECORD {
  UINT8 Private[SIO_RECORD_DESCRIPTION_OFFSET];
  SIO_DEVICE_DESCRIPTION *Description;
};
static_assert(offsetof(SIO_DEVICE_RECORD, Description) == SIO_RECORD_DESCRIPTION_OFFSET, "description pointer");
