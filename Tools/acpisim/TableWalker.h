// Follows the tables from the RSDP the way an operating system does and collects every table
// it can reach, in the order an OS would log them.
#pragma once

#include "PhysicalMemory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace acpisim {

struct FoundTable {
  std::string Signature;  // "RSDP" for the root pointer
  uint64_t Address = 0;
  std::vector<uint8_t> Bytes;
};

struct AcpiView {
  std::optional<FoundTable> Rsdp;
  // The XSDT (or RSDT) and its entries, each FADT followed by its DSDT and FACS; then the RSDT
  // with whatever only it names. Every address appears once.
  std::vector<FoundTable> Tables;
  // What an OS would warn about: unreadable pointers, bad signatures, bad checksums.
  std::vector<std::string> Problems;
};

// Tables longer than this are taken for garbage rather than read.
inline constexpr uint32_t kMaxTableLength = 16u << 20;

AcpiView WalkAcpiTables(const PhysicalMemory &Memory, uint64_t RsdpAddress);

// The first table with this signature, or nullptr.
const FoundTable *FindTable(const AcpiView &View, const std::string &Signature);

}  // namespace acpisim
