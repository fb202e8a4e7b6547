#include "AcpiTables.h"

#include "Layouts.h"

#include <algorithm>
#include <set>

namespace osview {
namespace {

// An RSDP Length beyond this is not followed; the 36 bytes an OS knows are read instead.
constexpr uint32_t kMaxRsdpLength = 4096;

uint64_t PreferWide(const Table &Fadt, size_t WideOffset, size_t NarrowOffset) {
  auto Wide = ReadAt<uint64_t>(Fadt.Bytes, WideOffset);
  if (Wide && *Wide != 0) return *Wide;
  auto Narrow = ReadAt<uint32_t>(Fadt.Bytes, NarrowOffset);
  return Narrow ? *Narrow : 0;
}

class Walker {
 public:
  Walker(const PhysicalMemory &Memory, AcpiTables &View) : Memory(Memory), View(View) {}

  void Run(uint64_t RsdpAddress) {
    if (!ReadRsdp(RsdpAddress)) return;
    RawRsdp Rsdp = ReadPadded<RawRsdp>(View.Rsdp->Bytes);
    // An ACPI 2.0 OS prefers the XSDT and looks at the RSDT only for what the XSDT lacks.
    View.HasXsdt = Rsdp.Revision >= 2 && Rsdp.XsdtAddress != 0;
    if (View.HasXsdt) WalkRoot(Rsdp.XsdtAddress, "XSDT", 8, View.XsdtEntries);
    View.HasRsdt = Rsdp.RsdtAddress != 0;
    if (View.HasRsdt) WalkRoot(Rsdp.RsdtAddress, "RSDT", 4, View.RsdtEntries);
  }

 private:
  bool ReadRsdp(uint64_t Address) {
    auto Bytes = Memory.Read(Address, 20);
    if (!Bytes) {
      AddError(View.Problems, "RSDPUnreadable", "RSDP", "the RSDP at " + Hex(Address) + " is not readable");
      return false;
    }
    if (std::memcmp(Bytes->data(), "RSD PTR ", 8) != 0) {
      AddError(View.Problems, "RSDPBadSignature", "RSDP", "no \"RSD PTR \" signature at " + Hex(Address));
      return false;
    }
    // Revision 2 and later: the extended structure, as long as its Length says when that is
    // longer than the 36 bytes an OS reads. Our RSDP is 36 bytes even with Revision 0, and so
    // is its block in a dump: then all 36 are kept.
    bool Extended = (*Bytes)[15] >= 2;
    auto Whole = Memory.Read(Address, sizeof(RawRsdp));
    if (Extended && !Whole) {
      AddError(View.Problems, "RSDPUnreadable", "RSDP", "the RSDP at " + Hex(Address) + " is cut short before byte 36");
      return false;
    }
    std::vector<uint8_t> Kept = std::move(*Bytes);
    if (Whole) {
      uint32_t Length = *ReadAt<uint32_t>(*Whole, offsetof(RawRsdp, Length));
      if (Extended && Length > sizeof(RawRsdp) && Length <= kMaxRsdpLength)
        if (auto Longer = Memory.Read(Address, Length)) Whole = std::move(Longer);
      if (Extended || Length == sizeof(RawRsdp)) Kept = std::move(*Whole);
    }
    View.Rsdp = Table{"RSDP", Address, std::move(Kept)};
    return true;
  }

  void WalkRoot(uint64_t Address, const char *Expected, size_t EntrySize, std::vector<uint64_t> &Entries) {
    std::string Root = Expected;
    const Table *Found = Visit(Address, Expected, "RSDP", Root == "XSDT" ? "RSDPXsdtAddressInvalid" : "RSDPRsdtAddressInvalid");
    if (Found == nullptr) return;
    std::vector<uint8_t> Bytes = Found->Bytes;  // Visit may grow View.Tables
    for (size_t Offset = sizeof(RawHeader); Offset + EntrySize <= Bytes.size(); Offset += EntrySize)
      Entries.push_back(EntrySize == 8 ? *ReadAt<uint64_t>(Bytes, Offset) : *ReadAt<uint32_t>(Bytes, Offset));
    for (size_t Index = 0; Index < Entries.size(); Index++) {
      if (Entries[Index] == 0) {
        AddError(View.Problems, Root + "EntryNull", Root, "entry " + std::to_string(Index) + " is null");
        continue;
      }
      const Table *Entry = Visit(Entries[Index], nullptr, Root, Root + "EntryInvalid");
      if (Entry != nullptr && Entry->Signature == "FACP") FollowFadt(*Entry);  // a copy: Visit grows Tables
    }
  }

  void FollowFadt(Table Fadt) {
    uint64_t Dsdt = FadtDsdtAddress(Fadt), Facs = FadtFacsAddress(Fadt);
    if (Dsdt != 0) Visit(Dsdt, "DSDT", "FACP", "FADTDsdtInvalid");
    if (Facs != 0) VisitFacs(Facs);
  }

