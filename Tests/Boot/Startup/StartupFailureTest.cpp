// Start-up of the driver on a fresh machine with each of its allocations, and each of its event,
// notification and protocol calls, failing in turn, on boards whose protocols are all present
// and on boards where one of them arrives after start-up.
#include <AllocationSweep.h>
#include <CoreFixture.h>
#include <StartupFixture.h>

#include <Uefi/Acpi/Fpdt.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace core_test {
namespace {

struct StartupBoard {
  const char *What;
  host::Board Board;
};

// Test listings name the board instead of dumping it.
void PrintTo(const StartupBoard &Case, std::ostream *Out) { *Out << Case.What; }

std::vector<StartupBoard> StartupBoards() {
  std::vector<StartupBoard> Boards{{"all protocols present", host::DefaultBoard()}};
  using Member = host::Presence host::BoardProtocols::*;
  const std::pair<const char *, Member> Later[] = {
      {"CPU architectural protocol later", &host::BoardProtocols::CpuArch},
      {"legacy BIOS protocol later", &host::BoardProtocols::LegacyBios},
      {"Super I/O protocol later", &host::BoardProtocols::SuperIo},
      {"board-data protocol later", &host::BoardProtocols::BoardData},
      {"MP services later", &host::BoardProtocols::MpServices},
  };
  for (const auto &[What, Field] : Later) {
    host::Board B = host::DefaultBoard();
    B.Protocols.*Field = host::Presence::Later;
    Boards.push_back({What, B});
  }
  return Boards;
}

// The performance block the FPDT of a started driver points into; 0 when no FPDT is stored.
uintptr_t FpdtBlockOf(host::Platform &P, bool Started) {
  auto *Fpdt = reinterpret_cast<EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE *>(
      Started ? startup_test::StoredTable(P, "FPDT") : nullptr);
  if (Fpdt == nullptr) return 0;
  return static_cast<uintptr_t>(Fpdt->S3Pointer.TableAddress) - offsetof(FIRMWARE_PERFORMANCE_BLOCK, S3Table);
}

class StartupFailure : public ::testing::TestWithParam<StartupBoard> {
 protected:
  // A start-up that fails leaves no protocol, no block and no event naming a handler of the
  // unloaded driver, also once the late protocols arrive; one that succeeds has a consistent
  // store. Either way the only runtime memory left is the block of a stored FPDT, and the FPDT
  // variables name nothing else: other firmware (S3 resume reads the non-volatile one) writes
  // its performance records where they point.
  static void ExpectCleanOutcome(host::Machine &M, EFI_STATUS Status, const host::MemorySnapshot &Before) {
    host::Platform &P = M.platform();
    if (EFI_ERROR(Status)) {
      EXPECT_EQ(P.HandleCount(gEfiAcpiSupportProtocolGuid), 0u);
      EXPECT_EQ(P.LiveEventCount(), 0u);
      EXPECT_EQ(P.LeakReport(Before), std::vector<std::string>{});
      M.InstallDeferredProtocols();
    } else {
      ACPI_TABLE_STORE &S = *DRIVER_SYMBOL(P, gTableStore);
      EXPECT_EQ(S.TotalLength, testsupport::CountedTableLength(S));
    }
    uintptr_t FpdtBlock = FpdtBlockOf(P, !EFI_ERROR(Status));
    EXPECT_EQ(P.LeaksSince(Before, {EfiRuntimeServicesData}).size(), FpdtBlock != 0 ? 1u : 0u)
        << "runtime memory no FPDT points into";
    for (const char16_t *Name : {u"FPDT_Volatile", u"FPDT_Variable_NV"}) {
      std::optional<host::VariableValue> V = P.GetVariable(Name, gFpdtVariableGuid);
      if (!V) continue;
      UINT32 Address = 0;
      ASSERT_EQ(V->Data.size(), sizeof(Address));
      std::memcpy(&Address, V->Data.data(), sizeof(Address));
      EXPECT_TRUE(FpdtBlock != 0 && Address == FpdtBlock)
          << std::string(Name, Name + std::char_traits<char16_t>::length(Name)) << " names a block no FPDT points into";
    }
    EXPECT_TRUE(P.Violations().empty());
  }
  // Boots with each call of the kind failing in turn (allocations without a Service); the boot
  // that reaches no failure answers as one with nothing failing does.
  void SweepStartUp(std::optional<host::Service> Service) {
    EFI_STATUS Expected = host::Machine(GetParam().Board).Boot();
    testsupport::SweepFaults(Service, [&](testsupport::InjectedFault &Fault) {
      host::Machine M(GetParam().Board);
      host::MemorySnapshot Before = M.platform().SnapshotMemory();
      Fault.Arm(M.platform());
      EFI_STATUS Status = M.Boot();
      Fault.Disarm();
      ExpectCleanOutcome(M, Status, Before);
      if (!Fault.Reached()) {
        EXPECT_EQ(Status, Expected);
      }
    });
  }
};

TEST_P(StartupFailure, EveryFailedAllocationLeavesNoEventBehind) { SweepStartUp(std::nullopt); }

TEST_P(StartupFailure, EveryFailedServiceCallLeavesNoEventBehind) {
  for (host::Service S : {host::Service::CreateEvent, host::Service::RegisterProtocolNotify,
                          host::Service::InstallProtocol, host::Service::LocateProtocol}) {
    SweepStartUp(S);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, StartupFailure, ::testing::ValuesIn(StartupBoards()));

}  // namespace
}  // namespace core_test
