// A minimal DXE driver: records what it saw at entry in module globals.
#include "TestDriver.h"

#include <Hal/Hal.h>
#include <Host/Core/LoadedImage.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/StatusCode.h>

extern "C" {

UINT32 gTestDriverStarts;
EFI_STATUS gTestDriverLoadedImageStatus;
EFI_SYSTEM_TABLE *gTestDriverLoadedImageTable;
EFI_STATUS gTestDriverReportStatus;
UINT32 gTestDriverCpuidEax;

// Saved at entry because TestDriverAllocate takes no arguments and has no other way to the boot
// services. _ModuleEntryPoint must therefore have run before that call.
static EFI_SYSTEM_TABLE *gSystemTable;

UINT64 EFIAPI TestDriverReadMsr(UINT32 Index) { return HalReadMsr(Index); }

EFI_STATUS EFIAPI TestDriverAllocate(VOID) {
  VOID *Buffer = nullptr;
  return gSystemTable->BootServices->AllocatePool(EfiBootServicesData, 16, &Buffer);
}

EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gSystemTable = SystemTable;
  gTestDriverStarts++;
  EFI_BOOT_SERVICES *Bs = SystemTable->BootServices;

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  gTestDriverLoadedImageStatus =
      Bs->HandleProtocol(ImageHandle, &gHostLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage));
  // A failed lookup leaves the pointer null, so the recorded table keeps its previous value, which
  // is null on a first entry.
  if (LoadedImage != nullptr) gTestDriverLoadedImageTable = LoadedImage->SystemTable;

  EFI_STATUS_CODE_RUNTIME_PROTOCOL *StatusCode = nullptr;
  // This first status survives only if no interface is found; otherwise the result of
  // ReportStatusCode replaces it below.
  gTestDriverReportStatus =
      Bs->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, reinterpret_cast<VOID **>(&StatusCode));
  if (StatusCode != nullptr) {
    gTestDriverReportStatus = StatusCode->ReportStatusCode(EFI_PROGRESS_CODE, 0x03058000, 0, nullptr, nullptr);
  }

  HalCpuid(1, &gTestDriverCpuidEax, nullptr, nullptr, nullptr);
  // Entry succeeds whatever the calls above returned, so a failed lookup shows only in the
  // recorded globals.
  return EFI_SUCCESS;
}
}
