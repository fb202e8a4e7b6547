// Whole boots in which one platform call fails: every fault point of start-up, of a first and of
// a second ReadyToBoot, each in a fresh machine, on boards that reach the driver's different
// paths. After each point nothing may be left broken: a failed start-up leaves no block, event,
// protocol or table behind; what the configuration table names is a complete block; the MP table
// is absent or complete; and one more ReadyToBoot without faults publishes what a boot that never
// failed publishes, read after ExitBootServices with nothing pointing into released memory.
#include <CoreFixture.h>

#include <Host/Devices/MpServices.h>
#include <OsView/MachineView.h>
#include <Uefi/Acpi/Fpdt.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace core_test {
namespace {

enum class Stage { StartUp, FirstReadyToBoot, SecondReadyToBoot };
constexpr Stage kStages[] = {Stage::StartUp, Stage::FirstReadyToBoot, Stage::SecondReadyToBoot};
const char *StageName(Stage S) {
  switch (S) {
    case Stage::StartUp: return "start-up";
    case Stage::FirstReadyToBoot: return "first ReadyToBoot";
    case Stage::SecondReadyToBoot: return "second ReadyToBoot";
  }
  return "?";
}

struct SweepBoard;
void PrintTo(const SweepBoard &B, std::ostream *Out);

struct SweepBoard {
  const char *Name;
  std::function<host::Board()> Make;
  // The legacy BIOS protocol arrives between the first and the second signal.
  bool LegacyAfterFirstSignal = false;
};

void PrintTo(const SweepBoard &B, std::ostream *Out) { *Out << B.Name; }

std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

std::string Replaced(std::string Text, const std::string &From, const std::string &To) {
  size_t At = Text.find(From);
  EXPECT_NE(At, std::string::npos) << From;
  if (At != std::string::npos) Text.replace(At, From.size(), To);
  return Text;
}

// The default server grown to 2 x 66 cores x 2 threads, the second socket's IDs above 255, with
// the DSDT generated from the board so that every processor has its object.
host::Board X2ApicBoard() {
  std::string Dir = std::string(BOARD_DIR) + "/Default";
  std::string Text = ReadFile(Dir + "/board.json");
  Text = Replaced(Text, "\"cores\": 8", "\"cores\": 66");
  Text = Replaced(Text, "\"socketApicStride\": \"0x40\"", "\"socketApicStride\": \"0x100\"");
  Text = Replaced(Text, "\"x2apic\": false", "\"x2apic\": true");
  Text = Replaced(Text, "\"X2ApicMode\": 0", "\"X2ApicMode\": 1");
  Text = Replaced(Text, "\"dsdt\": \"Dsdt.asl\",", "");
  return host::ParseBoard(Text, "x2apic-264.json", Dir);
}

std::vector<SweepBoard> Boards() {
  return {
      {"default", [] { return host::DefaultBoard(); }},
      {"x2APIC, 264 processors", X2ApicBoard},
      {"CPU protocol installed later",
       [] {
         host::Board B = host::DefaultBoard();
         B.Protocols.CpuArch = host::Presence::Later;
         return B;
       }},
      {"no legacy BIOS at the first signal",
       [] {
         host::Board B = host::DefaultBoard();
         B.Protocols.LegacyBios = host::Presence::Later;
         return B;
       },
       true},
  };
}

// A way to make one platform call fail. Counted kinds fail at their Nth call from the arming;
// the others fail every call of the stage and have one point.
struct FaultKind {
  std::string Name;
  std::function<size_t(host::Machine &)> Calls;  // nullptr for a one-point kind
  std::function<void(host::Machine &, size_t Nth)> Arm;  // Nth 0 disarms
};

std::vector<FaultKind> Kinds() {
  std::vector<FaultKind> K;
  K.push_back({"allocation", [](host::Machine &M) { return M.platform().AllocationCount(); },
               [](host::Machine &M, size_t N) { M.platform().FailAllocation(N); }});
  for (size_t I = 0; I < host::kServiceCount; I++) {
    auto S = static_cast<host::Service>(I);
    K.push_back({host::ServiceName(S), [S](host::Machine &M) { return M.platform().ServiceCalls(S); },
                 [S](host::Machine &M, size_t N) { M.platform().FailService(S, N); }});
  }
  K.push_back({"processor count", nullptr,
               [](host::Machine &M, size_t N) { M.Mp().FailGetNumberOfProcessors(N ? EFI_DEVICE_ERROR : EFI_SUCCESS); }});
  for (const char *Name : {"Setup", "IntelSetup", "SIO_DEV_STATUS_VAR"}) {
    std::u16string Wide(Name, Name + std::strlen(Name));
    K.push_back({std::string("variable ") + Name, nullptr, [Wide](host::Machine &M, size_t N) {
                   M.platform().FailVariable(Wide, N ? EFI_DEVICE_ERROR : EFI_SUCCESS);
                 }});
  }
  return K;
}

void RunStage(host::Machine &M, const SweepBoard &B, Stage S, EFI_STATUS &StartStatus) {
  switch (S) {
    case Stage::StartUp:
      StartStatus = M.Boot();
      return;
    case Stage::FirstReadyToBoot:
      if (B.LegacyAfterFirstSignal) {
        host::Platform::SetCurrentProcessor(0);
        M.platform().SignalReadyToBoot();
      } else {
        M.ReadyToBoot(1);
      }
      return;
    case Stage::SecondReadyToBoot:
      M.ReadyToBoot(1);
      return;
  }
}

void Mask(std::vector<uint8_t> &Bytes, size_t Offset, size_t Length) {
  for (size_t I = Offset; I < Offset + Length && I < Bytes.size(); I++) Bytes[I] = 0;
}

// What the operating system reads, with the addresses of the blocks taken out: those depend on
// the allocations made before, not on what is published. Every finding of the checker at the
// error level fails the test.
std::string Published(host::Machine &M) {
  osview::Inspection I = osview::InspectMachine(M);
  for (const osview::Finding &F : I.All) {
    if (F.Severity == osview::Level::Error) ADD_FAILURE() << osview::FormatFinding(F);
  }
  std::ostringstream Out;
  auto Dump = [&Out](std::vector<uint8_t> Bytes, const std::string &Name) {
    if (Name == "FACP") {
      Mask(Bytes, 9, 1);
      Mask(Bytes, offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, FirmwareCtrl), 8);
      Mask(Bytes, offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XFirmwareCtrl), 16);
    }
    if (Name == "FPDT") {
      Mask(Bytes, 9, 1);
      Mask(Bytes, offsetof(EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE, S3Pointer) + 8, 8);
      Mask(Bytes, offsetof(EFI_ACPI_FIRMWARE_PERFORMANCE_DATA_TABLE, BootPointer) + 8, 8);
    }
    Out << Name << " " << Bytes.size() << ":";
    for (uint8_t Byte : Bytes) Out << ' ' << int(Byte);
    Out << "\n";
  };
  for (const osview::Table &T : I.Acpi.Tables) {
    // The root tables hold nothing but addresses; their order is what counts.
    if (T.Signature == "RSDP" || T.Signature == "RSDT" || T.Signature == "XSDT") {
      Out << T.Signature << "\n";
      continue;
    }
    Dump(T.Bytes, T.Signature);
  }
  if (I.Mp && I.Mp->HasConfiguration) Dump(I.Mp->Bytes, "MP table");
  return Out.str();
}

