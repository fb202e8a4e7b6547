// The Bus entries and the extended entries: root bridges and their address spaces, bridges, the
// numbering of legacy buses, and the limits of the bus list and the extended part.
#include <MpTableBoot.h>

#include <MpTable/MpBuses.h>
#include <MpTable/MpTableBuilder.h>
#include <Uefi/Protocol/PciRootBridgeIo.h>

#include <vector>

using mptest::BootAndScan;
using mptest::Problems;
using mptest::TestBoard;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low Size bytes of Value, lowest byte first, as the MP table stores its fields. For
// example, 0x1000 in 8 bytes becomes 00 10 and six zeros.
void Put(Bytes &B, uint64_t Value, int Size) {
  for (int I = 0; I < Size; I++) B.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

// Builds the expected System Address Space Mapping entry, type 128. Its second byte is the entry
// length: 4 header bytes plus two 8-byte fields make 20.
Bytes Mapping(uint8_t Bus, uint8_t Type, uint64_t Base, uint64_t Length) {
  Bytes B = {128, 20, Bus, Type};
  Put(B, Base, 8);
  Put(B, Length, 8);
  return B;
}
// Type 129, the Bus Hierarchy Descriptor. An Info value of 1 marks subtractive decoding, as for an
// ISA bus that takes what its parent's other devices leave unclaimed.
Bytes Hierarchy(uint8_t Bus, uint8_t Info, uint8_t Parent) { return {129, 8, Bus, Info, Parent, 0, 0, 0}; }
// Type 130, the Compatibility Bus Address Space Modifier. Subtract is 0 to add the predefined
// range to the bus and 1 to remove it; Range is 0 for the ISA I/O ranges and 1 for the VGA ones.
Bytes Compatibility(uint8_t Bus, uint8_t Subtract, uint8_t Range) { return {130, 8, Bus, Subtract, Range, 0, 0, 0}; }

constexpr uint8_t Io = MP_ADDRESS_TYPE_IO, Memory = MP_ADDRESS_TYPE_MEMORY, Prefetch = MP_ADDRESS_TYPE_PREFETCH;

std::vector<Bytes> ExtendedBytes(const osview::MpTable &T) {
  std::vector<Bytes> All;
  for (const osview::MpExtended &E : T.ExtendedEntries) All.push_back(E.Bytes);
  return All;
}

// Keeps table order, so comparisons check the order of the entries too. Types are six characters
// padded with spaces, which is why the expected strings read "PCI   ".
std::vector<std::pair<uint8_t, std::string>> BusList(const osview::MpTable &T) {
  std::vector<std::pair<uint8_t, std::string>> All;
  for (const osview::MpBus &B : T.Buses) All.push_back({B.Id, B.Type});
  return All;
}

// The ISA entries come first.
std::vector<uint8_t> IsaInterruptBuses(const osview::MpTable &T, size_t IsaEntries) {
  std::vector<uint8_t> Buses;
  // The second bound keeps a table with too few interrupts from being read past its end; the
  // result is then short and the caller's comparison fails.
  for (size_t I = 0; I < IsaEntries && I < T.IoInterrupts.size(); I++) Buses.push_back(T.IoInterrupts[I].SourceBus);
  return Buses;
}

// Device carries the function number above its low five bits: 0x25 means device 5, function 1.
// Secondary matters only for PCI-to-PCI bridges, class 0x0604, where it also serves as the highest
// bus below. Other classes get no Bridge value, which the numbering test relies on to skip them.
host::PciDeviceDesc Bridge(uint8_t Bus, uint8_t Device, uint32_t ClassCode, uint8_t Secondary = 0) {
  host::PciDeviceDesc D;
  D.Bus = Bus;
  D.Device = static_cast<uint8_t>(Device & 0x1F);
  D.Function = static_cast<uint8_t>(Device >> 5);
  D.ClassCode = ClassCode;
  if ((ClassCode >> 8) == 0x0604) D.Bridge = host::PciBridgeBuses{Bus, Secondary, Secondary};
  return D;
}

host::RootBridgeDesc RootBridge(uint8_t BusMin, uint8_t BusMax, uint64_t Supports) {
  host::RootBridgeDesc R;
  R.BusMin = BusMin;
  R.BusMax = BusMax;
  R.Supports = R.Attributes = Supports;
  return R;
}

// A board with the given buses and nothing routed over PCI.
host::Board BoardWith(std::vector<host::RootBridgeDesc> Roots, std::vector<host::PciDeviceDesc> Devices) {
  host::Board B = TestBoard("CountsAndRanges");
  B.RootBridges = std::move(Roots);
  B.PciDevices = std::move(Devices);
  // Without PCI routing the interrupt entries come from the ISA IRQs alone, so tests can expect
  // exactly 15.
  B.Routing.clear();
  return B;
}

TEST(MpBuses, RootBridgeWithLegacyDecodingAndAnIsaBridge) {
  host::Machine M(TestBoard("CountsAndRanges"));
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  using Bus = std::pair<uint8_t, std::string>;
  // The ISA bus gets 3, one above the highest PCI bus.
  EXPECT_EQ(BusList(T), (std::vector<Bus>{{0, "PCI   "}, {1, "PCI   "}, {2, "PCI   "}, {3, "ISA   "}}));
  EXPECT_EQ(ExtendedBytes(T), (std::vector<Bytes>{Mapping(0, Io, 0, 0x1000), Mapping(0, Io, 0x1000, 0xF000),
                                                  Mapping(0, Memory, 0xA0000, 0x20000),
                                                  Mapping(0, Memory, 0x80000000, 0x10000000),
                                                  Mapping(0, Prefetch, 0x2000000000, 0x1000000000),
                                                  Hierarchy(3, 1, 0), Compatibility(0, 0, 0), Compatibility(0, 0, 1)}));
}

TEST(MpBuses, RootBridgeWithoutLegacyDecoding) {
  host::Board B = TestBoard("CountsAndRanges");
  // Without legacy decoding, the mappings at I/O 0 and memory 0xA0000 disappear, and both
  // compatibility entries switch from adding their range to subtracting it. The bus hierarchy
  // entry stays the same.
  B.RootBridges[0].Supports = B.RootBridges[0].Attributes = 0;
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(ExtendedBytes(T), (std::vector<Bytes>{Mapping(0, Io, 0x1000, 0xF000),
                                                  Mapping(0, Memory, 0x80000000, 0x10000000),
                                                  Mapping(0, Prefetch, 0x2000000000, 0x1000000000),
                                                  Hierarchy(3, 1, 0), Compatibility(0, 1, 0), Compatibility(0, 1, 1)}));
}

// Root bridges in handle order, then the bridges in handle order; a bridge whose configuration
// cannot be read and a bridge subclass above 6 are passed over; legacy buses follow bus 0x85.
TEST(MpBuses, ThreeRootBridgesWithBridgesBelowThem) {
  host::Machine M(TestBoard("ManyRootBridges"));
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  using Bus = std::pair<uint8_t, std::string>;
  // Numbering and listing are separate: bus 0x85 is listed last, yet the ISA bus before it already
  // has 0x86. The highest PCI number must therefore be known before the first legacy bus is
  // numbered.
  EXPECT_EQ(BusList(T), (std::vector<Bus>{{0x00, "PCI   "}, {0x40, "PCI   "}, {0x80, "PCI   "}, {0x01, "PCI   "},
                                          {0x02, "PCI   "}, {0x03, "PCI   "}, {0x86, "ISA   "}, {0x41, "PCI   "},
                                          {0x87, "PCMCIA"}, {0x85, "PCI   "}}));
  // Bus 0x80 has no address ranges to map but still gets its two compatibility entries. They
  // differ, 1 for range 0 and 0 for range 1, so the two ranges are decided independently.
  EXPECT_EQ(ExtendedBytes(T),
            (std::vector<Bytes>{Mapping(0x00, Io, 0, 0x1000), Mapping(0x00, Io, 0x1000, 0x3000),
                                Mapping(0x00, Memory, 0xA0000, 0x20000), Mapping(0x00, Memory, 0x80000000, 0x10000000),
                                Mapping(0x40, Io, 0x4000, 0x4000), Mapping(0x40, Prefetch, 0x3000000000, 0x1000000000),
                                Mapping(0x40, Memory, 0x90000000, 0x10000000), Hierarchy(0x86, 1, 0x00),
                                Hierarchy(0x87, 1, 0x40), Compatibility(0x00, 0, 0), Compatibility(0x00, 0, 1),
                                Compatibility(0x40, 1, 0), Compatibility(0x40, 1, 1), Compatibility(0x80, 1, 0),
                                Compatibility(0x80, 0, 1)}));
  EXPECT_EQ(IsaInterruptBuses(T, 11), std::vector<uint8_t>(11, 0x86));
}

// One board and the ISA bus numbers it should produce. The interrupt bus is a separate field
// because a board can have several ISA buses while its ISA interrupts all name a single one.
struct NumberingCase {
  const char *Name;
  host::Board Board;
  std::vector<uint8_t> IsaBuses;  // the numbers the ISA buses get, in bus-list order
  uint8_t IsaInterruptBus;
};

std::vector<NumberingCase> NumberingCases() {
  std::vector<NumberingCase> Cases;
  {
    std::vector<host::PciDeviceDesc> Devices;
    // The bridges lead to buses 1 to 5, so the ISA bus gets 6. The root bridge's upper limit of
    // 0xFF is only a range and does not count as a bus in use.
    for (uint8_t Secondary = 1; Secondary <= 5; Secondary++) Devices.push_back(Bridge(0, Secondary, 0x060400, Secondary));
    Devices.push_back(Bridge(0, 0x1F, 0x060100));
    Cases.push_back({"after five PCI-to-PCI bridges", BoardWith({RootBridge(0, 0xFF, 0x1F)}, Devices), {6}, 6});
  }
  // Without an ISA bus of their own the ISA interrupts would land on a PCI bus.
  Cases.push_back({"no ISA bridge", BoardWith({RootBridge(0, 0xFF, 0x1F)}, {Bridge(0, 1, 0x060400, 1)}), {2}, 2});
  {
    std::vector<host::PciDeviceDesc> Devices;
    // Twenty ISA bridges compete for the numbers after PCI bus 0xF0. Only 0xF1 to 0xFF remain, so
    // 15 are listed and five are left out. The interrupts name the last one listed, 0xFF.
    for (uint8_t Device = 0; Device < 20; Device++) Devices.push_back(Bridge(0, Device, 0x060100));
    std::vector<uint8_t> Numbers;
    // The counter is wider than a byte because a uint8_t would wrap from 0xFF to 0 and the loop
    // would not end.
    for (unsigned Bus = 0xF1; Bus <= 0xFF; Bus++) Numbers.push_back(static_cast<uint8_t>(Bus));
    Cases.push_back({"numbers run out at 0xFF",
                     BoardWith({RootBridge(0, 0xEF, 0x1F), RootBridge(0xF0, 0xFF, 0)}, Devices), Numbers, 0xFF});
  }
  // Nothing follows 0xFF, so the search restarts from the bottom: 0 belongs to the root bridge and
  // 1 is free.
  Cases.push_back({"a PCI bus 0xFF: the ISA bus takes the lowest free number",
                   BoardWith({RootBridge(0, 0xFF, 0x1F)}, {Bridge(0, 1, 0x060400, 0xFF), Bridge(0, 0x1F, 0x060100)}),
                   {1},
                   1});
  return Cases;
}

TEST(MpBuses, LegacyBusesAreNumberedAfterThePciBuses) {
  for (NumberingCase &Case : NumberingCases()) {
    SCOPED_TRACE(Case.Name);
    host::Machine M(Case.Board);
    osview::MpTable T = BootAndScan(M);
    EXPECT_EQ(Problems(T), "");
    std::vector<uint8_t> IsaBuses;
    for (const osview::MpBus &B : T.Buses)
      if (B.Type == "ISA   ") IsaBuses.push_back(B.Id);
    EXPECT_EQ(IsaBuses, Case.IsaBuses);
    // Legacy buses are told apart by type: a PCI bus numbered 0xFF keeps its number.
    for (const host::PciDeviceDesc &D : Case.Board.PciDevices) {
      if (!D.Bridge) continue;
      bool Listed = false;
      // The type is compared as well as the number, so a legacy bus that had taken the same number
      // could not pass for the PCI bus.
      for (const osview::MpBus &Bus : T.Buses) Listed |= Bus.Id == D.Bridge->Secondary && Bus.Type == "PCI   ";
      EXPECT_TRUE(Listed) << "PCI bus " << int(D.Bridge->Secondary);
    }
    // Sixteen ISA IRQs less the cascade, IRQ 2, leave 15, and all of them must name the same bus.
    EXPECT_EQ(T.IoInterrupts.size(), 15u);
    EXPECT_EQ(IsaInterruptBuses(T, 15), std::vector<uint8_t>(15, Case.IsaInterruptBus));
  }
}

TEST(MpBuses, TheBusListStopsAt255Records) {
  std::vector<host::PciDeviceDesc> Devices;
  for (unsigned I = 0; I < 300; I++) Devices.push_back(Bridge(static_cast<uint8_t>(I >> 8), I & 0xFF, 0x060100));
  host::Machine M(BoardWith({RootBridge(0, 0, 0x1F)}, Devices));
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(T.Buses.size(), 255u);
  EXPECT_EQ(T.Buses.back().Id, 254);
  EXPECT_EQ(*DRIVER_SYMBOL(M.platform(), gMpBusCount), 255);
  EXPECT_TRUE(M.platform().Violations().empty());
}

// Extended entries are left out once they would pass their room; the base part is complete.
TEST(MpBuses, ExtendedEntriesStopAtTheirRoom) {
  std::vector<host::RootBridgeDesc> Roots;
  for (unsigned Bus = 0; Bus < 200; Bus++) {
    host::RootBridgeDesc R = RootBridge(static_cast<uint8_t>(Bus), static_cast<uint8_t>(Bus), 0x1F);
    // Each bridge gets its own 1 MiB memory window, from 0x80000000 up to 0x8C700000 for bus 199.
    // Two mappings of 20 bytes each already ask for 8,000 bytes over all the bridges, besides
    // their other entries.
    R.Ranges = {{host::RangeKind::Io, 0x1000, 0x100}, {host::RangeKind::Memory, 0x80000000 + Bus * 0x100000ULL, 0x100000}};
    Roots.push_back(R);
  }
  host::Machine M(BoardWith(Roots, {}));
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(T.Buses.size(), 201u) << "200 root buses and the ISA bus";
  EXPECT_LE(T.ExtendedLength, MP_EXT_CAPACITY);
  // The largest entry is 20 bytes, so a part that stopped for lack of room has fewer than 20 bytes
  // left. This rules out stopping too early, as the check above rules out an overrun.
  EXPECT_GT(T.ExtendedLength, MP_EXT_CAPACITY - 20);
  EXPECT_TRUE(M.platform().Violations().empty());
}

// A root bridge whose resources carry only a memory range.
struct BusLessRootBridge {
#pragma pack(push, 1)
  // Packed so that the end tag directly follows the memory descriptor, where a reader stepping by
  // descriptor length looks for it.
  struct Resources {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Memory;
    EFI_ACPI_END_TAG_DESCRIPTOR End;
  };
#pragma pack(pop)
  // Static storage, because Configuration hands out a pointer that is used after it returns.
  static inline Resources Descriptors;
  static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID **Out) {
    Descriptors = {};
    Descriptors.Memory.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
    // The length field does not count the descriptor's first three bytes, the type byte and the
    // 16-bit length itself.
    Descriptors.Memory.Len = sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) - 3;
    Descriptors.Memory.ResType = ACPI_ADDRESS_SPACE_TYPE_MEM;
    Descriptors.Memory.AddrRangeMin = 0xE0000000;
    Descriptors.Memory.AddrLen = 0x1000000;
    Descriptors.End.Desc = ACPI_END_TAG_DESCRIPTOR;
    *Out = &Descriptors;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetAttributes(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 *Supports, UINT64 *) {
    *Supports = 0x1F;
    return EFI_SUCCESS;
  }
};

