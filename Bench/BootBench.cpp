// A whole default-board boot: the driver's start-up, then one ReadyToBoot signal. Reports the
// boot's peak pool bytes beside the time.
#include <Host/Board/Board.h>
#include <Host/Machine.h>

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
