// Follows the tables from the RSDP the way an operating system does and collects every table
// it reaches, in the order an OS would log them. What cannot be followed (a pointer outside
// readable memory, a length running past its bytes) becomes a finding, never a crash.
#pragma once

#include "Finding.h"
#include "Memory.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace osview {

struct Table {
  std::string Signature;  // "RSDP" for the root pointer
  uint64_t Address = 0;
  std::vector<uint8_t> Bytes;
};

struct AcpiTables {
  std::optional<Table> Rsdp;
  // The XSDT (or RSDT) and its entries, each FADT followed by its DSDT and FACS; then the RSDT
  // with whatever only it names. Every address appears once.
  std::vector<Table> Tables;
  // The root tables' entries as they stand, null entries included; empty without that root.
  std::vector<uint64_t> RsdtEntries, XsdtEntries;
  bool HasRsdt = false, HasXsdt = false;
  // What stopped the walk somewhere: unreadable pointers, wrong signatures, bad lengths.
  Findings Problems;

  // Where each address's table stands in Tables, so that a root table of a million entries is
  // walked in n log n; the reader keeps it.
  std::map<uint64_t, size_t> Positions;

  // The first table with this signature, or nullptr.
  const Table *Find(const std::string &Signature) const;
  // The table read at Address, or nullptr.
  const Table *At(uint64_t Address) const;
};

// Tables longer than this are taken for garbage rather than read.
inline constexpr uint32_t kMaxTableLength = 16u << 20;

AcpiTables ReadAcpiTables(const PhysicalMemory &Memory, uint64_t RsdpAddress);

// The text fields of a table header as people read them: unprintable bytes as '?'.
std::string Printable(std::string Text);

// The DSDT and FACS an OS takes from a FADT: the X_ field when the FADT has it and it is set,
// else the 32-bit field; 0 for none.
uint64_t FadtDsdtAddress(const Table &Fadt);
uint64_t FadtFacsAddress(const Table &Fadt);

}  // namespace osview
