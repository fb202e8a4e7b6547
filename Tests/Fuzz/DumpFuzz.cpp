// acpisim check --dump on any text: the dump reader, the table walk and every check must end
// with findings, never a crash, a hang or a read outside what the dump holds.
#include <OsView/AcpiDump.h>
#include <OsView/Checks.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The same bytes fill the F-segment of a first-MiB image, so the MP reader sees them too.
  std::string_view Text(reinterpret_cast<const char *>(Data), Size);
  osview::AcpiDumpImage Dump = osview::ParseAcpiDump(Text);
  std::vector<uint8_t> LowMemory(osview::kLowMemorySize);
  std::copy(Data, Data + std::min(Size, size_t{0x10000}), LowMemory.begin() + osview::kFSegment);
  osview::Inspect(Dump.Memory, Dump.RsdpAddress, LowMemory, true);
  return 0;
}
