// A whole default-board boot: the driver's start-up, then one ReadyToBoot signal. Reports the
// boot's peak pool bytes beside the time. Then the same boot of the shipped image.
#include <Host/Board/Board.h>
#include <Host/Machine.h>

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

void DefaultBoardBoot(benchmark::State &State) {
  host::Machine Machine(host::DefaultBoard());
  size_t PeakPoolBytes = 0;
  for (auto _ : State) {
    if (Machine.Boot() != EFI_SUCCESS) {
      State.SkipWithError("the driver did not start");
      return;
    }
    Machine.ReadyToBoot();
    PeakPoolBytes = Machine.platform().PeakPoolBytes();
  }
  State.counters["PeakPoolBytes"] = static_cast<double>(PeakPoolBytes);
}
BENCHMARK(DefaultBoardBoot)->Unit(benchmark::kMicrosecond);

// The same boot with the shipped AcpiDriver.efi: every MMIO access, MSR read and CPUID is a
// trapped fault served by the platform.
void DefaultBoardImageBoot(benchmark::State &State) {
  if (!std::filesystem::exists(ACPI_FIRMWARE_IMAGE)) {
    State.SkipWithError("no " ACPI_FIRMWARE_IMAGE ": build the firmware preset first");
    return;
  }
  host::Machine Machine(host::DefaultBoard());
  for (auto _ : State) {
    if (Machine.Boot(ACPI_FIRMWARE_IMAGE) != EFI_SUCCESS) {
      State.SkipWithError("the image did not start");
      return;
    }
    Machine.ReadyToBoot();
  }
}
BENCHMARK(DefaultBoardImageBoot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
