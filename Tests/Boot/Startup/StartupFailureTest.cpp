// Start-up of the driver on a fresh machine with each of its allocations, and each of its event,
// notification and protocol calls, failing in turn, on boards whose protocols are all present
// and on boards where one of them arrives after start-up.
#include <AllocationSweep.h>
#include <CoreFixture.h>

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

class StartupFailure : public ::testing::TestWithParam<StartupBoard> {
 protected:
  // A start-up that fails leaves no protocol and no event naming a handler of the unloaded
  // driver, also once the late protocols arrive; one that succeeds has a consistent store.
  static void ExpectCleanOutcome(host::Machine &M, EFI_STATUS Status) {
    host::Platform &P = M.platform();
    if (EFI_ERROR(Status)) {
      EXPECT_EQ(P.HandleCount(gEfiAcpiSupportProtocolGuid), 0u);
      EXPECT_EQ(P.LiveEventCount(), 0u);
      M.InstallDeferredProtocols();
    } else {
      ACPI_TABLE_STORE &S = *DRIVER_SYMBOL(P, gTableStore);
      EXPECT_EQ(S.TotalLength, testsupport::CountedTableLength(S));
    }
    EXPECT_TRUE(P.Violations().empty());
  }
  // Boots with each call of the kind failing in turn (allocations without a Service); the boot
  // that reaches no failure answers as one with nothing failing does.
  void SweepStartUp(std::optional<host::Service> Service) {
    EFI_STATUS Expected = host::Machine(GetParam().Board).Boot();
    testsupport::SweepFaults(Service, [&](testsupport::InjectedFault &Fault) {
      host::Machine M(GetParam().Board);
      Fault.Arm(M.platform());
      EFI_STATUS Status = M.Boot();
      Fault.Disarm();
      ExpectCleanOutcome(M, Status);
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
