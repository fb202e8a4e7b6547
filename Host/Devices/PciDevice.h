// EFI_PCI_IO_PROTOCOL for one PCI function: configuration reads and writes over its 256-byte
// configuration space and its location.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Devices/ProtocolInstance.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/PciIo.h>

#include <array>

namespace host {

class PciDevice {
 public:
  explicit PciDevice(const PciDeviceDesc &Desc);
  PciDevice(const PciDevice &) = delete;
  PciDevice &operator=(const PciDevice &) = delete;

  EFI_PCI_IO_PROTOCOL *Protocol() { return &Instance.Interface; }
  void Install(Platform &P) { P.InstallProtocol(gEfiPciIoProtocolGuid, Protocol()); }
  void Reset();  // power-on configuration space

 private:
  static EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                      UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                       UINTN Count, VOID *Buffer);
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                       UINTN *Function);
  // The bytes a configuration access covers, or false when it leaves the space.
  static bool Span(EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, size_t &Bytes);

  ProtocolInstance<EFI_PCI_IO_PROTOCOL, PciDevice> Instance;
  PciDeviceDesc Desc;
  std::array<uint8_t, 256> Config{};
};

}  // namespace host
