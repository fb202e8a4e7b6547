/*
 * Walks memory from an RSDP to the tables it leads to, gathering what it reads and what is wrong
 * with it in one AcpiView. Run reads the RSDP first, then hands the root tables to WalkRoot, which
 * passes their entries to Visit and sends a FADT on to FollowFadt for its DSDT and FACS. A bad
 * table checksum or signature is noted but the table is kept, while an unreadable address or a bad
 * length leaves it out.
 */
#include "TableWalker.h"

#include "RawTables.h"

#include <algorithm>
#include <cstdio>

namespace acpisim {
namespace {

std::string Hex(uint64_t Value) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "0x%016llX", static_cast<unsigned long long>(Value));
  return Text;
}

// Holds only references, so the memory and the view must outlive it; WalkAcpiTables uses it as a
// temporary for a single Run.
class Walker {
 public:
  Walker(const PhysicalMemory &Memory, AcpiView &View) : Memory(Memory), View(View) {}

  void Run(uint64_t RsdpAddress) {
    if (!ReadRsdp(RsdpAddress)) return;
    RawRsdp Rsdp{};
    // ReadRsdp stores either 20 bytes or the whole structure, so the copy fits, and the short form
    // leaves XsdtAddress zero.
    std::memcpy(&Rsdp, View.Rsdp->Bytes.data(), View.Rsdp->Bytes.size());
    // An ACPI 2.0 OS prefers the XSDT and looks at the RSDT only for what the XSDT lacks.
    bool HasXsdt = Rsdp.Revision >= 2 && Rsdp.XsdtAddress != 0;
    if (HasXsdt) WalkRoot(Rsdp.XsdtAddress, "XSDT", 8);
    if (Rsdp.RsdtAddress != 0) WalkRoot(Rsdp.RsdtAddress, "RSDT", 4);
    if (!HasXsdt && Rsdp.RsdtAddress == 0) View.Problems.push_back("RSDP names neither an RSDT nor an XSDT");
  }

 private:
  bool ReadRsdp(uint64_t Address) {
    auto Bytes = Memory.Read(Address, 20);
    if (!Bytes) {
      View.Problems.push_back("RSDP at " + Hex(Address) + " is not readable");
      return false;
    }
    if (std::memcmp(Bytes->data(), "RSD PTR ", 8) != 0) {
      View.Problems.push_back("no RSDP signature at " + Hex(Address));
      return false;
    }
    // Revision 2 and later: the extended structure of 36 bytes, as acpidump dumps it.
    if ((*Bytes)[15] >= 2) {
      auto Extended = Memory.Read(Address, sizeof(RawRsdp));
      if (!Extended) {
        View.Problems.push_back("RSDP at " + Hex(Address) + " is cut short");
        return false;
      }
      Bytes = std::move(Extended);
      if (ByteSum(*Bytes) != 0) View.Problems.push_back("RSDP extended checksum is wrong");
    }
    // The first checksum covers 20 bytes in both forms. A mismatch here or in the extended sum is
    // reported, yet the RSDP is still used.
    if (ByteSum(std::span(*Bytes).first(20)) != 0) View.Problems.push_back("RSDP checksum is wrong");
    View.Rsdp = FoundTable{"RSDP", Address, std::move(*Bytes)};
    return true;
  }

  void WalkRoot(uint64_t Address, const char *Expected, size_t EntrySize) {
    const FoundTable *Root = Visit(Address, Expected);
    if (Root == nullptr) return;
    std::vector<uint8_t> Bytes = Root->Bytes;  // Visit may grow View.Tables
    // Visit has already reported a wrong signature on a newly read table; its contents are not
    // taken for an array of addresses. The four bytes exist because Visit rejects lengths below
    // the header size.
    if (std::memcmp(Bytes.data(), Expected, 4) != 0) return;
    // The entry count follows from the length: an XSDT of 76 bytes has (76 - 36) / 8 = 5 entries.
    // Leftover bytes too few for an entry are ignored.
    for (size_t Offset = sizeof(RawHeader); Offset + EntrySize <= Bytes.size(); Offset += EntrySize) {
      uint64_t Entry = EntrySize == 8 ? *ReadAt<uint64_t>(Bytes, Offset) : *ReadAt<uint32_t>(Bytes, Offset);
      if (Entry == 0) {
        View.Problems.push_back(std::string(Expected) + " has a null entry");
        continue;
      }
      const FoundTable *Table = Visit(Entry, nullptr);
      // A FADT named by both roots is followed twice, but the address lookup keeps its DSDT and
      // FACS from being stored again.
      if (Table != nullptr && Table->Signature == "FACP") FollowFadt(Table->Bytes);
    }
  }

