/*
 * Runs the table checks in a fixed order and gathers what they report into one list. Inspect
 * decodes both sides first, the ACPI tables and then the MP table, because the later steps compare
 * them. It then appends to Result.All in the order scripts will see, and ends with the
 * released-pointer check, which needs the RSDP address and both decoded sides.
 */
#include "Checks.h"

#include "CheckSteps.h"

namespace osview {

std::optional<Madt> FindMadt(const AcpiTables &View) {
  const Table *Found = View.Find("APIC");
  if (Found == nullptr) return std::nullopt;
  return DecodeMadt(Found->Bytes);
}

Findings CheckAcpiTables(const AcpiTables &View, const PhysicalMemory *Memory) {
  Findings Out;
  CheckRootTables(View, Out);
  CheckFadts(View, Out);
  CheckMadts(View, Out);
  CheckPerformanceTables(View, Memory, Out);
  return Out;
}

Findings CheckRootTables(const AcpiTables &View) {
  Findings Out;
  CheckRootTables(View, Out);
  return Out;
}

Findings CheckMpTable(const MpTable &Mp, const AcpiTables *View) {
  Findings Out;
  // CheckMpRules gets a pointer into this optional, so it must stay alive until that call returns.
  std::optional<Madt> AcpiMadt = View != nullptr ? FindMadt(*View) : std::nullopt;
  CheckMpRules(Mp, AcpiMadt ? &*AcpiMadt : nullptr, Out);
  return Out;
}

Inspection Inspect(const PhysicalMemory &Memory, std::optional<uint64_t> Rsdp, std::span<const uint8_t> LowMemory,
                   bool FollowPointers) {
  Inspection Result;
  if (Rsdp)
    Result.Acpi = ReadAcpiTables(Memory, *Rsdp);
  else
    AddError(Result.Acpi.Problems, "RSDPNotFound", "RSDP", "no RSDP to start from");
  // A null Memory tells the reader and the checks not to follow pointers.
  Result.Mp = ReadMpTable(LowMemory, FollowPointers ? &Memory : nullptr);
  Result.All = Result.Acpi.Problems;
  Findings Acpi = CheckAcpiTables(Result.Acpi, FollowPointers ? &Memory : nullptr);
  Result.All.insert(Result.All.end(), Acpi.begin(), Acpi.end());
  if (Result.Mp) {
    Result.All.insert(Result.All.end(), Result.Mp->Problems.begin(), Result.Mp->Problems.end());
    Findings Mp = CheckMpTable(*Result.Mp, &Result.Acpi);
    Result.All.insert(Result.All.end(), Mp.begin(), Mp.end());
  }
  CheckReleasedPointers(Rsdp, Result.Acpi, Result.Mp, Memory, Result.All);
  return Result;
}

}  // namespace osview
