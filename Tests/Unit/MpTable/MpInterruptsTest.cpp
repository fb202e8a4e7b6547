// The I/O APIC entries and the I/O Interrupt Assignment entries: ISA IRQs from "IsaIrqMask"
// through the MADT's overrides, and the board's PCI routing.
#include <MpTableBoot.h>
#include <OsView.h>
#include <StartupFixture.h>

#include <MpTable/MpIoApics.h>
#include <MpTable/MpTableBuilder.h>
#include <Tables/DsdtBuilder.h>
#include <Uefi/Acpi/AcpiHeader.h>

#include <map>

using mptest::BootAndScan;
using mptest::Problems;
using mptest::TestBoard;

namespace {

// The global interrupt base of each I/O APIC ID, as the published MADT states it.
std::map<uint8_t, uint32_t> MadtGsiBases(host::Platform &P) {
  std::map<uint8_t, uint32_t> Bases;
  const EFI_ACPI_DESCRIPTION_HEADER *Madt = testsupport::FindXsdtEntry(testsupport::ReadOsView(P), "APIC");
  if (Madt == nullptr) return Bases;
  for (const startup_test::MadtEntry &E : startup_test::MadtStructures(Madt))
    if (E.Type == startup_test::IOAPIC || E.Type == startup_test::IOSAPIC) Bases[static_cast<uint8_t>(E.Id)] = E.Value;
  return Bases;
}

// The global interrupt each ISA IRQ is wired to, as the overrides say.
uint32_t IsaGlobalInterrupt(uint8_t Irq) { return Irq == 0 ? 2 : Irq; }

// I/O APIC ID 9 sits below ID 8: listed by ID, counted by address.
TEST(MpInterrupts, IoApicsAreListedByIdAndRoutedAsTheMadtCountsThem) {
  host::Machine M(TestBoard("IoApicIdsAgainstAddresses"));
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  ASSERT_EQ(T.IoApics.size(), 2u);
  EXPECT_EQ(T.IoApics[0].Id, 8);
  EXPECT_EQ(T.IoApics[0].Address, 0xFEC01000u);
  EXPECT_EQ(T.IoApics[1].Id, 9);
  EXPECT_EQ(T.IoApics[1].Address, 0xFEC00000u);
  for (const osview::MpIoApic &A : T.IoApics) {
    EXPECT_EQ(A.Version, 0x20);
    EXPECT_EQ(A.Flags, MP_IO_APIC_FLAG_ENABLED);
  }

  std::map<uint8_t, uint32_t> Bases = MadtGsiBases(M.platform());
  ASSERT_EQ(Bases.size(), 2u);
  ASSERT_EQ(T.IoInterrupts.size(), 15u + 2u);
  for (size_t I = 0; I < 15; I++) {
    const osview::MpInterrupt &E = T.IoInterrupts[I];
    SCOPED_TRACE("ISA IRQ " + std::to_string(E.SourceIrq));
    EXPECT_EQ(Bases[E.Destination] + E.DestinationInput, IsaGlobalInterrupt(E.SourceIrq));
    EXPECT_EQ(E.Destination, 9);
    EXPECT_EQ(E.Flags, E.SourceIrq == 9 ? 0x0D : 0);
  }
  EXPECT_EQ(T.IoInterrupts[0].SourceIrq, 0);
  EXPECT_EQ(T.IoInterrupts[0].DestinationInput, 2);

  // INTA and INTC of device 0x1F on bus 0.
  const osview::MpInterrupt &IntA = T.IoInterrupts[15], &IntC = T.IoInterrupts[16];
  EXPECT_EQ(std::vector<int>({IntA.SourceBus, IntA.SourceIrq, IntA.Destination, IntA.DestinationInput, IntA.Flags}),
            std::vector<int>({0, 0x7C, 8, 16, 0}));
  EXPECT_EQ(std::vector<int>({IntC.SourceBus, IntC.SourceIrq, IntC.Destination, IntC.DestinationInput, IntC.Flags}),
            std::vector<int>({0, 0x7E, 8, 18, 0}));
}

TEST(MpInterrupts, GlobalInterruptsMapToInputsInAddressOrder) {
  host::Machine M(TestBoard("IoApicIdsAgainstAddresses"));
  BootAndScan(M);
  auto Map = DRIVER_SYMBOL(M.platform(), GlobalToIoApicInput);
  struct Case {
    uint32_t Global;
    bool Found;
    uint8_t IoApicId, Input;
  } Cases[] = {{0, true, 9, 0}, {2, true, 9, 2}, {23, true, 9, 23}, {24, true, 8, 0}, {47, true, 8, 23}, {48, false, 0, 0}};
  for (const Case &C : Cases) {
    SCOPED_TRACE("global interrupt " + std::to_string(C.Global));
    UINT8 Id = 0xEE, Input = 0xEE;
    ASSERT_EQ(Map(C.Global, &Id, &Input), C.Found);
    if (!C.Found) continue;
    EXPECT_EQ(Id, C.IoApicId);
    EXPECT_EQ(Input, C.Input);
  }
}

std::vector<int> IsaIrqs(const osview::MpTable &T) {
  std::vector<int> Irqs;
  for (const osview::MpInterrupt &I : T.IoInterrupts) Irqs.push_back(I.SourceIrq);
  return Irqs;
}

const std::vector<int> AllIsaIrqs = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The PCI entries do not depend on start-up having located the board data: the MP table finds the
// interface itself, and lists the same entries.
TEST(MpInterrupts, PciRoutingIsLocatedWhenStartUpLeftNone) {
  std::vector<int> Expected;
  {
    host::Machine Reference(TestBoard("CountsAndRanges"));
    Expected = IsaIrqs(BootAndScan(Reference));
  }
  host::Machine M(TestBoard("CountsAndRanges"));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  *DRIVER_SYMBOL(M.platform(), gBoardData) = nullptr;
  M.ReadyToBoot();
  std::optional<osview::MpTable> T = mptest::ScanFSegment();
  ASSERT_TRUE(T.has_value());
  EXPECT_EQ(Problems(*T), "");
  EXPECT_EQ(IsaIrqs(*T), Expected);
  EXPECT_GT(Expected.size(), 15u) << "the board routes PCI interrupts";
}

// A mask that cannot be read lists every ISA IRQ; IRQ 2, the cascade, never has an entry.
// A board with more routing entries than the table has room for: the first 1024 are walked, so
// the base table keeps within its 16-bit length. Bridges lead to the buses those entries name.
TEST(MpInterrupts, AtMost1024RoutingEntriesAreWalked) {
  host::Board B = TestBoard("CountsAndRanges");
  B.Routing.clear();
  for (unsigned I = 0; I < 3000; I++) {
    host::RoutingEntryDesc R;
    R.Bus = static_cast<uint8_t>(0x10 + I / 32);
    R.Device = static_cast<uint8_t>(I % 32);
    for (uint8_t Pin = 0; Pin < 4; Pin++) R.Pins[Pin] = {static_cast<uint8_t>(16 + Pin), 8};
    B.Routing.push_back(R);
  }
  for (uint8_t Bus = 0x10; Bus < 0x30; Bus++) {
    host::PciDeviceDesc Bridge;
    Bridge.Bus = 0xF0;
    Bridge.Device = static_cast<uint8_t>(Bus - 0x10);
    Bridge.ClassCode = 0x060400;
    Bridge.HeaderType = 1;
    Bridge.Bridge = host::PciBridgeBuses{0xF0, Bus, Bus};
    B.PciDevices.push_back(Bridge);
  }
  B.LegacyRegionFree = host::LegacySegmentSize;  // 4,111 interrupt entries take half the segment
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_TRUE(T.Problems.empty());
  EXPECT_EQ(T.IoInterrupts.size(), 15u + 4 * 1024u);
  EXPECT_TRUE(M.platform().Violations().empty());
}

// A pin routed on a bus that no root bridge or bridge leads to gets no entry: its source would
// name a bus the table does not list.
TEST(MpInterrupts, PinsOnBusesTheTableLacksAreLeftOut) {
  host::Board B = TestBoard("CountsAndRanges");
  host::RoutingEntryDesc Nowhere;
  Nowhere.Bus = 0x40;
  Nowhere.Device = 5;
  Nowhere.Pins[0] = {20, 8};
  B.Routing.push_back(Nowhere);
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  EXPECT_EQ(T.IoInterrupts.size(), 15u + 8u);
  for (const osview::MpInterrupt &I : T.IoInterrupts) EXPECT_NE(I.SourceBus, 0x40);
}

TEST(MpInterrupts, IsaIrqMaskSelectsTheIsaEntries) {
  struct Case {
    const char *Name;
    std::function<void(host::Machine &)> Arrange;
    std::vector<int> Irqs;
  } Cases[] = {
      {"0xFFFF", [](host::Machine &M) { M.ApplySetting("IsaIrqMask", "0xFFFF"); }, AllIsaIrqs},
      {"0x0001", [](host::Machine &M) { M.ApplySetting("IsaIrqMask", "0x0001"); }, {0}},
      {"0x0004", [](host::Machine &M) { M.ApplySetting("IsaIrqMask", "0x0004"); }, {}},
      {"0x1208", [](host::Machine &M) { M.ApplySetting("IsaIrqMask", "0x1208"); }, {3, 9, 12}},
      {"absent", [](host::Machine &M) { M.Unset("IsaIrqMask"); }, AllIsaIrqs},
      {"unreadable",
       [](host::Machine &M) { M.platform().FailVariable(u"IsaIrqMask", EFI_DEVICE_ERROR); }, AllIsaIrqs},
      {"one byte long",
       [](host::Machine &M) {
         M.platform().SetVariable(u"IsaIrqMask", gIsaIrqMaskGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, {0x01});
       },
       AllIsaIrqs},
  };
  host::Board B = TestBoard("CountsAndRanges");
  B.Routing.clear();
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    host::Machine M(B);
    ASSERT_EQ(M.Boot(), EFI_SUCCESS);
    C.Arrange(M);
    M.ReadyToBoot();
    std::optional<osview::MpTable> T = mptest::ScanFSegment();
    ASSERT_TRUE(T.has_value());
    EXPECT_EQ(Problems(*T), "");
    EXPECT_EQ(IsaIrqs(*T), C.Irqs);
    for (const osview::MpInterrupt &I : T->IoInterrupts) EXPECT_EQ(I.SourceBus, 3) << "the ISA bus";
  }
}

