/*
 * Keeps an untouched and a working copy of the board's DSDT and routing table, and publishes the
 * working one.
 */
#include <Host/Devices/BoardData.h>

namespace host {

BoardDataDevice::BoardDataDevice(const std::vector<uint8_t> &Image, const std::vector<RoutingEntryDesc> &Entries)
    : BoardDsdt(Image) {
  for (const RoutingEntryDesc &E : Entries) {
    PCI_ROUTING_ENTRY R{};
    R.Bus = E.Bus;
    R.Device = E.Device;
    for (size_t P = 0; P < 4; P++) R.Pin[P] = {E.Pins[P].IoApicInput, E.Pins[P].IoApicId};
    BoardRouting.push_back(R);
  }
  Reset();
}

void BoardDataDevice::Reset() {
  Dsdt = BoardDsdt;
  Routing = BoardRouting;
  // Assigning the vectors may move their buffers, so the pointers are taken afterwards; an empty
  // table is published as null.
  Interface.Dsdt = Dsdt.empty() ? nullptr : Dsdt.data();
  Interface.PciRoutingTable = Routing.empty() ? nullptr : Routing.data();
  Interface.PciRoutingTableSize = Routing.size() * sizeof(PCI_ROUTING_ENTRY);
}

}  // namespace host
