// Processor discovery: the MADT order of the processors and the structures that describe them,
// on boards that show the placement, the BSP swap, disabled processors, x2APIC IDs and
// platforms past 192 processors.
#include <Cpu/ProcessorDiscovery.h>
#include <Host/Devices/MpServices.h>
#include <StartupFixture.h>
#include <Uefi/Guids.h>

#include <numeric>

using namespace startup_test;

namespace {

// Doubles as the APIC ID of an unused slot, which is why the expected lists can carry it like an
// ordinary ID.
constexpr uint32_t Empty = 0xFFFFFFFF;

// Switches both sides together: the setup byte that the driver reads and the board's own x2APIC
// state. The rest of the setup variable is zero, and its size is the exact one the driver accepts.
host::Board WithX2ApicMode(host::Board B) {
  std::vector<uint8_t> Setup(INTEL_SETUP_SIZE, 0);
  Setup[INTEL_SETUP_X2APIC_MODE_OFFSET] = 1;
  B.Variables["IntelSetup"] = {gSetupVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS, Setup};
  B.X2Apic = true;
  return B;
}

host::Board WithoutSetup(host::Board B) {
  B.Variables.erase("IntelSetup");
  return B;
}

// The structures for processors listed in this order: one processor structure each, then one
// NMI structure each. Empty stands for an empty slot.
std::vector<MadtEntry> Listed(const std::vector<uint32_t> &Order, bool X2ApicMode) {
  std::vector<MadtEntry> Processors, Nmis;
  for (uint32_t Id : Order) {
    uint32_t Flags = Id == Empty ? 0 : 1;
    // The limit differs by mode: ID 255 is still a local APIC in xAPIC mode but needs an x2APIC
    // structure in x2APIC mode. An ID above 255 in xAPIC mode gets no structure, so {0, 300}
    // yields one processor and one NMI entry, both for ID 0. Empty in x2APIC mode becomes an
    // x2APIC entry with flags 0.
    bool Local = X2ApicMode ? Id < 255 : Id <= 255;
    if (Local) {
      Processors.push_back({LAPIC, Id, Flags});
      Nmis.push_back({NMI, Id, 0});
    } else if (X2ApicMode) {
      Processors.push_back({X2APIC, Id, Flags});
      Nmis.push_back({X2NMI, Id, 0});
    }
  }
  // The NMI structures go behind the whole processor block, so four local APICs give entries 0 to
  // 3 and their NMIs entries 4 to 7.
  Processors.insert(Processors.end(), Nmis.begin(), Nmis.end());
  return Processors;
}

struct Entries {
  EFI_STATUS Status;
  std::vector<MadtEntry> List;
  UINT32 Count;
};

// Copies the driver's answer into a plain value and frees the buffer, which belongs to the caller.
// Decoding goes by the size of the allocated block and not by Count, so a wrong count shows up as
// a mismatch between the two.
Entries ReadEntries(host::Platform &P) {
  VOID *Buffer = nullptr;
  UINT32 Count = 0;
  EFI_STATUS Status = DRIVER_SYMBOL(P, GetMadtProcessorEntries)(&Buffer, &Count);
  Entries Result{Status, {}, Count};
  if (Buffer != nullptr) {
    auto Block = P.FindBlock(Buffer);
    EXPECT_TRUE(Block.has_value());
    Result.List = DecodeEntries(Buffer, Block ? Block->Size : 0);
    P.BootServices()->FreePool(Buffer);
  }
  return Result;
}

struct OrderCase {
  const char *Name;
  host::Board Board;
  std::vector<uint32_t> Order;
  bool X2ApicMode;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const OrderCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Step spaces the IDs: Range(120, 2) gives 0, 2, 4 up to 238, all even.
std::vector<host::ProcessorDesc> Range(uint32_t Count, uint32_t Step = 1) {
  std::vector<host::ProcessorDesc> List;
  for (uint32_t I = 0; I < Count; I++) List.push_back(Cpu(I * Step));
  return List;
}

std::vector<uint32_t> EvensThenOdds(uint32_t Count) {
  std::vector<uint32_t> Order;
  for (uint32_t Id = 0; Id < Count; Id += 2) Order.push_back(Id);
  for (uint32_t Id = 1; Id < Count; Id += 2) Order.push_back(Id);
  return Order;
}

// The expected orders follow from taking the even IDs as listed, then the odd ones, then
// exchanging the BSP with slot zero. For the list 2, 3, 0, 1 with BSP 0 that is 2, 0, 3, 1 and
// after the exchange 0, 2, 3, 1. With BSP 3 in 0, 1, 2, 3 the order 0, 2, 1, 3 becomes 3, 2, 1, 0.
std::vector<OrderCase> OrderCases() {
  std::vector<uint32_t> Evens(120);
  for (uint32_t I = 0; I < 120; I++) Evens[I] = 2 * I;
  auto Bsp0 = Cpus({2, 3, 0, 1});
  // The index is a position in the list, not an APIC ID: position 2 holds ID 0.
  Bsp0[2].Bsp = true;
  auto Disabled = Cpus({0, 1, 2, 3});
  Disabled[1].Enabled = false;
  auto OddBsp = Cpus({0, 1, 2, 3});
  OddBsp[3].Bsp = true;
  auto OddFirst = Cpus({1, 3, 0, 2});
  OddFirst[2].Bsp = true;
  return {
      {"SiblingsListedEvenOdd", BoardWith(Cpus({0, 1, 2, 3})), {0, 2, 1, 3}, false},
      {"BspMovesToFront", BoardWith(Bsp0), {0, 2, 3, 1}, false},
      {"OddBspTakesSlotZero", BoardWith(OddBsp), {3, 2, 1, 0}, false},
      {"DisabledProcessorLeftOut", BoardWith(Disabled), {0, 2, 3}, false},
      {"DisabledProcessorIsEmptyX2ApicSlot", WithX2ApicMode(BoardWith(Disabled)), {0, 2, 3, Empty}, true},
      {"Id300WithoutX2ApicMode", BoardWith(Cpus({0, 300})), {0, 300}, false},
      {"Id300InX2ApicMode", WithX2ApicMode(BoardWith(Cpus({0, 300}))), {0, 300}, true},
      {"Id255InX2ApicModeIsX2Apic", WithX2ApicMode(BoardWith(Cpus({0, 255}))), {0, 255}, true},
      {"Id254InX2ApicModeStaysLocalApic", WithX2ApicMode(BoardWith(Cpus({0, 254}))), {0, 254}, true},
      {"NoSetupVariableMeansXapicMode", WithoutSetup(BoardWith(Cpus({0, 1, 2, 3}))), {0, 2, 1, 3}, false},
      {"TwoOddIdsInARowBothListed", BoardWith(Cpus({0, 1, 3, 2})), {0, 2, 1, 3}, false},
      {"OddIdsListedFirst", BoardWith(OddFirst), {0, 2, 1, 3}, false},
      {"MoreThan192Processors", BoardWith(Range(200)), EvensThenOdds(200), false},
      {"MoreThan96EvenIds", BoardWith(Range(120, 2)), Evens, false},
      {"X2ApicPlatformOf300", WithX2ApicMode(BoardWith(Range(300))), EvensThenOdds(300), true},
  };
}

class ProcessorOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ProcessorOrder, ListsEveryEnabledProcessorOnceInMadtOrder) {
  host::Machine M(GetParam().Board);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  Entries E = ReadEntries(M.platform());
  ASSERT_EQ(E.Status, EFI_SUCCESS);
  std::vector<MadtEntry> Expected = Listed(GetParam().Order, GetParam().X2ApicMode);
  EXPECT_EQ(E.List, Expected);
  // Count covers processor and NMI structures together, twice the number of processors that get a
  // structure.
  EXPECT_EQ(E.Count, Expected.size());
  EXPECT_TRUE(M.platform().Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Boards, ProcessorOrder, testing::ValuesIn(OrderCases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ProcessorTable, EnabledRecordsFirstThenEmptySlots) {
  auto List = Cpus({0, 1, 2, 3});
  List[2].Enabled = false;
  host::Machine M(BoardWith(List));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  PROCESSOR_RECORD *Table = *DRIVER_SYMBOL(M.platform(), gProcessorTable);
  UINTN Slots = *DRIVER_SYMBOL(M.platform(), gProcessorSlotCount);
  ASSERT_EQ(Slots, 192u);
  std::vector<uint32_t> Enabled;
  for (UINTN I = 0; I < Slots; I++) {
    // This holds for unused slots too, where both fields are 0xFFFFFFFF.
    EXPECT_EQ(Table[I].ProcessorUid, Table[I].ApicId);
    // Four processors less the disabled one leave slots 0 to 2 in use. ID 2 appears nowhere, as
    // slots 3 to 191 must hold the empty ID.
    if (I < 3) {
      EXPECT_EQ(Table[I].Enabled, 1u);
      Enabled.push_back(Table[I].ApicId);
    } else {
      EXPECT_EQ(Table[I].Enabled, 0u);
      EXPECT_EQ(Table[I].ApicId, Empty);
    }
  }
  EXPECT_EQ(Enabled, (std::vector<uint32_t>{0, 1, 3}));
}

TEST(ProcessorEntries, LaterCallsCopyTheFirstResultWithoutAskingAgain) {
  host::Machine M(BoardWith(Cpus({0, 1, 2, 3})));
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  // Boot has read the processors for the MADT by now, so even this call can be served from the
  // kept result.
  Entries First = ReadEntries(M.platform());
  // The MP services are gone, yet the structures are handed out again.
  M.platform().UninstallProtocol(gEfiMpServiceProtocolGuid);
  Entries Second = ReadEntries(M.platform());
  EXPECT_EQ(Second.Status, EFI_SUCCESS);
  EXPECT_EQ(Second.List, First.List);
  // Four processor structures and four NMI structures.
  EXPECT_EQ(Second.Count, 8u);
}

TEST(ProcessorEntries, FailingProcessorCountYieldsNoEntries) {
  host::Machine M(BoardWith(Cpus({0, 1})));
  // Must be set before Boot, because building the MADT during start-up already asks for the
  // processors.
  M.Mp().FailGetNumberOfProcessors(EFI_DEVICE_ERROR);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  Entries E = ReadEntries(M.platform());
  EXPECT_EQ(E.Status, EFI_DEVICE_ERROR);
  EXPECT_TRUE(E.List.empty());
  EXPECT_EQ(E.Count, 0u);
  // The MADT is still built, without processors.
  auto *Madt = StoredTable(M.platform(), "APIC");
  ASSERT_NE(Madt, nullptr);
  std::vector<MadtEntry> Expected = {{IOAPIC, 8, 0}};
  for (auto O : Overrides()) Expected.push_back(O);
  EXPECT_EQ(MadtStructures(Madt), Expected);
}

struct SetupCase {
  const char *Name;
  size_t Size;
  EFI_STATUS Expected;
};

// Test listings name the case instead of dumping its bytes.
void PrintTo(const SetupCase &Case, std::ostream *Out) { *Out << Case.Name; }

class IntelSetupSize : public testing::TestWithParam<SetupCase> {};

TEST_P(IntelSetupSize, DecidesWhetherTheProcessorsAreRead) {
  host::Board B = BoardWith(Cpus({0, 1}));
  // Zeroed contents leave x2APIC mode off, so the two cases differ in nothing but the size.
  B.Variables["IntelSetup"] = {gSetupVariableGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                               std::vector<uint8_t>(GetParam().Size, 0)};
  host::Machine M(B);
  ASSERT_EQ(M.Boot(), EFI_SUCCESS);
  EXPECT_EQ(ReadEntries(M.platform()).Status, GetParam().Expected);
  // The second call shows that the status stays the same when the question is repeated, for the
  // refusal as well as for the success.
  EXPECT_EQ(ReadEntries(M.platform()).Status, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IntelSetupSize,
                         testing::Values(SetupCase{"Exact", INTEL_SETUP_SIZE, EFI_SUCCESS},
                                         SetupCase{"OneByteTooLarge", INTEL_SETUP_SIZE + 1, EFI_BUFFER_TOO_SMALL}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Start-up stops at the DSDT without the board-data protocol, before the MADT: the processors
// have not been read yet and every allocation of the first call can be made to fail.
TEST(ProcessorEntries, FailingAllocationIsReportedAndRetried) {
  // A fresh machine for each round is needed: once a read has succeeded, its result is kept and
  // would hide the next failure.
  for (size_t Nth : {1, 2, 3}) {
    SCOPED_TRACE(Nth);
    host::Board B = BoardWith(Cpus({0, 1, 2, 3}));
    B.Protocols.BoardData = host::Presence::Absent;
    host::Machine M(B);
    ASSERT_EQ(M.Boot(), EFI_ABORTED);
    M.platform().FailAllocation(Nth);
    Entries Failed = ReadEntries(M.platform());
    EXPECT_EQ(Failed.Status, EFI_OUT_OF_RESOURCES);
    EXPECT_TRUE(Failed.List.empty());
    EXPECT_EQ(Failed.Count, 0u);
    // The failure was used up by the first call. Success here shows that neither the error nor a
    // half-built result was kept.
    Entries Retried = ReadEntries(M.platform());
    EXPECT_EQ(Retried.Status, EFI_SUCCESS);
    EXPECT_EQ(Retried.List, Listed({0, 2, 1, 3}, false));
  }
}

}  // namespace
