/*
 * Runs the test driver on a simulated platform and checks what its hardware accesses and boot
 * service calls give on different processors. A test installs its handlers, starts the driver,
 * then calls into it through DRIVER_SYMBOL and looks at both the returned value and the platform's
 * violations. The calling thread decides the processor: a thread takes a number with
 * SetCurrentProcessor, and the main thread, which sets none, counts as processor 0.
 */
#include <PlatformTestSupport.h>
#include "TestDriver/TestDriver.h"

#include <Hal/Hal.h>

#include <thread>
#include <vector>

namespace host::test {
namespace {

TEST(PlatformHardware, HalAccessesReachTheHandlersForTheCallingProcessor) {
  Platform P;
  P.SetMsrHandler([](size_t Processor, uint32_t Index) { return (uint64_t{Index} << 32) | Processor; });
  P.SetCpuidHandler([](size_t Processor, uint32_t Leaf, uint32_t Regs[4]) { Regs[0] = Leaf * 0x100 + uint32_t(Processor); });
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverCpuidEax), 0x100u);

  auto ReadMsr = DRIVER_SYMBOL(P, TestDriverReadMsr);
  std::vector<uint64_t> Seen(4);
  std::vector<std::thread> Processors;
  for (size_t Cpu = 1; Cpu < Seen.size(); Cpu++) {
    // Cpu is captured by value because the loop changes it while the threads run. Seen already has
    // its four elements, so the threads write to separate slots and nothing reallocates.
    Processors.emplace_back([&, Cpu] {
      Platform::SetCurrentProcessor(Cpu);
      Seen[Cpu] = ReadMsr(0x35);
    });
  }
  for (auto &T : Processors) T.join();
  Seen[0] = ReadMsr(0x35);
  for (size_t Cpu = 0; Cpu < Seen.size(); Cpu++) EXPECT_EQ(Seen[Cpu], (uint64_t{0x35} << 32) | Cpu);
  EXPECT_TRUE(P.Violations().empty());
}

TEST(PlatformHardware, UnservedAccessesReadAllOnesAndAreReported) {
  Platform P;
  uint32_t Written = 0;
  // The device covers 0xFEC00000 to 0xFEC0001F. Reads combine the low address byte with 0x1200, so
  // a 32-bit read at offset 0x10 gives 0x1210 and an 8-bit read at 0x11 keeps the low byte of
  // 0x1211.
  P.AddMmio({0xFEC00000, 0x20, [](uintptr_t Address, unsigned) { return uint32_t(Address & 0xFF) | 0x1200; },
             [&](uintptr_t, unsigned, uint32_t Value) { Written = Value; }});
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  EXPECT_EQ(*DRIVER_SYMBOL(P, gTestDriverCpuidEax), 0xFFFFFFFFu);
  EXPECT_TRUE(AnyViolationContains(P, "HalCpuid(0x1) with no CPUID handler"));
  EXPECT_EQ(DRIVER_SYMBOL(P, TestDriverReadMsr)(0x802), ~uint64_t{0});
  EXPECT_TRUE(AnyViolationContains(P, "HalReadMsr(0x802)"));

  auto Read32 = DRIVER_SYMBOL(P, HalMmioRead32);
  auto Read8 = DRIVER_SYMBOL(P, HalMmioRead8);
  auto Write32 = DRIVER_SYMBOL(P, HalMmioWrite32);
  EXPECT_EQ(Read32(0xFEC00010), 0x1210u);
  EXPECT_EQ(Read8(0xFEC00011), 0x11u);
  Write32(0xFEC00000, 0xABCD);
  EXPECT_EQ(Written, 0xABCDu);
  EXPECT_EQ(Read32(0xFEC0001E), 0xFFFFFFFFu);  // straddles the end of the device
  EXPECT_EQ(Read8(0xFEC01000), 0xFFu);
  EXPECT_TRUE(AnyViolationContains(P, "HalMmioRead8(0xfec01000) with no device there on processor 0"));
}

TEST(PlatformHardware, BootServicesOnAnApplicationProcessorAreRefusedAndReported) {
  Platform P;
  ASSERT_EQ(P.StartDriver(TEST_DRIVER_PATH), EFI_SUCCESS);
  auto Allocate = DRIVER_SYMBOL(P, TestDriverAllocate);
  // Starts as a success, so the refusal expected below has to come from the call.
  EFI_STATUS Status = EFI_SUCCESS;
  std::thread Ap([&] {
    Platform::SetCurrentProcessor(2);
    Status = Allocate();
  });
  Ap.join();
  EXPECT_EQ(Status, EFI_UNSUPPORTED);
  EXPECT_TRUE(AnyViolationContains(P, "AllocatePool called on application processor 2"));
  EXPECT_EQ(Allocate(), EFI_SUCCESS);
}

}  // namespace
}  // namespace host::test
