// EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL for one root bridge: its resources as QWORD address-space
// descriptors (bus numbers, I/O, memory) closed by an end tag, and its attributes.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Devices/ProtocolInstance.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/PciRootBridgeIo.h>

namespace host {

class PciRootBridge {
 public:
  explicit PciRootBridge(const RootBridgeDesc &Desc);
  PciRootBridge(const PciRootBridge &) = delete;
  PciRootBridge &operator=(const PciRootBridge &) = delete;

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install(Platform &P) { P.InstallProtocol(gEfiPciRootBridgeIoProtocolGuid, Protocol()); }
  void Reset();  // the descriptors as the board has them, whatever a reader did to them

 private:
  static EFI_STATUS EFIAPI GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, UINT64 *Supports,
                                         UINT64 *Attributes);
  static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources);

  ProtocolInstance<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, PciRootBridge> Instance;
  RootBridgeDesc Desc;
  std::vector<uint8_t> Resources;
};

}  // namespace host