// An ISA IRQ whose global interrupt no I/O APIC covers gets no entry at all.
TEST(MpInterrupts, IsaIrqsBeyondTheIoApicInputsAreLeftOut) {
  host::Board B = TestBoard("CountsAndRanges");
  B.Routing.clear();
  B.IoApics[0].MaxRedirEntry = 7;
  {
    host::Machine M(B);
    osview::MpTable T = BootAndScan(M);
    EXPECT_EQ(Problems(T), "");
    EXPECT_EQ(IsaIrqs(T), (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
  }
  B.IoApics.clear();
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_TRUE(T.IoApics.empty());
  EXPECT_TRUE(T.IoInterrupts.empty());
}

// The list holds 16 I/O APICs: the first 16 by address, listed by ID.
TEST(MpInterrupts, MoreThanSixteenIoApicsKeepTheFirstSixteen) {
  host::Board B = TestBoard("CountsAndRanges");
  B.Routing.clear();
  B.IoApics.clear();
  for (uint32_t I = 0; I < 18; I++) {
    host::IoApicDesc A;
    A.Address = 0xFEC00000 + I * 0x1000;
    A.Id = static_cast<uint8_t>(15 - (I % 16));
    A.MaxRedirEntry = 23;
    B.IoApics.push_back(A);
  }
  host::Machine M(B);
  osview::MpTable T = BootAndScan(M);
  EXPECT_EQ(Problems(T), "");
  ASSERT_EQ(T.IoApics.size(), 16u);
  for (uint8_t Id = 0; Id < 16; Id++) {
    EXPECT_EQ(T.IoApics[Id].Id, Id);
    EXPECT_EQ(T.IoApics[Id].Address, 0xFEC00000u + (15u - Id) * 0x1000);
  }
  EXPECT_EQ(T.IoInterrupts[0].Destination, 15) << "global interrupt 2 is on the I/O APIC at 0xFEC00000";
  EXPECT_TRUE(M.platform().Violations().empty());
}

}  // namespace