// The first line that differs, shortened: enough to name the table and the byte.
std::string FirstDifference(const std::string &Want, const std::string &Got) {
  std::istringstream A(Want), B(Got);
  std::string La, Lb;
  while (true) {
    bool MoreA = static_cast<bool>(std::getline(A, La)), MoreB = static_cast<bool>(std::getline(B, Lb));
    if (!MoreA && !MoreB) return "";
    if (La == Lb) continue;
    // Name the bytes that differ, by their offset in the table.
    std::istringstream Wa(La), Ga(Lb);
    std::string Name, Wt, Gt;
    Wa >> Name >> Wt;
    Ga >> Gt >> Gt;
    std::string Text = Name + " (" + Wt + " bytes, now " + Gt + "):";
    int W, G;
    size_t Offset = 0, Shown = 0;
    while ((Wa >> W) && (Ga >> G) && Shown < 8) {
      if (W != G) {
        Text += " [" + std::to_string(Offset) + "] " + std::to_string(W) + "->" + std::to_string(G);
        Shown++;
      }
      Offset++;
    }
    return Text;
  }
}

// A boot that never failed, or (the "withheld" references) one whose setup variable could not be
// read at the stage: the driver then withholds what the variable would allow, for the rest of
// the boot, as it must when it cannot tell what setup chose.
std::string CleanBoot(const SweepBoard &B, const char *Unreadable = nullptr, Stage At = Stage::StartUp) {
  host::Machine M(B.Make());
  EFI_STATUS Status = EFI_SUCCESS;
  std::u16string Name = Unreadable ? std::u16string(Unreadable, Unreadable + std::strlen(Unreadable)) : u"";
  for (Stage S : kStages) {
    if (Unreadable && S == At) M.platform().FailVariable(Name, EFI_DEVICE_ERROR);
    RunStage(M, B, S, Status);
    if (Unreadable) M.platform().FailVariable(Name, EFI_SUCCESS);
  }
  M.ReadyToBoot(1);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(M.platform().ExitBootServices(), EFI_SUCCESS);
  return Published(M);
}

