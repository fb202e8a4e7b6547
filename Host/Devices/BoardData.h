// The board driver's BOARD_DATA_PROTOCOL: the board's DSDT image and PCI interrupt routing.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Platform.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/BoardData.h>

namespace host {

class BoardDataDevice {
 public:
  BoardDataDevice(const std::vector<uint8_t> &Dsdt, const std::vector<RoutingEntryDesc> &Routing);
  BoardDataDevice(const BoardDataDevice &) = delete;
  BoardDataDevice &operator=(const BoardDataDevice &) = delete;

  BOARD_DATA_PROTOCOL *Protocol() { return &Interface; }
  void Install(Platform &P) { P.InstallProtocol(gBoardDataProtocolGuid, &Interface); }
  void Reset();  // the images as the board has them, whatever a reader did to them

 private:
  BOARD_DATA_PROTOCOL Interface{};
  std::vector<uint8_t> BoardDsdt, Dsdt;
  std::vector<PCI_ROUTING_ENTRY> BoardRouting, Routing;
};

}  // namespace host
