/*
 * Turns the raw bytes of a MADT into typed lists, and those lists into printable lines. DecodeMadt
 * walks the variable-length structures behind the fixed fields, asks KnownLength what size each
 * type demands, and lets Decode append only those that match. Damage is recorded in Problems
 * during the walk, so the caller gets the structures that could be read together with the errors.
 * FormatMadt works from the decoded lists alone and leaves out overrides, NMIs and Problems.
 */
#include "MadtReader.h"

#include "Layouts.h"

#include <algorithm>
#include <cstdio>

namespace osview {
namespace {

// The exact Length of each structure type this reader decodes; others are stepped over.
size_t KnownLength(uint8_t Type) {
  switch (Type) {
    case 0: return sizeof(RawMadtLocalApic);
    case 1: return sizeof(RawMadtIoApic);
    case 2: return sizeof(RawMadtOverride);
    case 3: return 8;  // NMI source
    case 4: return sizeof(RawMadtLocalApicNmi);
    case 5: return 12;  // local APIC address override
    case 6: return sizeof(RawMadtIoSapic);
    case 9: return sizeof(RawMadtLocalX2Apic);
    case 10: return sizeof(RawMadtLocalX2ApicNmi);
    // Zero can stand for an unknown type because the walk refuses any structure with a Length
    // below 2.
    default: return 0;
  }
}

// Bytes must have exactly the length KnownLength gives for Type: the ReadAt results are
// dereferenced without a test. Types 3 and 5 have their length checked by the caller but add
// nothing here.
void Decode(uint8_t Type, std::span<const uint8_t> Bytes, Madt &Out) {
  if (Type == 0) {
    auto S = *ReadAt<RawMadtLocalApic>(Bytes, 0);
    Out.Processors.push_back({S.ApicId, S.ProcessorUid, (S.Flags & 1) != 0, false});
  } else if (Type == 1) {
    auto S = *ReadAt<RawMadtIoApic>(Bytes, 0);
    Out.IoApics.push_back({S.IoApicId, S.Address, S.GsiBase, false});
  } else if (Type == 2) {
    auto S = *ReadAt<RawMadtOverride>(Bytes, 0);
    Out.Overrides.push_back({S.Bus, S.Source, S.Gsi, S.Flags});
  } else if (Type == 4) {
    auto S = *ReadAt<RawMadtLocalApicNmi>(Bytes, 0);
    Out.Nmis.push_back({S.ProcessorUid, false, S.Flags, S.Lint});
  } else if (Type == 6) {
    auto S = *ReadAt<RawMadtIoSapic>(Bytes, 0);
    Out.IoApics.push_back({S.IoApicId, S.Address, S.GsiBase, true});
  } else if (Type == 9) {
    auto S = *ReadAt<RawMadtLocalX2Apic>(Bytes, 0);
    Out.Processors.push_back({S.X2ApicId, S.ProcessorUid, (S.Flags & 1) != 0, true});
  } else if (Type == 10) {
    auto S = *ReadAt<RawMadtLocalX2ApicNmi>(Bytes, 0);
    Out.Nmis.push_back({S.ProcessorUid, true, S.Flags, S.Lint});
  }
}

}  // namespace

Madt DecodeMadt(std::span<const uint8_t> Table) {
  Madt Out;
  Out.LocalApicAddress = ReadAt<uint32_t>(Table, 36).value_or(0);
  Out.Flags = ReadAt<uint32_t>(Table, 40).value_or(0);
  size_t Offset = kMadtSubtables;
  // The loop condition keeps Offset below the table size, so the subtraction in the length test
  // cannot wrap. With 10 bytes left, a Length of 12 ends the walk.
  while (Offset < Table.size()) {
    auto Sub = ReadAt<RawMadtSubtable>(Table, Offset);
    // A length below 2 would never move on; one past the end cannot be trusted.
    if (!Sub || Sub->Length < 2 || Sub->Length > Table.size() - Offset) {
      AddError(Out.Problems, "MADTSubtableLength", "APIC",
               "the structure at offset " + std::to_string(Offset) + " has a Length that runs past the table or " +
                   "cannot move on; the rest is not read");
      break;
    }
    size_t Expected = KnownLength(Sub->Type);
    if (Expected != 0 && Sub->Length != Expected)
      AddError(Out.Problems, "MADTSubtableLength", "APIC",
               "the type " + std::to_string(Sub->Type) + " structure at offset " + std::to_string(Offset) +
                   " has Length " + std::to_string(Sub->Length) + ", not " + std::to_string(Expected));
    else if (Expected != 0)
      Decode(Sub->Type, Table.subspan(Offset, Sub->Length), Out);
    // Steps by the stated Length even after a mismatch, so one bad structure does not hide those
    // behind it. A type 3 structure of Length 10 is reported, and reading goes on 10 bytes
    // further.
    Offset += Sub->Length;
  }
  return Out;
}

std::vector<std::string> FormatMadt(const Madt &Decoded) {
  std::vector<std::string> Lines;
  char Line[128];
  size_t Enabled = static_cast<size_t>(std::count_if(Decoded.Processors.begin(), Decoded.Processors.end(),
                                                     [](const MadtProcessor &P) { return P.Enabled; }));
  std::snprintf(Line, sizeof Line, "MADT: %zu processors, %zu enabled", Decoded.Processors.size(), Enabled);
  Lines.push_back(Line);
  for (const MadtProcessor &P : Decoded.Processors) {
    std::snprintf(Line, sizeof Line, "MADT: %s UID 0x%02X APIC ID 0x%02X %s", P.X2Apic ? "x2APIC" : "LAPIC ", P.Uid,
                  P.ApicId, P.Enabled ? "enabled" : "disabled");
    Lines.push_back(Line);
  }
  for (const MadtIoApic &IoApic : Decoded.IoApics) {
    std::snprintf(Line, sizeof Line, "MADT: I/O %s ID 0x%02X address 0x%08llX GSI base %u", IoApic.Sapic ? "SAPIC" : "APIC",
                  IoApic.Id, static_cast<unsigned long long>(IoApic.Address), IoApic.GsiBase);
    Lines.push_back(Line);
  }
  return Lines;
}

}  // namespace osview
