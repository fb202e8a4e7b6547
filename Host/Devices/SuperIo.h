// The board's EFI_SIO_PROTOCOL instances, one handle per device. The platform Super I/O driver's
// instances carry its private device record and description behind the interface and are marked
// as its own; another driver's instance is a bare interface in a pool block of exactly its
// 40 bytes, so that the pool's guards and the sanitizers catch any read past it. The register and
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
  // Another driver's instance gets a fresh pool block at every installation, since a power
  // cycle clears the pool; one whose block cannot be had is not installed.
  void Install(Platform &P);
  size_t Count() const { return Units.size(); }
  // The platform driver's instance of device Index; nullptr for another driver's.
  SIO_PROTOCOL_INSTANCE *Instance(size_t Index) { return Units[Index]->Record ? &Units[Index]->Instance : nullptr; }

 private:
  struct Unit {
    bool Record = true;
    SIO_PROTOCOL_INSTANCE Instance{};
    SIO_DEVICE_RECORD DeviceRecord{};
    std::vector<uint8_t> Description;  // SIO_DEVICE_DESCRIPTION with room for the whole name
  };
  std::vector<std::unique_ptr<Unit>> Units;
};

}  // namespace host
