// The Super I/O driver's EFI_SIO_PROTOCOL instances, one handle per device, each with the
// driver's private device record and description behind the interface. The register and
// resource services are not modelled and answer EFI_UNSUPPORTED.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/SuperIo.h>

#include <memory>

namespace host {

class SuperIoDevices {
 public:
  explicit SuperIoDevices(const std::vector<SuperIoDesc> &Devices);
  void Install(Platform &P);
  size_t Count() const { return Units.size(); }
  SIO_PROTOCOL_INSTANCE *Instance(size_t Index) { return &Units[Index]->Instance; }

 private:
  struct Unit {
    SIO_PROTOCOL_INSTANCE Instance{};
    SIO_DEVICE_RECORD Record{};
    std::vector<uint8_t> Description;  // SIO_DEVICE_DESCRIPTION with room for the whole name
  };
  std::vector<std::unique_ptr<Unit>> Units;
};

}  // namespace host
