/*
 * Turns the bytes of a MADT into lists of processors and I/O APICs and renders those lists as text
 * lines. Decoding walks the variable-length subtables in table order and collects problems as
 * strings rather than throwing, so a damaged table still yields what came before the damage.
 * Formatting works on the decoded summary alone and does not print the problems.
 */
#include "Madt.h"

#include "RawTables.h"

#include <algorithm>
#include <cstdio>

namespace acpisim {

// A table of 44 bytes or fewer has no subtables and gives an empty summary without a problem.
MadtSummary DecodeMadt(std::span<const uint8_t> Madt) {
  MadtSummary Summary;
  size_t Offset = kMadtSubtables;
  while (Offset < Madt.size()) {
    auto Sub = ReadAt<RawMadtSubtable>(Madt, Offset);
    // A length below 2 would never move on; one past the end cannot be trusted.
    if (!Sub || Sub->Length < 2 || Sub->Length > Madt.size() - Offset) {
      Summary.Problems.push_back("MADT subtable at offset " + std::to_string(Offset) + " has a bad length");
      break;
    }
    // Bytes ends where this subtable ends, so a typed read cannot take fields from its neighbour:
    // a type 0 entry of length 6 fails the 8-byte read and is reported, and the walk still goes on
    // behind it.
    std::span<const uint8_t> Bytes = Madt.subspan(Offset, Sub->Length);
    if (Sub->Type == 0) {
      if (auto Lapic = ReadAt<RawMadtLocalApic>(Bytes, 0))
        Summary.Processors.push_back({Lapic->ApicId, Lapic->ProcessorUid, (Lapic->Flags & 1) != 0, false});
      else
        Summary.Problems.push_back("MADT local APIC subtable is too short");
    } else if (Sub->Type == 1) {
      if (auto IoApic = ReadAt<RawMadtIoApic>(Bytes, 0))
        Summary.IoApics.push_back({IoApic->IoApicId, IoApic->Address, IoApic->GsiBase});
      else
        Summary.Problems.push_back("MADT I/O APIC subtable is too short");
    } else if (Sub->Type == 9) {
      if (auto X2 = ReadAt<RawMadtLocalX2Apic>(Bytes, 0))
        Summary.Processors.push_back({X2->X2ApicId, X2->ProcessorUid, (X2->Flags & 1) != 0, true});
      else
        Summary.Problems.push_back("MADT local x2APIC subtable is too short");
    }
    // Types other than 0, 1 and 9 are stepped over unread.
    Offset += Sub->Length;
  }
  return Summary;
}

std::vector<std::string> FormatMadt(const MadtSummary &Summary) {
  std::vector<std::string> Lines;
  char Line[128];
  size_t Enabled = static_cast<size_t>(std::count_if(Summary.Processors.begin(), Summary.Processors.end(),
                                                     [](const MadtProcessor &P) { return P.Enabled; }));
  std::snprintf(Line, sizeof Line, "MADT: %zu processors, %zu enabled", Summary.Processors.size(), Enabled);
  Lines.push_back(Line);
  for (const MadtProcessor &P : Summary.Processors) {
    std::snprintf(Line, sizeof Line, "MADT: %s UID 0x%02X APIC ID 0x%02X %s", P.X2Apic ? "x2APIC" : "LAPIC ", P.Uid,
                  P.ApicId, P.Enabled ? "enabled" : "disabled");
    Lines.push_back(Line);
  }
  for (const MadtIoApic &IoApic : Summary.IoApics) {
    std::snprintf(Line, sizeof Line, "MADT: I/O APIC ID 0x%02X address 0x%08X GSI base %u", IoApic.Id,
                  IoApic.Address, IoApic.GsiBase);
    Lines.push_back(Line);
  }
  return Lines;
}

}  // namespace acpisim
