/*
 * Tests the multiprocessor service by running a real procedure on its application processors and
 * having each one report its identity. The procedure writes its findings into a shared Dispatch
 * object, which the test reads once the blocking startup call has returned. The board lists its
 * processors out of APIC ID order, so code that confuses a processor's number with its APIC ID
 * fails. The remaining tests cover refusals, processor information and starting a single
 * processor.
 */
#include <Host/Devices/MpServices.h>
#include <Host/Devices/ProcessorRegisters.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace host {
namespace {

// Replaces whatever CPUID values the list carries, which is why callers leave them empty. The APIC
// ID goes into the top byte of the second register: ID 3 gives 0x03000000. Masking to 8 bits first
// keeps a larger ID from spilling over.
Board Processors(std::vector<ProcessorDesc> List) {
  Board B;
  B.Processors = std::move(List);
  B.Msr35 = 0x00020004;
  for (ProcessorDesc &P : B.Processors) P.Cpuid = {0x50657, (P.ApicId & 0xFF) << 24, 0, 0xBFEBFBFF};
  return B;
}

// APIC IDs 2, 3, 0, 1 with the BSP (APIC ID 0) third in the list, and a disabled fifth.
Board Shuffled() {
  return Processors({{2, true, false, 0, 1, 0, {}},
                     {3, true, false, 0, 1, 1, {}},
                     {0, true, true, 0, 0, 0, {}},
                     {1, true, false, 0, 0, 1, {}},
                     {4, false, false, 0, 2, 0, {}}});
}

// Number starts at an impossible value, so a WhoAmI call that stores nothing cannot pass for
// processor 0.
struct Seen {
  UINTN Number = ~UINTN{0};
  uint64_t X2ApicId = 0;
  uint32_t CpuidEbx = 0;
  uint32_t LocalApicId = 0;
};

// The first three members are set before dispatch and only read afterwards. Everything the
// processors change is guarded by Lock; the test reads it without locking once they have finished.
struct Dispatch {
  Dispatch(MpServices *M, ProcessorRegisters *R, size_t E) : Mp(M), Registers(R), Expected(E) {}
  MpServices *Mp;
  ProcessorRegisters *Registers;
  size_t Expected;  // threads that must meet before any goes on
  std::mutex Lock;
  std::vector<Seen> Records;
  size_t Arrived = 0, Running = 0, MostAtOnce = 0;
  bool AllMet = true;
  EFI_STATUS NestedStatus = EFI_SUCCESS;
};

// Each AP records who it is and what its registers say; with Expected > 1 it waits (boundedly)
// until all have arrived, so a serial dispatcher fails instead of passing.
VOID EFIAPI Procedure(VOID *Argument) {
  Dispatch &R = *static_cast<Dispatch *>(Argument);
  Seen S;
  R.Mp->Protocol()->WhoAmI(R.Mp->Protocol(), &S.Number);
  // The register models take a processor number as an argument, so the thread's own number is
  // looked up once and used for each of them.
  size_t Me = Platform::CurrentProcessor();
  S.X2ApicId = R.Registers->ReadMsr(Me, MsrX2ApicId);
  uint32_t Regs[4];
  R.Registers->Cpuid(Me, 1, Regs);
  S.CpuidEbx = Regs[1];
  S.LocalApicId = R.Registers->ReadLocalApic(Me, 0x20) >> 24;
  UINTN Count = 0, Enabled = 0;
  // Made before Lock is taken, so a slow or blocking service call cannot hold up the others.
  EFI_STATUS Nested = R.Mp->Protocol()->GetNumberOfProcessors(R.Mp->Protocol(), &Count, &Enabled);
  std::unique_lock<std::mutex> Guard(R.Lock);
  R.NestedStatus = Nested;
  R.Records.push_back(S);
  R.Arrived++;
  R.Running++;
  R.MostAtOnce = std::max(R.MostAtOnce, R.Running);
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The lock is released on each turn, since the others need it to register their arrival. Both
  // ways out of the loop hold it again, so the decrement of Running below is guarded. With
  // Expected at 1 the wait is skipped, which serial dispatch needs.
  while (R.Expected > 1 && R.Arrived < R.Expected) {
    Guard.unlock();
    std::this_thread::yield();
    if (std::chrono::steady_clock::now() > Deadline) {
      Guard.lock();
      R.AllMet = false;
      break;
    }
    Guard.lock();
  }
  R.Running--;
}

TEST(StartupAllAPs, RunsEveryEnabledApAtOnceEachAsItself) {
  Board B = Shuffled();
  MpServices Mp(B.Processors);
  ProcessorRegisters Registers(B);
  // Three of the five processors take part: all but the BSP and the disabled one.
  Dispatch R{&Mp, &Registers, 3};
  // Starts as a non-null junk pointer so that the null check afterwards proves the call wrote to
  // it.
  UINTN *Failed = reinterpret_cast<UINTN *>(0x1);
  ASSERT_EQ(Mp.Protocol()->StartupAllAPs(Mp.Protocol(), Procedure, FALSE, nullptr, 0, &R, &Failed), EFI_SUCCESS);
  EXPECT_EQ(Failed, nullptr);
  EXPECT_TRUE(R.AllMet) << "the APs did not run at the same time";
  EXPECT_EQ(R.NestedStatus, EFI_DEVICE_ERROR) << "an AP may not ask for the processor count";
  ASSERT_EQ(R.Records.size(), 3u);
  std::set<UINTN> Numbers;
  for (const Seen &S : R.Records) {
    Numbers.insert(S.Number);
    // The reported number indexes the board's list, and the x2APIC ID, CPUID and local APIC must
    // all agree with that entry. For example, number 3 must report APIC ID 1.
    uint32_t Apic = B.Processors[S.Number].ApicId;
    EXPECT_EQ(S.X2ApicId, Apic) << S.Number;
    EXPECT_EQ(S.CpuidEbx >> 24, Apic) << S.Number;
    EXPECT_EQ(S.LocalApicId, Apic) << S.Number;
  }
  EXPECT_EQ(Numbers, (std::set<UINTN>{0, 1, 3})) << "the BSP and the disabled processor stay out";
  UINTN Me = 99;
  ASSERT_EQ(Mp.Protocol()->WhoAmI(Mp.Protocol(), &Me), EFI_SUCCESS);
  EXPECT_EQ(Me, 2u) << "the calling thread is the BSP";
  EXPECT_EQ(Registers.ReadMsr(Platform::CurrentProcessor(), MsrX2ApicId), 0u);
}

TEST(StartupAllAPs, SingleThreadRunsThemOneByOne) {
  Board B = Shuffled();
  MpServices Mp(B.Processors);
  ProcessorRegisters Registers(B);
  Dispatch R{&Mp, &Registers, 1};
  ASSERT_EQ(Mp.Protocol()->StartupAllAPs(Mp.Protocol(), Procedure, TRUE, nullptr, 0, &R, nullptr), EFI_SUCCESS);
  EXPECT_EQ(R.Records.size(), 3u);
  // Running is raised and lowered under the lock, so its peak would exceed 1 only if one procedure
  // waited inside while another entered.
  EXPECT_EQ(R.MostAtOnce, 1u);
}

TEST(StartupAllAPs, Refusals) {
  Board B = Shuffled();
  MpServices Mp(B.Processors);
  ProcessorRegisters Registers(B);
  Dispatch R{&Mp, &Registers, 1};
  EFI_MP_SERVICES_PROTOCOL *P = Mp.Protocol();
  int Event = 0;
  EXPECT_EQ(P->StartupAllAPs(P, nullptr, FALSE, nullptr, 0, &R, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->StartupAllAPs(P, Procedure, FALSE, &Event, 0, &R, nullptr), EFI_UNSUPPORTED) << "blocking only";
  // A separate thread takes on processor 1's identity, so the test's own thread stays the BSP.
  // Joining it here makes its work complete before the records are checked.
  std::thread([&] {
    Platform::SetCurrentProcessor(1);
    EXPECT_EQ(P->StartupAllAPs(P, Procedure, FALSE, nullptr, 0, &R, nullptr), EFI_DEVICE_ERROR);
  }).join();
  EXPECT_TRUE(R.Records.empty());

  // The only other processor is disabled, so there is nothing to start and the call reports that
  // instead of succeeding emptily.
  MpServices Alone(Processors({{0, true, true, 0, 0, 0, {}}, {1, false, false, 0, 0, 1, {}}}).Processors);
  UINTN *Failed = nullptr;
  EXPECT_EQ(Alone.Protocol()->StartupAllAPs(Alone.Protocol(), Procedure, FALSE, nullptr, 0, &R, &Failed),
            EFI_NOT_STARTED);
}

TEST(MpServices, ProcessorListInBoardOrder) {
  Board B = Shuffled();
  MpServices Mp(B.Processors);
  EFI_MP_SERVICES_PROTOCOL *P = Mp.Protocol();
  UINTN Count = 0, Enabled = 0;
  ASSERT_EQ(P->GetNumberOfProcessors(P, &Count, &Enabled), EFI_SUCCESS);
  EXPECT_EQ(Count, 5u);
  EXPECT_EQ(Enabled, 4u);
  // Bit 0 marks the BSP, bit 1 enabled and bit 2 healthy. The third entry is therefore 0x7 and the
  // disabled but healthy fifth is 0x4.
  const uint32_t Flags[] = {0x6, 0x6, 0x7, 0x6, 0x4};
  for (UINTN I = 0; I < Count; I++) {
    EFI_PROCESSOR_INFORMATION Info{};
    ASSERT_EQ(P->GetProcessorInfo(P, I, &Info), EFI_SUCCESS);
    EXPECT_EQ(Info.ProcessorId, B.Processors[I].ApicId);
    EXPECT_EQ(Info.StatusFlag, Flags[I]) << I;
    EXPECT_EQ(Info.Location.Core, B.Processors[I].Core);
    EXPECT_EQ(Info.Location.Thread, B.Processors[I].Thread);
  }
  EFI_PROCESSOR_INFORMATION Info;
  EXPECT_EQ(P->GetProcessorInfo(P, 5, &Info), EFI_NOT_FOUND);
  EXPECT_EQ(P->GetProcessorInfo(P, 0, nullptr), EFI_INVALID_PARAMETER);
  // The forced status stays in effect until EFI_SUCCESS is set, which restores the normal answer.
  Mp.FailGetNumberOfProcessors(EFI_DEVICE_ERROR);
  EXPECT_EQ(P->GetNumberOfProcessors(P, &Count, &Enabled), EFI_DEVICE_ERROR);
  Mp.FailGetNumberOfProcessors(EFI_SUCCESS);
  EXPECT_EQ(P->GetNumberOfProcessors(P, &Count, &Enabled), EFI_SUCCESS);
}

TEST(MpServices, StartupThisApRunsOneProcessor) {
  Board B = Shuffled();
  MpServices Mp(B.Processors);
  ProcessorRegisters Registers(B);
  Dispatch R{&Mp, &Registers, 1};
  EFI_MP_SERVICES_PROTOCOL *P = Mp.Protocol();
  BOOLEAN Finished = FALSE;
  // Processor 3 in the list has APIC ID 1, so the two checks below tell number and ID apart.
  ASSERT_EQ(P->StartupThisAP(P, Procedure, 3, nullptr, 0, &R, &Finished), EFI_SUCCESS);
  ASSERT_EQ(R.Records.size(), 1u);
  EXPECT_EQ(R.Records[0].Number, 3u);
  EXPECT_EQ(R.Records[0].X2ApicId, 1u);
  EXPECT_EQ(P->StartupThisAP(P, Procedure, 2, nullptr, 0, &R, nullptr), EFI_INVALID_PARAMETER) << "the BSP";
  // A listed processor that cannot be started is an invalid parameter, while 5 lies past the end
  // of the list and is not found.
  EXPECT_EQ(P->StartupThisAP(P, Procedure, 4, nullptr, 0, &R, nullptr), EFI_INVALID_PARAMETER) << "disabled";
  EXPECT_EQ(P->StartupThisAP(P, Procedure, 5, nullptr, 0, &R, nullptr), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace host
