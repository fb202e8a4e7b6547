// Shared pieces of the ReadyToBoot tests: fixture tables compiled at build time, AML byte
// helpers, and a booted default board whose loaded driver the tests call directly.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Host/Platform.h>
#include <ReadyToBoot/AmlScanner.h>
#include <ReadyToBoot/DsdtNames.h>
#include <ReadyToBoot/ReadyToBoot.h>
#include <ReadyToBoot/SioPrs.h>

#include <TableBytes.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace r2b {

using Bytes = std::vector<uint8_t>;
constexpr size_t HeaderSize = sizeof(EFI_ACPI_DESCRIPTION_HEADER);

// A table compiled from Fixtures/<Name>.asl, or "DefaultBoard" for the board's own DSDT.
inline Bytes LoadAml(const std::string &Name) {
  std::ifstream File(std::string(R2B_FIXTURE_DIR) + "/" + Name + ".aml", std::ios::binary);
  Bytes Table((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  EXPECT_GT(Table.size(), HeaderSize) << Name << ".aml is missing";
  return Table;
}

inline EFI_ACPI_DESCRIPTION_HEADER *Header(Bytes &Table) {
  return reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Table.data());
}

using testsupport::ByteSum;

inline uint8_t TableSum(const EFI_ACPI_DESCRIPTION_HEADER *Table) { return ByteSum(Table, Table->Length); }

// Offsets of every occurrence of a four-byte segment in the body, in body order.
inline std::vector<size_t> Occurrences(const Bytes &Table, const char *Segment) {
  std::vector<size_t> Found;
  for (size_t I = HeaderSize; I + 4 <= Table.size(); I++)
    if (std::memcmp(&Table[I], Segment, 4) == 0) Found.push_back(I);
  return Found;
}

// A small table image around hand-made AML.
inline Bytes MakeTable(const char *Signature, const Bytes &Aml) {
  Bytes Table(HeaderSize, 0);
  std::memcpy(Table.data(), Signature, 4);
  Table.insert(Table.end(), Aml.begin(), Aml.end());
  Header(Table)->Length = static_cast<UINT32>(Table.size());
  return Table;
}

// A default board, booted but not yet at ReadyToBoot.
class BootedBoard : public ::testing::Test {
 protected:
  explicit BootedBoard(host::Board Board = host::DefaultBoard()) : Machine(std::move(Board)) {}
  void SetUp() override { ASSERT_EQ(Machine.Boot(), EFI_SUCCESS); }
  host::Platform &Platform() { return Machine.platform(); }

  host::Machine Machine;
};

#define DRIVER(Name) DRIVER_SYMBOL(Platform(), Name)

}  // namespace r2b
