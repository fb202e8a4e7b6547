// What a booted machine publishes, copied out as plain bytes a test can break one rule at a time:
// every table the reader reaches (with the performance tables the FPDT points at) at its
// address, the first MiB with the MP table, and the blocks released at ExitBootServices when the
// machine went through it. Checking the copy reads it as a dump from the machine would be read,
// pointers followed.
#pragma once

#include <OsView/AcpiDump.h>
#include <OsView/Checks.h>
#include <OsView/Layouts.h>
#include <OsView/MachineView.h>
#include <OsView/PlatformMemory.h>

#include <TableBytes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct PublishedSnapshot {
  std::map<uint64_t, std::vector<uint8_t>> Regions;
  std::vector<std::pair<std::string, uint64_t>> Order;  // signature and address, as read
  uint64_t Rsdp = 0;
  std::vector<uint8_t> LowMemory;
  std::map<uint64_t, uint64_t> Released;  // address and size

  static PublishedSnapshot Of(host::Machine &Machine) {
    PublishedSnapshot S;
    osview::PlatformMemory Memory(Machine.platform());
    S.Rsdp = osview::FindRsdp(Machine.platform().SystemTable()).value_or(0);
    osview::AcpiTables View = osview::ReadAcpiTables(Memory, S.Rsdp);
    for (const osview::Table &T : osview::DumpOrder(View)) {
      S.Regions[T.Address] = T.Bytes;
      S.Order.push_back({T.Signature, T.Address});
    }
    if (const osview::Table *Fpdt = View.Find("FPDT"))
      for (size_t Offset : {size_t{44}, size_t{60}}) {  // the S3PT and FBPT pointers
        uint64_t Address = *osview::ReadAt<uint64_t>(Fpdt->Bytes, Offset);
        auto Length = Memory.Read(Address + 4, 4);
        if (Length) S.Regions[Address] = *Memory.Read(Address, *osview::ReadAt<uint32_t>(*Length, 0));
      }
    S.LowMemory = osview::CopyLowMemory(Machine);
    for (const host::BlockInfo &B : Machine.platform().ReleasedBlocks()) S.Released[B.Address] = B.Size;
    return S;
  }

  // The Index-th table with this signature in reading order.
  std::vector<uint8_t> &Table(const std::string &Signature, size_t Index = 0) {
    for (const auto &[Name, Address] : Order)
      if (Name == Signature && Index-- == 0) return Regions.at(Address);
    ADD_FAILURE() << "no " << Signature;
    return Regions.begin()->second;
  }
  uint64_t AddressOf(const std::string &Signature, size_t Index = 0) {
    for (const auto &[Name, Address] : Order)
      if (Name == Signature && Index-- == 0) return Address;
    return 0;
  }
  // Refreshes a table's checksum over its Length after a change.
  static void Fix(std::vector<uint8_t> &Table) { FixChecksum(Table, 9, Table.size()); }
  void FixRsdp() {
    std::vector<uint8_t> &R = Regions.at(Rsdp);
    FixChecksum(R, 8, 20);
    FixChecksum(R, 32, R.size());
  }

  osview::Inspection Inspect() const {
    osview::RegionMemory Memory;
    for (const auto &[Address, Bytes] : Regions) Memory.Add(Address, Bytes);
    for (const auto &[Address, Size] : Released) Memory.AddReleased(Address, Size);
    return osview::Inspect(Memory, Rsdp, LowMemory, true);
  }
};

}  // namespace testsupport
