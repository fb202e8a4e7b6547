// The acpidump text format: what acpixtract reads back into one binary per table.
#pragma once

#include "TableWalker.h"

#include <string>
#include <vector>

namespace acpisim {

// One block per table: "SIG @ 0x<16 hex digits>", 16 bytes a line with offsets and an ASCII
// column, and a blank line after the block.
std::string FormatAcpiDump(const std::vector<FoundTable> &Tables);

// The RSDP first, then every table of the view.
std::vector<FoundTable> DumpOrder(const AcpiView &View);

}  // namespace acpisim
