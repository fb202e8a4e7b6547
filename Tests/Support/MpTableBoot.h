// Booting a board to ReadyToBoot and reading the MP table back as an operating system would.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Devices/LegacyBios.h>
#include <Host/Machine.h>
#include <MpFindings.h>
#include <Uefi/Guids.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mptest {

inline host::Board TestBoard(const std::string &Name) {
  return host::LoadBoard(std::string(MPTABLE_BOARD_DIR) + "/" + Name + ".json");
}

// The table an OS finds in the F-segment now; nullopt when there is no floating pointer.
inline std::optional<osview::MpTable> ScanFSegment() {
  std::vector<uint8_t> Low = osview::LowMemoryWithFSegment(reinterpret_cast<const void *>(host::LegacySegmentBase));
  return osview::ReadMpTable(Low, nullptr);
}

inline uint32_t InstalledMpsTable(host::Machine &M) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(M.platform().FindConfigurationTable(gEfiMpsTableGuid)));
}

// Boots, signals ReadyToBoot and returns the table, failing the test when there is none.
inline osview::MpTable BootAndScan(host::Machine &M, unsigned Signals = 1) {
  EXPECT_EQ(M.Boot(), EFI_SUCCESS);
  M.ReadyToBoot(Signals);
  std::optional<osview::MpTable> Table = ScanFSegment();
  if (!Table) {
    ADD_FAILURE() << "no MP floating pointer in the F-segment";
    return {};
  }
  return *Table;
}

inline std::string Problems(const osview::MpTable &Table) { return testsupport::MpFindings(Table); }

}  // namespace mptest
