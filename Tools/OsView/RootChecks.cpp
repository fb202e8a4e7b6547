// The RSDP, the RSDT and XSDT, and the header checksum of every table they reach.
#include "CheckSteps.h"
#include "Layouts.h"

#include <map>
#include <set>

namespace osview {
namespace {

// The first 20 bytes are the ACPI 1.0 structure with a checksum of its own, so they are summed
// whatever the revision. Rsdp.Bytes must hold at least those 20, because first(20) on a shorter
// span is undefined.
void CheckRsdp(const Table &Rsdp, Findings &Out) {
  RawRsdp Raw = ReadPadded<RawRsdp>(Rsdp.Bytes);
  std::span<const uint8_t> Bytes(Rsdp.Bytes);
  if (ByteSum(Bytes.first(20)) != 0) AddError(Out, "RSDPBadChecksum", "RSDP", "bytes 0 to 19 do not sum to zero");
  // An unknown revision is reported but does not end the check: 1 then stops at the test below,
  // while 3 goes on through the extended fields.
  if (Raw.Revision != 0 && Raw.Revision != 2)
    AddError(Out, "RSDPBadRevision", "RSDP", "Revision " + std::to_string(Raw.Revision) + " is neither 0 nor 2");
  // The XSDT address counts only from revision 2 on. At revision 0 a zero RSDT address is an error
  // whatever the XSDT field holds.
  if (Raw.RsdtAddress == 0 && (Raw.Revision < 2 || Raw.XsdtAddress == 0))
    AddError(Out, "RSDPNoRootTable", "RSDP", "neither an RSDT nor an XSDT address is set");
  if (Raw.Revision < 2) return;
  if (Raw.Length != sizeof(RawRsdp))
    AddError(Out, "RSDPBadLength", "RSDP", "Length " + std::to_string(Raw.Length) + " is not 36");
  // This sum covers the bytes held, not the count that Length claims.
  if (ByteSum(Bytes) != 0)
    AddError(Out, "RSDPBadExtendedChecksum", "RSDP", "the " + std::to_string(Bytes.size()) + " bytes do not sum to zero");
  if (Raw.Reserved[0] != 0 || Raw.Reserved[1] != 0 || Raw.Reserved[2] != 0)
    AddWarning(Out, "RSDPReservedNotZero", "RSDP", "the reserved bytes 33 to 35 are not zero");
}

// Root selects the address to look up and prefixes the finding names. Entries come in already
// decoded, so EntrySize serves only the length test. View.Rsdp must be set, since it is
// dereferenced at once.
void CheckRootList(const AcpiTables &View, const std::string &Root, const std::vector<uint64_t> &Entries,
                   size_t EntrySize, Findings &Out) {
  RawRsdp Rsdp = ReadPadded<RawRsdp>(View.Rsdp->Bytes);
  const Table *Found = View.At(Root == "XSDT" ? Rsdp.XsdtAddress : Rsdp.RsdtAddress);
  // With no table of the right signature at that address, the entries are not judged either.
  if (Found == nullptr || Found->Signature != Root) return;
  // With a 36-byte header, an XSDT of 56 bytes leaves 20 for entries, and 20 % 8 = 4 is reported;
  // an RSDT of the same size passes, as 20 % 4 = 0.
  if ((Found->Bytes.size() - sizeof(RawHeader)) % EntrySize != 0)
    AddError(Out, Root + "BadLength", Root,
             "Length " + std::to_string(Found->Bytes.size()) + " is not the header and whole " +
                 std::to_string(EntrySize) + "-byte entries");
  std::set<uint64_t> Seen;
  std::map<std::string, size_t> Signatures;
  for (size_t Index = 0; Index < Entries.size(); Index++) {
    // Null entries are skipped before they reach Seen, so several of them do not count as
    // duplicates.
    if (Entries[Index] == 0) continue;
    if (!Seen.insert(Entries[Index]).second) {
      AddError(Out, Root + "DuplicateEntry", Root,
               "entry " + std::to_string(Index) + " lists " + Hex(Entries[Index]) + " a second time");
      // A repeated address must not reach the signature count, or one table listed twice would
      // also look like two tables.
      continue;
    }
    if (const Table *Entry = View.At(Entries[Index])) {
      // Testing for exactly 2 gives one warning per signature, however many tables follow. SSDTs
      // are exempt because a system may have several.
      if (++Signatures[Entry->Signature] == 2 && Entry->Signature != "SSDT")
        AddWarning(Out, Root + "DuplicateSignature", Root, "lists more than one " + Printable(Entry->Signature));
      if (Index == 0 && Entry->Signature != "FACP")
        AddWarning(Out, Root + "FadtNotFirst", Root, "the first entry is " + Printable(Entry->Signature) + ", not the FADT");
    }
  }
}

// Addresses at which the view has no table add nothing.
std::multiset<std::string> EntrySignatures(const AcpiTables &View, const std::vector<uint64_t> &Entries) {
  std::multiset<std::string> Out;
  for (uint64_t Address : Entries)
    if (const Table *Entry = View.At(Address)) Out.insert(Entry->Signature);
  return Out;
}

// Both roots must let an OS find the same tables. Aside: a table in the RSDT alone whose header
// revision marks it ACPI 1.0 (its 2.0 form, if any, is the XSDT's twin of the same signature),
// and a table in the XSDT alone whose 1.0 twin of the same signature the RSDT lists.
void CheckRootsAgree(const AcpiTables &View, Findings &Out) {
  if (!View.HasRsdt || !View.HasXsdt || View.Find("RSDT") == nullptr || View.Find("XSDT") == nullptr) return;
  std::multiset<std::string> InRsdt = EntrySignatures(View, View.RsdtEntries);
  std::multiset<std::string> InXsdt = EntrySignatures(View, View.XsdtEntries);
  // A shared address means the same table, so addresses are compared before signatures.
  std::set<uint64_t> RsdtAddresses(View.RsdtEntries.begin(), View.RsdtEntries.end());
  std::set<uint64_t> XsdtAddresses(View.XsdtEntries.begin(), View.XsdtEntries.end());
  for (uint64_t Address : View.XsdtEntries) {
    const Table *Entry = View.At(Address);
    // The same signature anywhere in the RSDT is enough here: a FACP at one address in the RSDT
    // and at another in the XSDT raises nothing.
    if (Entry == nullptr || RsdtAddresses.count(Address) || InRsdt.count(Entry->Signature)) continue;
    AddWarning(Out, "RSDTXSDTMismatch", "XSDT",
               Printable(Entry->Signature) + " at " + Hex(Address) + " is in the XSDT but nowhere in the RSDT");
  }
  for (uint64_t Address : View.RsdtEntries) {
    const Table *Entry = View.At(Address);
    if (Entry == nullptr || XsdtAddresses.count(Address)) continue;
    // Byte 8 of an ACPI table header is its revision, after the 4-byte signature and the 4-byte
    // length.
    uint8_t Revision = Entry->Bytes[8];
    // A FACP gets one revision more than other tables: at 2 it passes, at 3 it is reported unless
    // the XSDT lists a FACP too.
    if (Revision <= 1 || (Entry->Signature == "FACP" && Revision <= 2) || InXsdt.count(Entry->Signature)) continue;
    AddWarning(Out, "RSDTXSDTMismatch", "RSDT",
               Printable(Entry->Signature) + " at " + Hex(Address) + " (revision " + std::to_string(Revision) +
                   ") is in the RSDT but nowhere in the XSDT");
  }
}

void CheckChecksums(const AcpiTables &View, Findings &Out) {
  for (const Table &Item : View.Tables) {
    if (Item.Signature == "FACS") continue;  // it has no checksum
    if (ByteSum(Item.Bytes) != 0)
      AddError(Out, "TableBadChecksum", Printable(Item.Signature),
               "the table at " + Hex(Item.Address) + " does not sum to zero over its " +
                   std::to_string(Item.Bytes.size()) + " bytes");
  }
}

}  // namespace

// Stopping without an RSDP is what allows CheckRootList to dereference it. The entry sizes are 8
// bytes for the XSDT's 64-bit addresses and 4 for the RSDT's 32-bit ones.
void CheckRootTables(const AcpiTables &View, Findings &Out) {
  if (!View.Rsdp) return;
  CheckRsdp(*View.Rsdp, Out);
  if (View.HasXsdt) CheckRootList(View, "XSDT", View.XsdtEntries, 8, Out);
  if (View.HasRsdt) CheckRootList(View, "RSDT", View.RsdtEntries, 4, Out);
  CheckRootsAgree(View, Out);
  CheckChecksums(View, Out);
}

}  // namespace osview
