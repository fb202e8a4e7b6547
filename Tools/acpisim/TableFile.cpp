/*
 * Reads a whole file into memory under a size cap and checks it against its own ACPI header,
 * turning each failure into a UsageError.
 */
#include "TableFile.h"

#include "Options.h"

#include <Host/Board/InputFile.h>
#include <OsView/Layouts.h>

namespace acpisim {

std::vector<uint8_t> LoadTableFile(const std::string &Path) {
  std::vector<uint8_t> Bytes;
  std::string Why;
  if (!host::ReadInputFile(Path, host::kMaxTableFileSize, Bytes, Why))
    throw UsageError("cannot read table file '" + Path + "': " + Why);
  // Must come before the Length read below, which dereferences the result of ReadAt without
  // testing it.
  if (Bytes.size() < sizeof(osview::RawHeader))
    throw UsageError("'" + Path + "' is not an ACPI table: " + std::to_string(Bytes.size()) +
                     " bytes, shorter than a table header");
  uint32_t Length = osview::ReadAt<osview::RawHeader>(Bytes, 0)->Length;
  if (Length != Bytes.size())
    throw UsageError("'" + Path + "' is not an ACPI table: its Length field says " + std::to_string(Length) +
                     " bytes, the file has " + std::to_string(Bytes.size()));
  return Bytes;
}

}  // namespace acpisim
