/*
 * Builds the board's Super I/O devices once and publishes them on request. The constructor
 * prepares a Unit for each device, and Install either publishes the Unit's own instance under two
 * GUIDs on one handle or copies the bare service table into a pool block.
 */
#include <Host/Devices/SuperIo.h>

#include <algorithm>
#include <cstring>

namespace host {
namespace {

EFI_STATUS EFIAPI RegisterAccess(CONST EFI_SIO_PROTOCOL *, BOOLEAN, BOOLEAN, UINT8, UINT8 *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI GetResources(CONST EFI_SIO_PROTOCOL *, ACPI_RESOURCE_HEADER_PTR *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetResources(CONST EFI_SIO_PROTOCOL *, ACPI_RESOURCE_HEADER_PTR) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI PossibleResources(CONST EFI_SIO_PROTOCOL *, ACPI_RESOURCE_HEADER_PTR *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI Modify(CONST EFI_SIO_PROTOCOL *, CONST EFI_SIO_REGISTER_MODIFY *, UINTN) { return EFI_UNSUPPORTED; }

constexpr EFI_SIO_PROTOCOL kServices = {RegisterAccess, GetResources, SetResources, PossibleResources, Modify};

}  // namespace

SuperIoDevices::SuperIoDevices(const std::vector<SuperIoDesc> &Devices) {
  for (const SuperIoDesc &D : Devices) {
    // Each Unit has its own allocation, so the pointers into it stay valid while Units grows.
    auto U = std::make_unique<Unit>();
    U->Record = D.Record;
    if (D.Record) {
      // The zero fill also terminates the name, hence the + 1. The buffer must not be resized
      // later, as DeviceRecord keeps a pointer into it.
      U->Description.assign(std::max(sizeof(SIO_DEVICE_DESCRIPTION), SIO_DESCRIPTION_ASL_NAME_OFFSET + D.AslName.size() + 1), 0);
      std::memcpy(U->Description.data() + SIO_DESCRIPTION_ASL_NAME_OFFSET, D.AslName.data(), D.AslName.size());
      U->DeviceRecord.Description = reinterpret_cast<SIO_DEVICE_DESCRIPTION *>(U->Description.data());
      U->Instance.Sio = kServices;
      U->Instance.Record = &U->DeviceRecord;
    }
    Units.push_back(std::move(U));
  }
}

void SuperIoDevices::Install(Platform &P) {
  for (auto &U : Units) {
    if (U->Record) {
      EFI_HANDLE Handle = P.InstallProtocol(gEfiSioProtocolGuid, &U->Instance);
      // Passing the handle puts the second protocol on the same device.
      P.InstallProtocol(gPlatformSioInstanceProtocolGuid, &U->Instance, Handle);
      continue;
    }
    VOID *Block;
    // Boot services must be available by now; a failed allocation skips just this device.
    if (EFI_ERROR(P.BootServices()->AllocatePool(EfiBootServicesData, sizeof(EFI_SIO_PROTOCOL), &Block))) continue;
    std::memcpy(Block, &kServices, sizeof kServices);
    P.InstallProtocol(gEfiSioProtocolGuid, Block);
  }
}

}  // namespace host
