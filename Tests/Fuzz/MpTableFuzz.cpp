// The MP table builder on boards made from the input through the board model: processors (IDs,
// enabled, the BSP, x2APIC), I/O APICs, root bridges, PCI-to-PCI bridges and interrupt routing,
// each kept to what the board reader accepts. Each input boots a machine of its own and signals
// ReadyToBoot twice. The MP table is absent or reads back with no error-level finding; the
// second signal keeps nothing it allocated but the rebuilt MADT. The driver module it loads has
// no coverage counters (libFuzzer cannot forget those of a module unloaded after each input), so
// the search is steered by the board model and the checker alone.
#include <FuzzFlags.h>
#include <FuzzInput.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <OsView/MachineView.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using testsupport::Check;
using Input = testsupport::FuzzInput;

constexpr size_t MAX_PROCESSORS = 40;
constexpr size_t MAX_IOAPICS = 4;
constexpr size_t MAX_ROOT_BRIDGES = 3;
constexpr size_t MAX_BRIDGES = 6;
constexpr size_t MAX_ROUTES = 24;

void MakeProcessors(Input &In, host::Board &B) {
  B.Processors.clear();
  B.X2Apic = In.Byte() & 1;
  size_t Count = 1 + In.Byte() % MAX_PROCESSORS;
  size_t Bsp = In.Byte() % Count;
  std::set<uint32_t> Ids;
  for (size_t I = 0; I < Count; I++) {
    uint32_t Id = In.Byte();
    if (B.X2Apic) Id |= uint32_t(In.Byte() & 0x03) << 8;
    if (!Ids.insert(Id).second) continue;
    host::ProcessorDesc P;
    P.ApicId = Id;
    P.Bsp = B.Processors.size() == Bsp;
    P.Enabled = P.Bsp || (In.Byte() & 0x07) != 0;
    P.Package = static_cast<uint32_t>(B.Processors.size() / 4);
    P.Core = static_cast<uint32_t>(B.Processors.size() % 4);
    B.Processors.push_back(P);
  }
  // The BSP's slot may have gone to a repeated ID: the first processor takes the part.
  bool HasBsp = false;
  for (const host::ProcessorDesc &P : B.Processors) HasBsp |= P.Bsp;
  if (!HasBsp) B.Processors[0].Bsp = B.Processors[0].Enabled = true;
}

void MakeIoApics(Input &In, host::Board &B) {
  B.IoApics.clear();
  size_t Count = In.Byte() % (MAX_IOAPICS + 1);
  std::set<uint8_t> Ids;
  for (size_t I = 0; I < Count; I++) {
    host::IoApicDesc A;
    A.Address = 0xFEC00000u + uint32_t(I) * 0x1000;
    A.Id = In.Byte() % 16;  // the ID register's four bits, all the board reader accepts
    A.Version = In.Byte();
    A.MaxRedirEntry = In.Byte() % 64;
    if (Ids.insert(A.Id).second) B.IoApics.push_back(A);
  }
}