// TotalLength is what the tables counted in it need, whatever went wrong before.
void CheckStore(host::Platform &P) {
  ACPI_TABLE_STORE &S = *DRIVER_SYMBOL(P, gTableStore);
  EXPECT_EQ(S.TotalLength, testsupport::CountedTableLength(S));
}

struct Tally {
  size_t Tried = 0, Survived = 0;
  std::map<std::string, size_t> Outcomes;
};

class FailureSweep : public ::testing::TestWithParam<SweepBoard> {};

TEST_P(FailureSweep, EveryFaultPointLeavesASoundMachine) {
  const SweepBoard &B = GetParam();
  std::string Reference = CleanBoot(B);
  std::map<std::string, std::string> Withheld;
  for (Stage S : {Stage::FirstReadyToBoot, Stage::SecondReadyToBoot}) {
    for (const char *Name : {"Setup", "SIO_DEV_STATUS_VAR"}) Withheld[CleanBoot(B, Name, S)] = Name;
  }

  std::map<std::string, Tally> ByKind;
  for (const FaultKind &K : Kinds()) {
    for (Stage At : kStages) {
      for (size_t N = 1;; N++) {
        SCOPED_TRACE(K.Name + " #" + std::to_string(N) + " in " + StageName(At));
        int FailuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        host::Machine M(B.Make());
        host::Platform &P = M.platform();
        host::MemorySnapshot Before = P.SnapshotMemory();
        size_t EventsBefore = P.LiveEventCount();
        EFI_STATUS Status = EFI_SUCCESS;
        bool Reached = true;
        for (Stage S : kStages) {
          if (S == At) {
            size_t Base = K.Calls ? K.Calls(M) : 0;
            K.Arm(M, N);
            RunStage(M, B, S, Status);
            Reached = K.Calls ? K.Calls(M) - Base >= N : true;
            K.Arm(M, 0);
          } else {
            RunStage(M, B, S, Status);
          }
          if (EFI_ERROR(Status)) break;
        }
        if (!Reached) break;
        Tally &T = ByKind[K.Name];
        T.Tried++;
        std::string Outcome;
        if (EFI_ERROR(Status)) {
          Outcome = "start-up failed";
          EXPECT_EQ(At, Stage::StartUp);
          std::vector<std::string> Leaks = P.LeakReport(Before);
          EXPECT_TRUE(Leaks.empty()) << ::testing::PrintToString(Leaks);
          EXPECT_EQ(P.LiveEventCount(), EventsBefore) << "events left behind";
          for (const EFI_GUID *G : {&gEfiAcpiTableProtocolGuid, &gEfiAcpiSupportProtocolGuid, &gEfiAcpiSdtProtocolGuid}) {
            EXPECT_EQ(P.HandleCount(*G), 0u) << "a protocol left installed";
          }
          EXPECT_EQ(P.FindConfigurationTable(gEfiAcpi20TableGuid), nullptr);
          EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), nullptr);
        } else {
          CheckStore(P);
          Published(M);
          // One more signal without faults must publish what a boot that never failed does.
          M.ReadyToBoot(1);
          CheckStore(P);
          // The operating system reads the final block after ExitBootServices.
          EXPECT_EQ(P.ExitBootServices(), EFI_SUCCESS);
          std::string Now = Published(M);
          if (Now == Reference) {
            Outcome = "recovered";
          } else if (At != Stage::StartUp && Withheld.count(Now)) {
            Outcome = "withheld what " + Withheld[Now] + " allows";
          } else if (At == Stage::StartUp) {
            // A start-up that went on without an optional part publishes less; it must still
            // be a sound block.
            Outcome = "started without a part";
          } else {
            Outcome = "differs after recovery";
            ADD_FAILURE() << "published tables differ from a boot that never failed:\n" << FirstDifference(Reference, Now);
          }
        }
        EXPECT_TRUE(P.Violations().empty()) << ::testing::PrintToString(P.Violations());
        bool Clean = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == FailuresBefore;
        if (Clean) T.Survived++;
        T.Outcomes[Outcome]++;
        if (!K.Calls) break;
      }
    }
  }
  std::printf("failure sweep, %s board:\n", B.Name);
  std::printf("  %-26s %6s %8s  outcomes\n", "fault", "tried", "survived");
  for (const auto &[Name, T] : ByKind) {
    std::printf("  %-26s %6zu %8zu ", Name.c_str(), T.Tried, T.Survived);
    for (const auto &[Outcome, Count] : T.Outcomes) std::printf(" %s %zu;", Outcome.c_str(), Count);
    std::printf("\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FailureSweep, ::testing::ValuesIn(Boards()),
                         [](const ::testing::TestParamInfo<SweepBoard> &Info) {
                           std::string Name;
                           for (char C : std::string(Info.param.Name)) Name += std::isalnum(C) ? C : '_';
                           return Name;
                         });

}  // namespace
}  // namespace core_test
