// The AML services on a definition block of more than 1 MB: a full GetChild walk and FindPath
// lookups through EFI_ACPI_SDT_PROTOCOL, beside a plain linear pass over the same bytes. The
// ASL is generated and compiled with iasl (from PATH) when the benchmark starts.
#include <Bench/GeneratedAsl.h>
#include <Bench/SdtWalk.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSdt.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr unsigned DEVICES = bench::LARGE_BLOCK_DEVICES;
using bench::DeviceName;

struct Installed {
  std::unique_ptr<host::Machine> M;
  EFI_ACPI_SDT_PROTOCOL *Sdt = nullptr;
  EFI_ACPI_HANDLE Root = nullptr;
  const uint8_t *Bytes = nullptr;
  size_t Size = 0;
};

Installed &Table() {
  static Installed T;
  return T;
}

void Install(std::vector<uint8_t> Bytes) {
  Installed &T = Table();
  T.M = std::make_unique<host::Machine>(host::DefaultBoard());
  if (T.M->Boot() != EFI_SUCCESS) std::exit(1);
  host::Platform &P = T.M->platform();
  T.Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(P.FindProtocol(gEfiAcpiSdtProtocolGuid));
  auto *Tables = static_cast<EFI_ACPI_TABLE_PROTOCOL *>(P.FindProtocol(gEfiAcpiTableProtocolGuid));
  UINTN Key = 0;
  if (Tables->InstallAcpiTable(Tables, Bytes.data(), Bytes.size(), &Key) != EFI_SUCCESS) std::exit(1);
  if (T.Sdt->OpenSdt(Key, &T.Root) != EFI_SUCCESS) std::exit(1);
  T.Bytes = reinterpret_cast<const uint8_t *>(Key);
  T.Size = Bytes.size();
}

void GetChildWalk(benchmark::State &State) {
  Installed &T = Table();
  size_t Terms = 0;
  for (auto _ : State) benchmark::DoNotOptimize(Terms = bench::WalkBelow(T.Sdt, T.Root));
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * T.Size));
  State.counters["terms"] = static_cast<double>(Terms);
}

void LinearPass(benchmark::State &State) {
  Installed &T = Table();
  for (auto _ : State) {
    uint8_t Sum = 0;
    for (size_t Byte = 0; Byte < T.Size; Byte++) Sum = static_cast<uint8_t>(Sum + T.Bytes[Byte]);
    benchmark::DoNotOptimize(Sum);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * T.Size));
}

// Arg: the device whose method is looked up (0 at the start of \_SB, DEVICES - 1 at its end), or
// DEVICES for \LAST, declared after all of \_SB.
void FindPathLookup(benchmark::State &State) {
  Installed &T = Table();
  unsigned Index = static_cast<unsigned>(State.range(0));
  std::string Path = Index == DEVICES ? "\\LAST" : "\\_SB." + DeviceName(Index) + ".M" + DeviceName(Index).substr(1);
  for (auto _ : State) {
    EFI_ACPI_HANDLE Found = nullptr;
    if (T.Sdt->FindPath(T.Root, Path.data(), &Found) != EFI_SUCCESS || Found == nullptr) {
      State.SkipWithError("FindPath found nothing");
      break;
    }
    T.Sdt->Close(Found);
  }
  State.counters["lookups_per_second"] = benchmark::Counter(static_cast<double>(State.iterations()),
                                                            benchmark::Counter::kIsRate);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * T.Size));
}

}  // namespace

BENCHMARK(LinearPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetChildWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(FindPathLookup)->Arg(0)->Arg(DEVICES - 1)->Arg(DEVICES)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  Install(bench::CompileAsl(bench::LargeBlockAsl()));
  std::printf("definition block: %zu bytes\n", Table().Size);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