// Root bridges over consecutive, disjoint bus ranges; bridges below them own secondary buses
// no other bridge or root bridge starts at.
void MakePci(Input &In, host::Board &B) {
  B.RootBridges.clear();
  B.PciDevices.clear();
  size_t Roots = 1 + In.Byte() % MAX_ROOT_BRIDGES;
  unsigned Next = 0;
  for (size_t I = 0; I < Roots && Next <= 0xFF; I++) {
    host::RootBridgeDesc R;
    R.BusMin = static_cast<uint8_t>(Next);
    unsigned Max = Next + In.Byte() % 64;
    R.BusMax = static_cast<uint8_t>(Max > 0xFF ? 0xFF : Max);
    R.BusDescriptor = (In.Byte() & 0x0F) != 0;
    Next = unsigned(R.BusMax) + 1;
    B.RootBridges.push_back(R);
  }
  std::set<unsigned> Taken;
  for (const host::RootBridgeDesc &R : B.RootBridges) Taken.insert(R.BusMin);
  std::set<unsigned> Locations;
  size_t Bridges = In.Byte() % (MAX_BRIDGES + 1);
  for (size_t I = 0; I < Bridges; I++) {
    host::PciDeviceDesc D;
    D.Bus = In.Byte();
    D.Device = In.Byte() % 32;
    D.ClassCode = 0x060400;
    D.HeaderType = 1;
    D.DeviceId = static_cast<uint16_t>(I);
    host::PciBridgeBuses Buses;
    Buses.Primary = D.Bus;
    Buses.Secondary = In.Byte();
    Buses.Subordinate = static_cast<uint8_t>(Buses.Secondary + In.Byte() % (0x100 - Buses.Secondary));
    D.Bridge = Buses;
    D.FailConfigRead = In.Byte() == 0xEE;
    unsigned Location = (unsigned(D.Bus) << 8) | (unsigned(D.Device) << 3);
    if (Taken.count(Buses.Secondary) != 0 || !Locations.insert(Location).second) continue;
    Taken.insert(Buses.Secondary);
    B.PciDevices.push_back(D);
  }
}

// Every pin goes nowhere or to an input an I/O APIC of the board has. Global interrupts below 16
// carry the ISA IRQs (the bases run on in address order): a board that wires PCI pins to them
// shares an edge-triggered ISA line, which the checker rightly flags, so pins reach only inputs
// at global interrupt 16 and up.
void MakeRouting(Input &In, host::Board &B) {
  B.Routing.clear();
  std::vector<unsigned> Bases;
  unsigned Next = 0;
  for (const host::IoApicDesc &A : B.IoApics) {
    Bases.push_back(Next);
    Next += unsigned(A.MaxRedirEntry) + 1;
  }
  size_t Count = In.Byte() % (MAX_ROUTES + 1);
  for (size_t I = 0; I < Count; I++) {
    host::RoutingEntryDesc E;
    E.Bus = In.Byte();
    E.Device = In.Byte() % 32;
    for (host::RoutingPin &Pin : E.Pins) {
      uint8_t Which = In.Byte();
      if (B.IoApics.empty() || Which % (B.IoApics.size() + 1) == 0) continue;
      size_t Index = Which % (B.IoApics.size() + 1) - 1;
      const host::IoApicDesc &A = B.IoApics[Index];
      unsigned First = Bases[Index] >= 16 ? 0 : 16 - Bases[Index];
      if (A.MaxRedirEntry < First) continue;
      Pin.IoApicId = A.Id;
      Pin.IoApicInput = static_cast<uint8_t>(First + In.Byte() % (unsigned(A.MaxRedirEntry) + 1 - First));
    }
    B.Routing.push_back(E);
  }
}

void CheckMpTable(host::Machine &M) {
  osview::Inspection I = osview::InspectMachine(M);
  for (const osview::Finding &F : I.All) {
    if (F.Table != "MP" || F.Severity != osview::Level::Error) continue;
    std::fprintf(stderr, "%s\n", osview::FormatFinding(F).c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  testsupport::TurnOffHostLeakChecks(Argc, Argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const host::Board Default = host::DefaultBoard();
  host::Board B = Default;
  Input In{Data, Size};
  MakeProcessors(In, B);
  MakeIoApics(In, B);
  MakePci(In, B);
  MakeRouting(In, B);
  host::Machine M(B);
  if (M.Boot(UNCOUNTED_DRIVER_MODULE) != EFI_SUCCESS) return 0;
  host::Platform &P = M.platform();
  M.ReadyToBoot(1);
  CheckMpTable(M);
  host::MemorySnapshot Before = P.SnapshotMemory();
  M.ReadyToBoot(1);
  CheckMpTable(M);
  Check(P.LeaksSince(Before, {EfiBootServicesData}).size() <= 1);
  Check(P.Violations().empty());
  return 0;
}