  // Reads the table at Address unless it was read already; nullptr when it cannot be read.
  // Label is the finding for a pointer that leads nowhere, charged to the table Referrer.
  const Table *Visit(uint64_t Address, const char *Expected, const std::string &Referrer, const std::string &Label) {
    if (const Table *Seen = View.At(Address)) {
      if (Expected == nullptr || Seen->Signature == Expected) return Seen;
      AddError(View.Problems, Label, Referrer,
               std::string("expected ") + Expected + " at " + Hex(Address) + ", found '" + Printable(Seen->Signature) + "'");
      return nullptr;
    }
    if (!Unreadable.insert(Address).second) return nullptr;  // reported the first time
    auto Header = Memory.Read(Address, sizeof(RawHeader));
    if (!Header) {
      AddError(View.Problems, Label, Referrer, "the table at " + Hex(Address) + " is not readable");
      return nullptr;
    }
    RawHeader Raw = *ReadAt<RawHeader>(*Header, 0);
    std::string Signature(Raw.Signature, 4);
    if (Expected != nullptr && Signature != Expected) {
      AddError(View.Problems, Label, Referrer,
               std::string("expected ") + Expected + " at " + Hex(Address) + ", found '" + Printable(Signature) + "'");
      return nullptr;
    }
    if (Raw.Length < sizeof(RawHeader) || Raw.Length > kMaxTableLength) {
      AddError(View.Problems, "TableBadLength", Printable(Signature),
               "the table at " + Hex(Address) + " has Length " + std::to_string(Raw.Length));
      return nullptr;
    }
    auto Bytes = Memory.Read(Address, Raw.Length);
    if (!Bytes) {
      AddError(View.Problems, "TableTruncated", Printable(Signature),
               "the table at " + Hex(Address) + " runs past readable memory before its Length " +
                   std::to_string(Raw.Length));
      return nullptr;
    }
    Unreadable.erase(Address);
    return Keep(Table{Signature, Address, std::move(*Bytes)});
  }

  void VisitFacs(uint64_t Address) {
    if (View.At(Address) != nullptr) return;
    auto Header = Memory.Read(Address, 8);
    if (!Header) {
      AddError(View.Problems, "FACSUnreadable", "FACP", "the FACS at " + Hex(Address) + " is not readable");
      return;
    }
    std::string Signature(reinterpret_cast<const char *>(Header->data()), 4);
    uint32_t Length = *ReadAt<uint32_t>(*Header, 4);
    // A FACS whose Length is garbage is still read as far as an OS would: its 64 defined bytes.
    std::optional<std::vector<uint8_t>> Bytes;
    if (Length >= sizeof(RawFacs) && Length <= kMaxTableLength) Bytes = Memory.Read(Address, Length);
    if (!Bytes && Length >= sizeof(RawFacs))
      AddError(View.Problems, "FACSBadLength", "FACS",
               "the FACS at " + Hex(Address) + " has Length " + std::to_string(Length) + ", past readable memory");
    if (!Bytes) Bytes = Memory.Read(Address, sizeof(RawFacs));
    if (!Bytes) {
      AddError(View.Problems, "FACSUnreadable", "FACP", "the FACS at " + Hex(Address) + " runs past readable memory");
      return;
    }
    Keep(Table{"FACS", Address, std::move(*Bytes)});
    if (Signature != "FACS")
      AddError(View.Problems, "FACSBadSignature", "FACS",
               "expected FACS at " + Hex(Address) + ", found '" + Printable(Signature) + "'");
  }

  const Table *Keep(Table Read) {
    View.Positions[Read.Address] = View.Tables.size();
    View.Tables.push_back(std::move(Read));
    return &View.Tables.back();
  }

  const PhysicalMemory &Memory;
  AcpiTables &View;
  std::set<uint64_t> Unreadable;  // addresses whose table could not be read
};

}  // namespace

AcpiTables ReadAcpiTables(const PhysicalMemory &Memory, uint64_t RsdpAddress) {
  AcpiTables View;
  Walker(Memory, View).Run(RsdpAddress);
  return View;
}

const Table *AcpiTables::Find(const std::string &Signature) const {
  for (const Table &Item : Tables)
    if (Item.Signature == Signature) return &Item;
  return nullptr;
}

const Table *AcpiTables::At(uint64_t Address) const {
  auto It = Positions.find(Address);
  return It == Positions.end() ? nullptr : &Tables[It->second];
}

std::string Printable(std::string Text) {
  for (char &Character : Text)
    if (Character < 0x20 || Character > 0x7E) Character = '?';
  return Text;
}

uint64_t FadtDsdtAddress(const Table &Fadt) {
  return PreferWide(Fadt, offsetof(RawFadt, XDsdt), offsetof(RawFadt, Dsdt));
}

uint64_t FadtFacsAddress(const Table &Fadt) {
  return PreferWide(Fadt, offsetof(RawFadt, XFirmwareCtrl), offsetof(RawFadt, FirmwareCtrl));
}

}  // namespace osview
