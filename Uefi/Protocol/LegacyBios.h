/*
 * Describes a twelve-entry firmware service table in which two entries can be called with checked
 * arguments: one reserves space in a legacy region, the other copies data into the space so
 * obtained. The remaining entries mainly hold their slots, which keeps those two at the offsets
 * where the firmware placed them.
 */
#pragma once

#include <Uefi/Base.h>

struct EFI_LEGACY_BIOS_PROTOCOL;

// The services this driver never calls are declared with a generic signature: their real
// argument types (register sets, BBS tables) belong to the compatibility module.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_UNUSED_SERVICE)(EFI_LEGACY_BIOS_PROTOCOL *This, ...);

// Region selector bits of GetLegacyRegion.
#define LEGACY_REGION_F0000 0x01
#define LEGACY_REGION_E0000 0x02

// Has to come before CopyLegacyRegion, which takes the address returned through
// LegacyMemoryAddress as its destination.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_GET_LEGACY_REGION)(EFI_LEGACY_BIOS_PROTOCOL *This,
                                                              UINTN LegacyMemorySize, UINTN Region,
                                                              UINTN Alignment, VOID **LegacyMemoryAddress);
// Destination comes before source; both are VOID *, so the compiler accepts them swapped.
typedef EFI_STATUS(EFIAPI *EFI_LEGACY_BIOS_COPY_LEGACY_REGION)(EFI_LEGACY_BIOS_PROTOCOL *This,
                                                               UINTN LegacyMemorySize, VOID *LegacyMemoryAddress,
                                                               VOID *LegacyMemorySourceAddress);

struct EFI_LEGACY_BIOS_PROTOCOL {
  EFI_LEGACY_BIOS_UNUSED_SERVICE Int86;
  EFI_LEGACY_BIOS_UNUSED_SERVICE FarCall86;
  EFI_LEGACY_BIOS_UNUSED_SERVICE CheckPciRom;
  EFI_LEGACY_BIOS_UNUSED_SERVICE InstallPciRom;
  EFI_LEGACY_BIOS_UNUSED_SERVICE LegacyBoot;
  EFI_LEGACY_BIOS_UNUSED_SERVICE UpdateKeyboardLedStatus;
  EFI_LEGACY_BIOS_UNUSED_SERVICE GetBbsInfo;
  EFI_LEGACY_BIOS_UNUSED_SERVICE ShadowAllLegacyOproms;
  EFI_LEGACY_BIOS_UNUSED_SERVICE PrepareToBootEfi;
  EFI_LEGACY_BIOS_GET_LEGACY_REGION GetLegacyRegion;
  EFI_LEGACY_BIOS_COPY_LEGACY_REGION CopyLegacyRegion;
  EFI_LEGACY_BIOS_UNUSED_SERVICE BootUnconventionalDevice;
};
// Nine 8-byte pointers come first, 9 * 8 = 72; a moved entry would call the wrong service.
static_assert(offsetof(EFI_LEGACY_BIOS_PROTOCOL, GetLegacyRegion) == 72, "GetLegacyRegion");
static_assert(sizeof(EFI_LEGACY_BIOS_PROTOCOL) == 96, "legacy BIOS protocol");