// It has no bus to name, so it gets neither a Bus entry nor mappings.
TEST(MpBuses, RootBridgeWithoutBusNumbersIsLeftOut) {
  std::vector<Bytes> Expected;
  {
    // The inner scope destroys the reference machine before the second one is built, so the two
    // never exist together. What the unmodified board yields becomes the expectation, which keeps
    // this test independent of the exact entries.
    host::Machine Reference(TestBoard("CountsAndRanges"));
    Expected = ExtendedBytes(BootAndScan(Reference));
  }

  host::Machine M(TestBoard("CountsAndRanges"));
  // Boot and ReadyToBoot are called separately here, since the extra root bridge has to be
  // installed between them to be present when the table is built.
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  // Only the two functions assigned below are provided; every other member stays null and must not
  // be called for this bridge.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Extra{};
  Extra.Configuration = BusLessRootBridge::Configuration;
  Extra.GetAttributes = BusLessRootBridge::GetAttributes;
  M.platform().InstallProtocol(gEfiPciRootBridgeIoProtocolGuid, &Extra);
  M.ReadyToBoot();
  std::optional<osview::MpTable> T = mptest::ScanFSegment();
  ASSERT_TRUE(T.has_value());
  EXPECT_EQ(Problems(*T), "");
  // Four is the board's usual count, PCI buses 0 to 2 and ISA bus 3, so the extra bridge added no
  // entry and shifted no number.
  EXPECT_EQ(T->Buses.size(), 4u);
  EXPECT_EQ(ExtendedBytes(*T), Expected);
}

}  // namespace
