// The checks by table, as Checks.cpp runs them.
#pragma once

#include "AcpiTables.h"
#include "Finding.h"
#include "Layouts.h"
#include "MadtReader.h"
#include "Memory.h"
#include "MpTableReader.h"

namespace osview {

void CheckRootTables(const AcpiTables &View, Findings &Out);
void CheckFadts(const AcpiTables &View, Findings &Out);
void CheckMadts(const AcpiTables &View, Findings &Out);
void CheckPerformanceTables(const AcpiTables &View, const PhysicalMemory *Memory, Findings &Out);
void CheckMpRules(const MpTable &Mp, const Madt *AcpiMadt, Findings &Out);
void CheckReleasedPointers(std::optional<uint64_t> Rsdp, const AcpiTables &View, const std::optional<MpTable> &Mp,
                           const PhysicalMemory &Memory, Findings &Out);

// The FPDT's pointer records (the boot and S3 ones, of their exact length) with their offsets,
// as far as its records can be walked.
std::vector<std::pair<size_t, RawPerformancePointer>> FpdtPointerRecords(const Table &Fpdt);

// The decoded MADT of View, if it has one.
std::optional<Madt> FindMadt(const AcpiTables &View);

}  // namespace osview