  // Takes a copy because the caller's bytes lie inside View.Tables, which Visit may reallocate.
  void FollowFadt(std::vector<uint8_t> Fadt) {
    // The X_ fields win when the FADT is long enough to have them and they are set.
    auto Pick = [&](size_t XOffset, size_t Offset) -> uint64_t {
      auto Wide = ReadAt<uint64_t>(Fadt, XOffset);
      if (Wide && *Wide != 0) return *Wide;
      auto Narrow = ReadAt<uint32_t>(Fadt, Offset);
      return Narrow ? *Narrow : 0;
    };
    uint64_t Dsdt = Pick(kFadtXDsdt, kFadtDsdt);
    uint64_t Facs = Pick(kFadtXFirmwareCtrl, kFadtFirmwareCtrl);
    if (Dsdt != 0) Visit(Dsdt, "DSDT");
    if (Facs != 0) VisitFacs(Facs);
  }

  // Reads the table at Address unless it was read already; nullptr when it cannot be read.
  const FoundTable *Visit(uint64_t Address, const char *Expected) {
    // A table seen before is returned as it is, without a second check against Expected. This also
    // keeps its problems from being reported twice.
    if (const FoundTable *Seen = Find(Address)) return Seen;
    // Reads the header alone first, since only its Length tells how much to read, and that value
    // is bounded before the second read.
    auto Header = Memory.Read(Address, sizeof(RawHeader));
    if (!Header) {
      View.Problems.push_back("table at " + Hex(Address) + " is not readable");
      return nullptr;
    }
    RawHeader Raw = *ReadAt<RawHeader>(*Header, 0);
    std::string Signature(Raw.Signature, 4);
    if (Expected != nullptr && Signature != Expected)
      View.Problems.push_back(std::string("expected ") + Expected + " at " + Hex(Address) + ", found '" +
                              Printable(Signature) + "'");
    if (Raw.Length < sizeof(RawHeader) || Raw.Length > kMaxTableLength) {
      View.Problems.push_back(Printable(Signature) + " at " + Hex(Address) + " has a bad length " +
                              std::to_string(Raw.Length));
      return nullptr;
    }
    auto Bytes = Memory.Read(Address, Raw.Length);
    if (!Bytes) {
      View.Problems.push_back(Printable(Signature) + " at " + Hex(Address) + " runs past readable memory");
      return nullptr;
    }
    if (ByteSum(*Bytes) != 0) View.Problems.push_back(Printable(Signature) + " at " + Hex(Address) + " has a bad checksum");
    View.Tables.push_back(FoundTable{Signature, Address, std::move(*Bytes)});
    // The pointer holds only until the next table is added, so callers must copy what they need
    // beyond that.
    return &View.Tables.back();
  }

  // Kept apart from Visit because the FACS has its own shorter header and no checksum to verify.
  void VisitFacs(uint64_t Address) {
    if (Find(Address) != nullptr) return;
    auto Header = Memory.Read(Address, sizeof(RawFacsHeader));
    if (!Header) {
      View.Problems.push_back("FACS at " + Hex(Address) + " is not readable");
      return;
    }
    RawFacsHeader Raw = *ReadAt<RawFacsHeader>(*Header, 0);
    std::string Signature(Raw.Signature, 4);
    if (Signature != "FACS") View.Problems.push_back("expected FACS at " + Hex(Address) + ", found '" + Printable(Signature) + "'");
    if (Raw.Length < sizeof(RawFacsHeader) || Raw.Length > kMaxTableLength) {
      View.Problems.push_back("FACS at " + Hex(Address) + " has a bad length " + std::to_string(Raw.Length));
      return;
    }
    auto Bytes = Memory.Read(Address, Raw.Length);
    if (!Bytes) {
      View.Problems.push_back("FACS at " + Hex(Address) + " runs past readable memory");
      return;
    }
    // Stores the signature as found, so a mislabelled FACS is not returned by a search for "FACS".
    View.Tables.push_back(FoundTable{Signature, Address, std::move(*Bytes)});
  }

  const FoundTable *Find(uint64_t Address) const {
    auto It = std::find_if(View.Tables.begin(), View.Tables.end(),
                           [&](const FoundTable &Table) { return Table.Address == Address; });
    return It == View.Tables.end() ? nullptr : &*It;
  }

  static std::string Printable(std::string Text) {
    for (char &Character : Text)
      if (Character < 0x20 || Character > 0x7E) Character = '?';
    return Text;
  }

  const PhysicalMemory &Memory;
  AcpiView &View;
};

}  // namespace

AcpiView WalkAcpiTables(const PhysicalMemory &Memory, uint64_t RsdpAddress) {
  AcpiView View;
  Walker(Memory, View).Run(RsdpAddress);
  return View;
}

// Searches Tables only, so "RSDP" is not found through the root pointer kept in View.Rsdp. The
// result points into View and lasts no longer than its table list stays unchanged.
const FoundTable *FindTable(const AcpiView &View, const std::string &Signature) {
  for (const FoundTable &Table : View.Tables)
    if (Table.Signature == Signature) return &Table;
  return nullptr;
}

}  // namespace acpisim
