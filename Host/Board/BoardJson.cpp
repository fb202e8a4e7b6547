// The board file: one JSON object, every key checked, every number a JSON integer or a decimal
// or 0x hex string.
#include <Host/Board/BoardParse.h>
#include <Host/Board/DsdtFile.h>
#include <Host/Board/GeneratedDsdt.h>
#include <Host/Board/InputFile.h>
#include <Host/Board/JsonReader.h>
#include <Host/Board/SetupVariables.h>

#include <Uefi/Protocol/BoardData.h>

#include <set>

namespace host {
namespace {

// Turns the JSON text of a board file into a Board, section by section, and stops at the first
// thing that does not fit. Each parser lists the keys it knows, reads numbers against a maximum,
// and checks the new item against what the Board already holds. That makes the order matter:
// processors come first, I/O APICs before the routing that names them, root bridges before PCI
// devices. Values the file leaves out are derived afterwards, and a DSDT is generated last, from
// the finished Board. LoadBoard reads the file and goes through ParseBoard to ParseBoardWith,
// which runs the sections.
constexpr uint32_t IoApicWindowBase = 0xFEC00000;
// Exclusive end: the last page that passes is 0xFECFF000.
constexpr uint32_t IoApicWindowEnd = 0xFED00000;
// Every enabled application processor gets a thread of its own for as long as its machine lives.
constexpr size_t MaxProcessors = 1024;
// Root bridges of a generated DSDT are PC00 to PCFF.
constexpr size_t MaxRootBridges = 256;
constexpr uint8_t MaxIoApicId = 0x0F;
// The F-segment, 0xF0000 to 0xFFFFF, which the legacy BIOS protocol hands out in paragraphs.
constexpr uint32_t LegacySegmentBytes = 0x10000;

// The match is exact, including case. Nothing is returned after Fail, so this relies on Fail not
// coming back.
Presence ParsePresence(const JsonNode &Node) {
  std::string S = Node.String();
  if (S == "present") return Presence::Present;
  if (S == "later") return Presence::Later;
  if (S == "absent") return Presence::Absent;
  Node.Fail("expected \"present\", \"later\" or \"absent\"");
}

// The starting values for every processor, whether generated or listed; a register the file omits
// keeps its built-in value. EBX is not accepted here because it holds the APIC ID and so differs
// per processor; ParseProcessors fills it in.
CpuidLeaf1 DefaultCpuid(const JsonNode &Processors) {
  CpuidLeaf1 Cpuid{0x00050657, 0, 0x7FFEFBFF, 0xBFEBFBFF};
  if (!Processors.Has("cpuid")) return Cpuid;
  JsonNode Node = Processors["cpuid"];
  Node.ExpectKeys({"eax", "ecx", "edx"});
  Cpuid.Eax = Node.Uint<uint32_t>("eax", Cpuid.Eax);
  Cpuid.Ecx = Node.Uint<uint32_t>("ecx", Cpuid.Ecx);
  Cpuid.Edx = Node.Uint<uint32_t>("edx", Cpuid.Edx);
  return Cpuid;
}

// One processor as it is added; Where is the list item, or the generator that made it.
void CheckProcessor(const JsonNode &Where, const ProcessorDesc &P, bool X2Apic, std::set<uint32_t> &Ids) {
  std::string Which = "processor with APIC ID " + std::to_string(P.ApicId);
  // Ids is shared by all calls for one board, so the failed insert catches a repeat anywhere in
  // the list.
  if (!Ids.insert(P.ApicId).second) Where.Fail(Which + " is listed twice");
  if (P.ApicId == 0xFFFFFFFF) Where.Fail("APIC ID 0xFFFFFFFF is the broadcast ID");
  // Without x2APIC an ID has eight bits: 255 passes, 256 does not.
  if (P.ApicId > 0xFF && !X2Apic) Where.Fail(Which + " needs \"x2apic\": true");
  if (P.Bsp && !P.Enabled) Where.Fail(Which + ": the BSP must be enabled");
}

// Runs once all processors are known. A generated board ends up here with zero BSPs when
// "bspApicId" names an ID that no processor got.
void CheckBsp(const JsonNode &Node, const Board &B) {
  if (B.Processors.empty()) Node.Fail("a board needs at least one processor");
  size_t Bsps = 0;
  for (const ProcessorDesc &P : B.Processors) Bsps += P.Bsp;
  if (Bsps != 1) Node.Fail("exactly one processor must be the BSP (found " + std::to_string(Bsps) + ")");
}

// Sockets of cores of threads; socket s starts at APIC ID s * socketApicStride, so a stride larger
// than cores * threads leaves a gap between sockets.
void GenerateProcessors(const JsonNode &Node, const CpuidLeaf1 &Cpuid, Board &B) {
  Node.ExpectKeys({"sockets", "cores", "threads", "socketApicStride", "bspApicId", "disabledApicIds"});
  // These three maxima keep the product below within 32 bits: 64 * 256 * 16 is 262144, so the
  // comparison with MaxProcessors cannot be fooled by a wrap.
  uint32_t Sockets = static_cast<uint32_t>(Node["sockets"].Uint(64));
  uint32_t Cores = static_cast<uint32_t>(Node["cores"].Uint(256));
  uint32_t Threads = static_cast<uint32_t>(Node["threads"].Uint(16));
  if (Sockets == 0 || Cores == 0 || Threads == 0) Node.Fail("sockets, cores and threads must be at least 1");
  if (Sockets * Cores * Threads > MaxProcessors) Node.Fail("more than " + std::to_string(MaxProcessors) + " processors");
  // The default stride is the smallest power of two that holds one socket. With 6 cores of 2
  // threads, 12 IDs are needed and the stride becomes 16, so socket 1 starts at APIC ID 16.
  uint32_t Stride = 1;
  while (Stride < Cores * Threads) Stride <<= 1;
  Stride = Node.Uint<uint32_t>("socketApicStride", Stride);
  // A smaller stride would let one socket's IDs run into the next. The default is never smaller,
  // so the key exists whenever this fails.
  if (Stride < Cores * Threads) Node["socketApicStride"].Fail("smaller than cores * threads");
  // The sum is one past the highest ID, computed in 64 bits so that it cannot wrap. A sum of
  // exactly 0xFFFFFFFF is still fine, as the highest ID is then 0xFFFFFFFE.
  if (uint64_t{Sockets - 1} * Stride + Cores * Threads > 0xFFFFFFFF) Node["socketApicStride"].Fail("APIC IDs run past 0xFFFFFFFE");
  std::set<uint32_t> Disabled;
  if (Node.Has("disabledApicIds")) {
    // The set is only looked up while processors are made, so an ID that falls in a gap between
    // sockets has no effect.
    for (const JsonNode &Id : Node["disabledApicIds"].Items()) Disabled.insert(static_cast<uint32_t>(Id.Uint(~0U)));
  }
  // The default, 0, is the first thread of the first socket. If that ID is also in the disabled
  // set, CheckProcessor rejects the board.
  uint32_t Bsp = Node.Uint<uint32_t>("bspApicId", 0);
  std::set<uint32_t> Ids;
  for (uint32_t S = 0; S < Sockets; S++) {
    for (uint32_t C = 0; C < Cores; C++) {
      for (uint32_t T = 0; T < Threads; T++) {
        ProcessorDesc P;
        // With a stride of 16 and 2 threads per core, socket 1, core 3, thread 1 gets 16 + 6 + 1 =
        // 23.
        P.ApicId = S * Stride + C * Threads + T;
        P.Enabled = Disabled.count(P.ApicId) == 0;
        P.Bsp = P.ApicId == Bsp;
        P.Package = S, P.Core = C, P.Thread = T;
        P.Cpuid = Cpuid;
        CheckProcessor(Node, P, B.X2Apic, Ids);
        B.Processors.push_back(P);
      }
    }
  }
  // Counts are for one socket, and disabled processors are included. For 8 cores of 2 threads this
  // gives 0x80010.
  B.Msr35 = (static_cast<uint64_t>(Cores) << 16) | (Cores * Threads);
}

// Takes processors one by one, in file order, which becomes the order in the Board. Only the APIC
// ID has no default here.
void ListProcessors(const JsonNode &Node, const CpuidLeaf1 &Cpuid, Board &B) {
  std::set<uint32_t> Ids;
  std::vector<JsonNode> Items = Node.Items();
  if (Items.size() > MaxProcessors) Node.Fail("more than " + std::to_string(MaxProcessors) + " processors");
  for (const JsonNode &Item : Items) {
    Item.ExpectKeys({"apicId", "enabled", "bsp", "package", "core", "thread", "cpuid"});
    ProcessorDesc P;
    P.ApicId = static_cast<uint32_t>(Item["apicId"].Uint(~0U));
    P.Enabled = Item.Has("enabled") ? Item["enabled"].Bool() : true;
    P.Bsp = Item.Has("bsp") && Item["bsp"].Bool();
    P.Package = Item.Uint<uint32_t>("package", 0);
    // The default core number is the position in the list, so items that leave it out count as
    // separate cores. Threads that share a core need the same explicit "core".
    P.Core = Item.Uint<uint32_t>("core", static_cast<uint32_t>(B.Processors.size()));
    P.Thread = Item.Uint<uint32_t>("thread", 0);
    P.Cpuid = Cpuid;
    if (Item.Has("cpuid")) {
      JsonNode C = Item["cpuid"];
      C.ExpectKeys({"eax", "ebx", "ecx", "edx"});
      P.Cpuid.Eax = C.Uint<uint32_t>("eax", P.Cpuid.Eax);
      // Zero is the mark for "not given": ParseProcessors replaces it with a derived value, and it
      // does so for an explicit 0 as well.
      P.Cpuid.Ebx = C.Uint<uint32_t>("ebx", 0);
      P.Cpuid.Ecx = C.Uint<uint32_t>("ecx", P.Cpuid.Ecx);
      P.Cpuid.Edx = C.Uint<uint32_t>("edx", P.Cpuid.Edx);
    }
    CheckProcessor(Item, P, B.X2Apic, Ids);
    B.Processors.push_back(P);
  }
  // Without an explicit MSR 0x35, package 0 tells: its processors are the threads, its distinct
  // core numbers the cores.
  std::set<uint32_t> Cores;
  uint64_t Threads = 0;
  for (const ProcessorDesc &P : B.Processors) {
    // Other packages are skipped because the register describes a single package. Disabled
    // processors of package 0 do count.
    if (P.Package != 0) continue;
    Threads++;
    Cores.insert(P.Core);
  }
  // Four processors in package 0 with core numbers 0, 0, 1, 1 give 2 cores and 4 threads, or
  // 0x20004.
  B.Msr35 = (static_cast<uint64_t>(Cores.size()) << 16) | Threads;
}

void ParseProcessors(const JsonNode &Node, Board &B) {
  Node.ExpectKeys({"generate", "list", "cpuid", "msr35", "x2apic"});
  // Must be known before any processor is added, since CheckProcessor uses it to decide whether
  // IDs above 255 are allowed.
  B.X2Apic = Node.Has("x2apic") && Node["x2apic"].Bool();
  CpuidLeaf1 Cpuid = DefaultCpuid(Node);
  // The two tests are equal when both keys are there or both are missing, and either case is an
  // error.
  if (Node.Has("generate") == Node.Has("list")) Node.Fail("give exactly one of \"generate\" and \"list\"");
  if (Node.Has("generate")) GenerateProcessors(Node["generate"], Cpuid, B);
  else ListProcessors(Node["list"], Cpuid, B);
  // Replaces the value computed from the topology. It has to come before the EBX step below, which
  // takes its logical processor count from here.
  if (Node.Has("msr35")) B.Msr35 = Node["msr35"].Uint(0xFFFFFFFF);
  CheckBsp(Node, B);
  // CPUID.1:EBX carries the initial APIC ID, the logical processors per package and the CLFLUSH
  // line size in quadwords; an explicit value in the list wins.
  uint32_t Logical = static_cast<uint32_t>(std::min<uint64_t>(B.Msr35 & 0xFFFF, 0xFF));
  for (ProcessorDesc &P : B.Processors) {
    // APIC ID 0x23 with 16 threads gives 0x23100800. An ID above 255 contributes only its low
    // eight bits, and Logical is capped at 255 so that it cannot spill into the APIC ID byte.
    if (P.Cpuid.Ebx == 0) P.Cpuid.Ebx = ((P.ApicId & 0xFF) << 24) | (Logical << 16) | (8 << 8);
  }
}

// Fills B.IoApics, which CheckPinTarget later searches by ID. Addresses and IDs must each be
// unique across the whole list.
void ParseIoApics(const JsonNode &Node, Board &B) {
  std::set<uint32_t> Addresses;
  std::set<uint8_t> Ids;
  for (const JsonNode &Item : Node.Items()) {
    Item.ExpectKeys({"address", "id", "version", "maxRedirEntry"});
    IoApicDesc A;
    A.Address = static_cast<uint32_t>(Item["address"].Uint(~0U));
    // The end is exclusive, and the low twelve bits must be zero for 4 KiB alignment: 0xFEC01000
    // passes, 0xFEC00800 does not.
    if (A.Address < IoApicWindowBase || A.Address >= IoApicWindowEnd || (A.Address & 0xFFF) != 0)
      Item["address"].Fail("an I/O APIC sits on a 4 KiB boundary from 0xFEC00000 up to 0xFECFF000");
    if (!Addresses.insert(A.Address).second) Item["address"].Fail("two I/O APICs at one address");
    // The driver takes the ID from bits 24 to 27 of the ID register; a higher ID would be
    // published as the one its low four bits make.
    uint64_t Id = Item["id"].Uint(0xFF);
    if (Id > MaxIoApicId)
      Item["id"].Fail("I/O APIC ID " + std::to_string(Id) + " does not fit the four ID bits the driver reads (0 to " +
                      std::to_string(MaxIoApicId) + ")");
    A.Id = static_cast<uint8_t>(Id);
    // The MADT and the MP table name I/O APICs by ID, so two with one ID cannot be told apart.
    if (!Ids.insert(A.Id).second) Item["id"].Fail("two I/O APICs with ID " + std::to_string(A.Id));
    A.Version = Item.Uint<uint8_t>("version", A.Version);
    // This is the number of the last input, not a count: the default of 23 means 24 inputs.
    A.MaxRedirEntry = Item.Uint<uint8_t>("maxRedirEntry", A.MaxRedirEntry);
    B.IoApics.push_back(A);
  }
}

// Combines the named controls into one mask; a name given twice changes nothing. An empty list
// yields 0, which is still a stored value and thus differs from leaving "osc" out: the bridge then
// has an _OSC that grants none of these controls.
uint32_t ParseOscControls(const JsonNode &Node) {
  uint32_t Controls = 0;
  for (const JsonNode &Item : Node.Items()) {
    std::string Name = Item.String();
    const OscControlName *Found = nullptr;
    for (const OscControlName &C : OscControlNames)
      if (Name == C.Name) Found = &C;
    if (Found == nullptr) {
      std::string Known;
      // Built only on failure, so that the message lists exactly the names the table accepts.
      for (const OscControlName &C : OscControlNames) Known += std::string(Known.empty() ? "" : ", ") + C.Name;
      Item.Fail("unknown _OSC control (expected one of: " + Known + ")");
    }
    Controls |= Found->Bit;
  }
  return Controls;
}

void ParseRootBridge(const JsonNode &Item, Board &B) {
  Item.ExpectKeys({"segment", "buses", "supports", "attributes", "ranges", "osc"});
  // Tested before the new bridge is added, so the 256th is accepted and the 257th fails.
  if (B.RootBridges.size() == MaxRootBridges) Item.Fail("more than " + std::to_string(MaxRootBridges) + " root bridges");
  RootBridgeDesc R;
  R.Segment = Item.Uint<uint32_t>("segment", 0);
  // An explicit null means that no bus-number range is reported. BusMin and BusMax then keep their
  // defaults and take no part in the overlap check.
  R.BusDescriptor = !Item["buses"].IsNull();
  if (R.BusDescriptor) {
    std::vector<JsonNode> Buses = Item["buses"].Items();
    if (Buses.size() != 2) Item["buses"].Fail("expected [first, last], or null for no bus-number descriptor");
    R.BusMin = static_cast<uint8_t>(Buses[0].Uint(0xFF));
    R.BusMax = static_cast<uint8_t>(Buses[1].Uint(0xFF));
    if (R.BusMax < R.BusMin) Item["buses"].Fail("the last bus is below the first");
  }
  // Every bus has one bridge in front of it: root bridges' bus ranges never overlap.
  for (size_t Other = 0; R.BusDescriptor && Other < B.RootBridges.size(); Other++) {
    const RootBridgeDesc &O = B.RootBridges[Other];
    // Two ranges overlap when each starts no later than the other ends. Buses 0 to 0x7F and 0x80
    // to 0xFF pass, while 0 to 0x80 and 0x80 to 0xFF share bus 0x80 and fail. Equal bus numbers in
    // different segments do not clash.
    if (O.BusDescriptor && O.Segment == R.Segment && R.BusMin <= O.BusMax && O.BusMin <= R.BusMax)
      Item["buses"].Fail("buses " + std::to_string(R.BusMin) + " to " + std::to_string(R.BusMax) +
                         " overlap those of root bridge " + std::to_string(Other));
  }
  R.Supports = Item.Uint<uint64_t>("supports", 0);
  // Unless stated otherwise, every supported attribute is also switched on.
  R.Attributes = Item.Uint<uint64_t>("attributes", R.Supports);
  if (Item.Has("ranges")) {
    for (const JsonNode &Range : Item["ranges"].Items()) {
      Range.ExpectKeys({"type", "base", "length"});
      AddressRange A;
      std::string Type = Range["type"].String();
      if (Type == "io") A.Kind = RangeKind::Io;
      else if (Type == "memory") A.Kind = RangeKind::Memory;
      else if (Type == "prefetchable") A.Kind = RangeKind::Prefetchable;
      else Range["type"].Fail("expected \"io\", \"memory\" or \"prefetchable\"");
      A.Base = Range["base"].Uint(~0ULL);
      A.Length = Range["length"].Uint(~0ULL - A.Base + 1);
      R.Ranges.push_back(A);
    }
  }
  // Without the key OscControl stays empty, which marks a conventional PCI bridge.
  if (Item.Has("osc")) R.OscControl = ParseOscControls(Item["osc"]);
  B.RootBridges.push_back(R);
}

// A secondary bus is the bridge's own: neither another bridge's secondary bus nor a root bus.
void CheckSecondaryBus(const JsonNode &Node, uint32_t Segment, uint8_t Bus, const Board &B) {
  std::string Which = "bus " + std::to_string(Bus) + " is already ";
  for (size_t R = 0; R < B.RootBridges.size(); R++) {
    const RootBridgeDesc &Root = B.RootBridges[R];
    // Only the first bus of the range is the root bus; the other buses of the range are free for
    // bridges to use as secondary buses. A root bridge without a bus range has no known root bus
    // to compare.
    if (Root.BusDescriptor && Root.Segment == Segment && Root.BusMin == Bus)
      Node.Fail(Which + "the root bus of root bridge " + std::to_string(R));
  }
  // Sees only the devices parsed so far. That is enough, because of two clashing bridges the later
  // one finds the earlier.
  for (const PciDeviceDesc &D : B.PciDevices) {
    if (D.Bridge && D.Segment == Segment && D.Bridge->Secondary == Bus)
      Node.Fail(Which + "the secondary bus of the bridge at bus " + std::to_string(D.Bus) + " device " +
                std::to_string(D.Device) + " function " + std::to_string(D.Function));
  }
}

// Reads one device and appends it to the Board. Locations is shared by the whole device list and
// must start empty for each board.
void ParsePciDevice(const JsonNode &Item, Board &B, std::set<uint64_t> &Locations) {
  Item.ExpectKeys({"segment", "bus", "device", "function", "vendorId", "deviceId", "classCode", "revision",
                   "headerType", "bridge", "failConfigRead"});
  PciDeviceDesc D;
  D.Segment = Item.Uint<uint32_t>("segment", 0);
  D.Bus = static_cast<uint8_t>(Item["bus"].Uint(0xFF));
  D.Device = static_cast<uint8_t>(Item["device"].Uint(31));
  D.Function = static_cast<uint8_t>(Item.Has("function") ? Item["function"].Uint(7) : 0);
  // The key packs segment, bus, 5-bit device and 3-bit function without overlap. In segment 0, bus
  // 0x3A, device 0x1C, function 2 becomes 0x3AE2.
  if (!Locations.insert((uint64_t{D.Segment} << 16) | (D.Bus << 8) | (D.Device << 3) | D.Function).second)
    Item.Fail("two PCI devices at one location");
  D.VendorId = Item.Uint<uint16_t>("vendorId", D.VendorId);
  // A configuration read of an empty slot returns all ones, so software would take such a device
  // for a missing one.
  if (D.VendorId == 0xFFFF) Item["vendorId"].Fail("0xFFFF means no device");
  D.DeviceId = Item.Uint<uint16_t>("deviceId", 0);
  D.ClassCode = static_cast<uint32_t>(Item["classCode"].Uint(0xFFFFFF));
  D.Revision = Item.Uint<uint8_t>("revision", 0);
  // The shift drops the programming interface, so 0x060400 and 0x060401 both count as PCI-to-PCI
  // bridges.
  bool PciBridge = (D.ClassCode >> 8) == 0x0604;
  // The bus numbers are accepted for any class code, but only the PCI-to-PCI class requires them.
  if (Item.Has("bridge")) {
    JsonNode N = Item["bridge"];
    N.ExpectKeys({"primary", "secondary", "subordinate"});
    PciBridgeBuses Buses;
    Buses.Primary = static_cast<uint8_t>(N["primary"].Uint(0xFF));
    Buses.Secondary = static_cast<uint8_t>(N["secondary"].Uint(0xFF));
    // By default no further buses lie behind the secondary bus.
    Buses.Subordinate = static_cast<uint8_t>(N.Has("subordinate") ? N["subordinate"].Uint(0xFF) : Buses.Secondary);
    if (Buses.Subordinate < Buses.Secondary) N.Fail("subordinate bus below secondary bus");
    // The new device is not in B.PciDevices yet, so it cannot clash with itself.
    CheckSecondaryBus(N["secondary"], D.Segment, Buses.Secondary, B);
    D.Bridge = Buses;
  } else if (PciBridge) {
    Item.Fail("a PCI-to-PCI bridge (class 0x0604xx) needs \"bridge\" bus numbers");
  }
  // Type 1 is the bridge header layout, type 0 the ordinary one. The multifunction bit, 0x80, is
  // not derived from the device list; a file that wants it must state it here.
  D.HeaderType = Item.Uint<uint8_t>("headerType", D.Bridge ? 1 : 0);
  D.FailConfigRead = Item.Has("failConfigRead") && Item["failConfigRead"].Bool();
  B.PciDevices.push_back(D);
}

// A pin routed to an input no I/O APIC has would reach the operating system as an interrupt
// that never arrives. Two zero bytes are how the routing table says "not connected".
void CheckPinTarget(const std::vector<JsonNode> &Pair, const RoutingPin &Pin, const Board &B) {
  // Because 0/0 is reserved for this, input 0 of the I/O APIC with ID 0 cannot be given as a
  // connected target.
  if (Pin.IoApicInput == 0 && Pin.IoApicId == 0) return;
  for (const IoApicDesc &A : B.IoApics) {
    if (A.Id != Pin.IoApicId) continue;
    // The last input itself is valid: with a MaxRedirEntry of 23, input 23 passes and 24 fails.
    if (Pin.IoApicInput > A.MaxRedirEntry)
      Pair[0].Fail("input " + std::to_string(Pin.IoApicInput) + " is past the last input (" +
                   std::to_string(A.MaxRedirEntry) + ") of the I/O APIC with ID " + std::to_string(A.Id));
    // ParseIoApics has made the IDs unique, so the first match settles it.
    return;
  }
  Pair[1].Fail("no I/O APIC has ID " + std::to_string(Pin.IoApicId));
}

// Reads the interrupt routing, one entry per bus and device. The I/O APICs must be in the Board by
// now, or every connected pin would be rejected.
void ParseRouting(const JsonNode &Node, Board &B) {
  for (const JsonNode &Item : Node.Items()) {
    Item.ExpectKeys({"bus", "device", "pins"});
    RoutingEntryDesc E;
    E.Bus = static_cast<uint8_t>(Item["bus"].Uint(0xFF));
    E.Device = static_cast<uint8_t>(Item["device"].Uint(31));
    std::vector<JsonNode> Pins = Item["pins"].Items();
    if (Pins.size() != 4) Item["pins"].Fail("expected four pins (INTA to INTD), each [input, I/O APIC ID] or null");
    for (size_t P = 0; P < 4; P++) {
      // A null pin keeps the 0/0 it was created with, the mark for "not connected".
      if (Pins[P].IsNull()) continue;
      std::vector<JsonNode> Pair = Pins[P].Items();
      if (Pair.size() != 2) Pins[P].Fail("expected [I/O APIC input, I/O APIC ID]");
      E.Pins[P].IoApicInput = static_cast<uint8_t>(Pair[0].Uint(0xFF));
      E.Pins[P].IoApicId = static_cast<uint8_t>(Pair[1].Uint(0xFF));
      CheckPinTarget(Pair, E.Pins[P], B);
    }
    B.Routing.push_back(E);
  }
  // The board-data protocol counts routing bytes in 16 bits.
  if (B.Routing.size() * sizeof(PCI_ROUTING_ENTRY) > 0xFFFF) Node.Fail("too many routing entries");
}

// The order here is fixed, whatever the order of the keys in the file: CheckSecondaryBus compares
// each bridge with the root bridges, so those have to come first.
void ParsePci(const JsonNode &Node, Board &B) {
  Node.ExpectKeys({"rootBridges", "devices", "routing"});
  if (Node.Has("rootBridges"))
    for (const JsonNode &Item : Node["rootBridges"].Items()) ParseRootBridge(Item, B);
  std::set<uint64_t> Locations;
  if (Node.Has("devices"))
    for (const JsonNode &Item : Node["devices"].Items()) ParsePciDevice(Item, B, Locations);
  if (Node.Has("routing")) ParseRouting(Node["routing"], B);
}

void ParseSuperIo(const JsonNode &Node, Board &B) {
  for (const JsonNode &Item : Node.Items()) {
    Item.ExpectKeys({"aslName", "statusBit", "record"});
    SuperIoDesc D;
    D.Record = !Item.Has("record") || Item["record"].Bool();
    // Such an instance has neither name nor status bit, so giving one is reported as an error
    // instead of being dropped silently.
    if (!D.Record) {
      for (const char *Key : {"aslName", "statusBit"})
        if (Item.Has(Key)) Item[Key].Fail("another driver's instance (\"record\": false) has no record to hold it");
      B.SuperIo.push_back(D);
      continue;
    }
    D.AslName = Item["aslName"].String();
    // Longer than a name segment is allowed so that boards can feed the driver odd names.
    if (D.AslName.size() > 8) Item["aslName"].Fail("at most 8 characters");
    // Space is refused too. Bytes above 0x7F fail whether char is signed or not: as negative
    // values they are below 0x21, as positive ones above 0x7E.
    for (char C : D.AslName)
      if (C < 0x21 || C > 0x7E) Item["aslName"].Fail("printable ASCII only");
    // The status variable is 16 bits wide, so bit 15 is the highest. Without the key the device
    // has no bit and adds nothing in DeriveVariables.
    if (Item.Has("statusBit")) D.StatusBit = static_cast<unsigned>(Item["statusBit"].Uint(15));
    B.SuperIo.push_back(D);
  }
}

// A stated size; none gives the variable its usual size.
size_t VariableSize(const JsonNode &Node) {
  // Zero stands for "not stated", which is why an explicit size of 0 has to be refused below.
  if (!Node.Has("size")) return 0;
  size_t Size = Node["size"].Uint(0x10000);
  if (Size == 0) Node["size"].Fail("a variable holds at least one byte");
  return Size;
}

// Starts from the variable MakeVariable builds for the schema and overwrites just the fields the
// file names.
BoardVariable ParseFieldVariable(const JsonNode &Node, const VariableSchema &Schema) {
  Node.ExpectKeys({"size", "fields"});
  BoardVariable V = MakeVariable(Schema, VariableSize(Node));
  if (!Node.Has("fields")) return V;
  for (const auto &[Name, Value] : Node["fields"].Members()) {
    const VariableField *Field = FindVariableField(Schema, Name);
    if (Field == nullptr) Value.Fail("unknown field (expected one of: " + KnownFieldNames(Schema) + ")");
    // Checked against the actual size, since "size" may make the variable shorter than its schema.
    // A 2-byte field at offset 7 needs 9 bytes and is refused in an 8-byte variable.
    if (Field->Offset + Field->Width > V.Data.size())
      Value.Fail("field at offset " + std::to_string(Field->Offset) + " lies outside the " +
                 std::to_string(V.Data.size()) + "-byte variable");
    WriteVariableValue(V, Field->Offset, Field->Width, Value.Uint(MaxFieldValue(Field->Width)));
  }
  return V;
}

// Accepts two forms: a bare number, which gives the usual size, or an object with "value" and an
// optional "size".
BoardVariable ParseScalarVariable(const JsonNode &Node, const VariableSchema &Schema) {
  if (!Node.Json().is_object()) {
    BoardVariable V = MakeVariable(Schema);
    WriteVariableValue(V, 0, Schema.ScalarWidth, Node.Uint(MaxFieldValue(Schema.ScalarWidth)));
    return V;
  }
  Node.ExpectKeys({"value", "size"});
  BoardVariable V = MakeVariable(Schema, VariableSize(Node));
  // Must come before the write, which would otherwise run past the end of the data.
  if (V.Data.size() < Schema.ScalarWidth) Node["size"].Fail("smaller than the value it holds");
  WriteVariableValue(V, 0, Schema.ScalarWidth, Node["value"].Uint(MaxFieldValue(Schema.ScalarWidth)));
  return V;
}

void ParseVariables(const JsonNode &Node, Board &B) {
  for (const auto &[Name, Value] : Node.Members()) {
    const VariableSchema *Schema = FindVariableSchema(Name);
    // The name is looked up before the null test, so a misspelled variable is an error even when
    // it is stated absent.
    if (Schema == nullptr) Value.Fail("unknown variable (expected one of: " + KnownVariableNames() + ")");
    if (Value.IsNull()) continue;  // stated absent
    // A nonzero ScalarWidth marks a variable that is one number; the others are made of named
    // fields.
    B.Variables[Name] = Schema->ScalarWidth != 0 ? ParseScalarVariable(Value, *Schema) : ParseFieldVariable(Value, *Schema);
  }
}

// What setup and the Super I/O driver would have written when the file leaves it implicit.
void DeriveVariables(const JsonNode &Root, Board &B) {
  // A variable the file mentions is left as given, even if it disagrees with the Super I/O list.
  bool Mentioned = Root.Has("variables") && Root["variables"].Has("SIO_DEV_STATUS_VAR");
  uint16_t Status = 0;
  for (const SuperIoDesc &D : B.SuperIo)
    if (D.StatusBit) Status |= static_cast<uint16_t>(1u << *D.StatusBit);
  // With status bits 0 and 3 in use the value is 0x0009. If no device has a bit, the variable is
  // not created at all.
  if (!Mentioned && Status != 0) {
    BoardVariable V = MakeVariable(*FindVariableSchema("SIO_DEV_STATUS_VAR"));
    WriteVariableValue(V, 0, 2, Status);
    B.Variables["SIO_DEV_STATUS_VAR"] = V;
  }
  auto Intel = B.Variables.find("IntelSetup");
  // Each level is tested before the next one is entered. Only an explicit X2ApicMode counts as
  // given; an IntelSetup with other fields still gets the derived value.
  bool X2ApicGiven = Root.Has("variables") && Root["variables"].Has("IntelSetup") &&
                     Root["variables"]["IntelSetup"].Has("fields") &&
                     Root["variables"]["IntelSetup"]["fields"].Has("X2ApicMode");
  // Both lookups are used without a test, so the schema table has to keep IntelSetup and its
  // X2ApicMode field.
  const VariableField *X2 = FindVariableField(*FindVariableSchema("IntelSetup"), "X2ApicMode");
  // Brings the setup option in line with "x2apic", but never creates IntelSetup, and skips one cut
  // too short to contain the field.
  if (Intel != B.Variables.end() && !X2ApicGiven && X2->Offset < Intel->second.Data.size())
    Intel->second.Data[X2->Offset] = B.X2Apic ? 1 : 0;
}

// Max is an upper limit only; shorter text is stored as it is, without padding.
void FixedText(const JsonNode &Node, size_t Max, std::string &Out) {
  Out = Node.String();
  if (Out.size() > Max) Node.Fail("at most " + std::to_string(Max) + " characters");
}

// Every key is optional and falls back to the defaults in FirmwareIdDesc. An empty object
// therefore gives a complete record, while null or no "firmwareId" leaves the board without one.
void ParseFirmwareId(const JsonNode &Node, Board &B) {
  Node.ExpectKeys({"projectTag", "firmwareGuid", "versions", "oemId", "oemTableId", "otherSubtypes"});
  FirmwareIdDesc F;
  if (Node.Has("projectTag")) FixedText(Node["projectTag"], 8, F.ProjectTag);
  if (Node.Has("firmwareGuid")) F.FirmwareGuid = Node["firmwareGuid"].Guid();
  if (Node.Has("versions")) {
    std::vector<JsonNode> V = Node["versions"].Items();
    if (V.size() != 4) Node["versions"].Fail("expected four version texts");
    for (size_t I = 0; I < 4; I++) FixedText(V[I], 2, F.Versions[I]);
  }
  if (Node.Has("oemId")) FixedText(Node["oemId"], 6, F.OemId);
  if (Node.Has("oemTableId")) FixedText(Node["oemTableId"], 8, F.OemTableId);
  if (Node.Has("otherSubtypes"))
    for (const JsonNode &G : Node["otherSubtypes"].Items()) F.OtherSubtypes.push_back(G.Guid());
  B.FirmwareId = F;
}

// Protocols the file does not name stay present.
void ParseProtocols(const JsonNode &Node, Board &B) {
  Node.ExpectKeys({"cpuArch", "legacyBios", "statusCode", "superIo", "boardData", "mpServices"});
  BoardProtocols &P = B.Protocols;
  if (Node.Has("cpuArch")) P.CpuArch = ParsePresence(Node["cpuArch"]);
  if (Node.Has("legacyBios")) P.LegacyBios = ParsePresence(Node["legacyBios"]);
  if (Node.Has("statusCode")) P.StatusCode = ParsePresence(Node["statusCode"]);
  // The default is Present, so this can only fail when the file gave the key.
  if (P.StatusCode == Presence::Later) Node["statusCode"].Fail("the platform's own status-code protocol is present or absent");
  if (Node.Has("superIo")) P.SuperIo = ParsePresence(Node["superIo"]);
  if (Node.Has("boardData")) P.BoardData = ParsePresence(Node["boardData"]);
  if (Node.Has("mpServices")) P.MpServices = ParsePresence(Node["mpServices"]);
}

void ParsePool(const JsonNode &Node, Board &B) {
  std::string S = Node.String();
  if (S != "below4G" && S != "above4G") Node.Fail("expected \"below4G\" or \"above4G\"");
  B.PoolAbove4G = S == "above4G";
}

void ParseLegacyRegion(const JsonNode &Node, Board &B) {
  Node.ExpectKeys({"free"});
  // An empty object keeps the default of 0x2000 bytes.
  if (!Node.Has("free")) return;
  JsonNode Free = Node["free"];
  // Read with the full 64-bit range so that a number that is too large gets the message below,
  // which explains the rule.
  uint64_t Bytes = Free.Uint(~0ULL);
  // The area is handed out in 16-byte paragraphs: 0x1230 passes, 0x1234 does not. Zero is allowed
  // and leaves nothing to hand out, and 0x10000 frees the whole segment.
  if (Bytes > LegacySegmentBytes || Bytes % 16 != 0)
    Free.Fail("the free area is a multiple of 16 bytes from 0 to 65536, the F-segment's size");
  B.LegacyRegionFree = static_cast<uint32_t>(Bytes);
}

}  // namespace

// The loader is a parameter, so the caller decides where a DSDT named in the file comes from.
Board ParseBoardWith(const std::string &Text, const std::string &FileName, const DsdtLoader &LoadDsdtFile) {
  nlohmann::json Json = ParseJsonText(Text, FileName);
  auto Lines = std::make_shared<const JsonLines>(Text, FileName);
  JsonNode Root(Json, "", Lines, FileName);
  Root.ExpectKeys({"name", "processors", "ioApics", "pci", "superIo", "dsdt", "variables", "firmwareId",
                   "cpuTimerPeriod", "protocols", "pool", "legacyRegion"});
  Board B;
  if (Root.Has("name")) B.Name = Root["name"].String();
  // Comes first because the later steps use its results, such as X2Apic in DeriveVariables.
  ParseProcessors(Root["processors"], B);
  if (Root.Has("ioApics")) ParseIoApics(Root["ioApics"], B);
  if (Root.Has("pci")) ParsePci(Root["pci"], B);
  if (Root.Has("superIo")) ParseSuperIo(Root["superIo"], B);
  if (Root.Has("variables")) ParseVariables(Root["variables"], B);
  // Runs even when the file has no "variables", and must follow the processors, Super I/O and
  // variables it combines.
  DeriveVariables(Root, B);
  if (Root.Has("firmwareId") && !Root["firmwareId"].IsNull()) ParseFirmwareId(Root["firmwareId"], B);
  if (Root.Has("cpuTimerPeriod")) B.CpuTimerPeriod = Root["cpuTimerPeriod"].Uint(~0ULL);
  if (Root.Has("protocols")) ParseProtocols(Root["protocols"], B);
  if (Root.Has("pool")) ParsePool(Root["pool"], B);
  if (Root.Has("legacyRegion")) ParseLegacyRegion(Root["legacyRegion"], B);
  if (!Root.Has("dsdt")) {
    // The generator is handed the whole Board, so every other section must be in place by now.
    B.Dsdt = GenerateDsdt(B);
  } else {
    JsonNode Dsdt = Root["dsdt"];
    std::string Error;
    // On failure the loader leaves its reason in Error, which is then reported at the "dsdt" key.
    if (!LoadDsdtFile(Dsdt.String(), B.Dsdt, Error)) Dsdt.Fail(Error);
  }
  return B;
}

Board ParseBoard(const std::string &Text, const std::string &FileName, const std::string &BaseDir) {
  // The lambda holds BaseDir by reference, which is sound only while it is used within this call.
  return ParseBoardWith(Text, FileName, [&](const std::string &Name, std::vector<uint8_t> &Aml, std::string &Error) {
    return LoadDsdtFromFile(BaseDir, Name, Aml, Error);
  });
}

Board LoadBoard(const std::string &Path) {
  std::vector<uint8_t> Bytes;
  std::string Why;
  if (!ReadInputFile(Path, kMaxBoardFileSize, Bytes, Why)) throw BoardError(Path + ":1: cannot read the board file: " + Why);
  size_t Slash = Path.rfind('/');
  // Relative DSDT names are resolved next to the board file: "Boards/A/board.json" gives
  // "Boards/A", and a bare "board.json" gives the current directory.
  return ParseBoard(std::string(Bytes.begin(), Bytes.end()), Path, Slash == std::string::npos ? "." : Path.substr(0, Slash));
}

}  // namespace host
