// Booting a board to ReadyToBoot and reading the MP table back as an operating system would.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Devices/LegacyBios.h>
#include <Host/Machine.h>
#include <MpTableChecker.h>
#include <Uefi/Guids.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mptest {

inline host::Board TestBoard(const std::string &Name) {
  return host::LoadBoard(std::string(MPTABLE_BOARD_DIR) + "/" + Name + ".json");
}

// The table an OS finds in the F-segment now; nullopt when there is no floating pointer.
inline std::optional<mpcheck::MpTable> ScanFSegment() {
  std::vector<uint8_t> Low = mpcheck::LowMemoryWithFSegment(reinterpret_cast<const void *>(host::LegacySegmentBase));
  return mpcheck::ScanLowMemory(Low);
}

inline uint32_t InstalledMpsTable(host::Machine &M) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M.platform().FindConfigurationTable(gEfiMpsTableGuid)));
}

// Boots, signals ReadyToBoot and returns the table, failing the test when there is none.
inline mpcheck::MpTable BootAndScan(host::Machine &M, unsigned Signals = 1) {
  EXPECT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot(Signals);
  std::optional<mpcheck::MpTable> Table = ScanFSegment();
  if (!Table) {
    ADD_FAILURE() << "no MP floating pointer in the F-segment";
    return {};
  }
  return *Table;
}

inline std::string Problems(const mpcheck::MpTable &Table) {
  std::string Text;
  for (const std::string &P : Table.Problems) Text += P + "\n";
  return Text;
}

}  // namespace mptest
