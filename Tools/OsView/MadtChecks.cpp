// The MADT: its structures, its processors against the DSDT's processor objects, its I/O APICs
// and the interrupts routed to them.
#include "CheckSteps.h"
#include "Layouts.h"
#include "ProcessorObjects.h"

#include <algorithm>
#include <map>
#include <set>

namespace osview {
namespace {

constexpr const char *kMadt = "APIC";
// The I/O APIC's IOREGSEL and IOWIN registers; two I/O APICs closer than this collide.
constexpr uint64_t kIoApicWindow = 0x20;
// An I/O APIC has at most 256 inputs (an 8-bit maximum redirection entry).
constexpr uint64_t kMaxIoApicInputs = 256;

std::string Number(uint32_t Value) { return std::to_string(Value); }

void CheckHeader(const AcpiTables &View, const Table &Table, const Madt &M, Findings &Out) {
  uint8_t FadtRevision = 0;
  for (const osview::Table &Item : View.Tables)
    if (Item.Signature == "FACP") FadtRevision = std::max(FadtRevision, Item.Bytes[8]);
  uint8_t Revision = Table.Bytes[8];
  if ((FadtRevision == 5 && Revision != 3) || (FadtRevision >= 6 && Revision < 4))
    AddWarning(Out, "MADTRevision", kMadt,
               "Revision " + Number(Revision) + " is out of step with FADT Revision " + Number(FadtRevision));
  if ((M.Flags & ~1u) != 0) AddWarning(Out, "MADTFlagsReserved", kMadt, "Flags bits 1 to 31 are not zero");
}

std::map<uint32_t, size_t> DeclaredUids(const AcpiTables &View, size_t &Unknown) {
  std::map<uint32_t, size_t> Uids;
  for (const Table &Item : View.Tables) {
    if (Item.Signature != "DSDT" && Item.Signature != "SSDT") continue;
    for (const ProcessorObject &Object : FindProcessorObjects(Item.Bytes)) {
      if (Object.Uid)
        Uids[*Object.Uid]++;
      else
        Unknown++;
    }
  }
  return Uids;
}

bool HasDefinitionBlock(const AcpiTables &View) {
  return View.Find("DSDT") != nullptr;
}

void CheckProcessors(const AcpiTables &View, const Madt &M, Findings &Out) {
  std::set<uint32_t> ApicIds, Uids;
  for (const MadtProcessor &P : M.Processors) {
    // A disabled structure with the all-ones ID holds a place and names no processor: OSes skip it.
    if (!P.Enabled && P.ApicId == (P.X2Apic ? 0xFFFFFFFFu : 0xFFu)) continue;
    std::string Which = std::string(P.X2Apic ? "x2APIC" : "LAPIC") + " UID " + Number(P.Uid) + " APIC ID " + Number(P.ApicId);
    if (!ApicIds.insert(P.ApicId).second)
      AddError(Out, "MADTDuplicateApicId", kMadt, Which + ": the APIC ID is listed twice");
    if (!Uids.insert(P.Uid).second) AddError(Out, "MADTDuplicateUid", kMadt, Which + ": the UID is listed twice");
    if (P.X2Apic && P.ApicId < 0xFF && P.Uid <= 0xFF)
      AddError(Out, "MADTX2ApicNeedless", kMadt, Which + ": a Local APIC structure can hold it");
  }
  if (!HasDefinitionBlock(View)) return;
  size_t Unknown = 0;
  std::map<uint32_t, size_t> Declared = DeclaredUids(View, Unknown);
  for (const MadtProcessor &P : M.Processors) {
    if (!P.Enabled || Declared.count(P.Uid)) continue;
    std::string Message = std::string(P.X2Apic ? "x2APIC" : "LAPIC") + " UID " + Number(P.Uid) + " (APIC ID " +
                          Number(P.ApicId) + ") has no matching processor object in the DSDT or an SSDT";
    // A _UID computed at run time may be the one: then say so without calling it an error.
    if (Unknown > 0)
      AddWarning(Out, "MADTLAPICUidMismatch", kMadt, Message + " (" + std::to_string(Unknown) + " processor devices have a _UID not given as a constant)");
    else
      AddError(Out, "MADTLAPICUidMismatch", kMadt, Message);
  }
}

// The MADT does not say how many inputs an I/O APIC has: each range is taken to run up to the
// next higher base (at most 256 inputs), so ranges overlap only where two bases are equal.
void CheckIoApics(const Madt &M, Findings &Out) {
  std::set<uint32_t> Ids;
  for (const MadtIoApic &A : M.IoApics) {
    if (!Ids.insert(A.Id).second) AddError(Out, "MADTIoApicDuplicateId", kMadt, "I/O APIC ID " + Number(A.Id) + " is listed twice");
    if (A.Address == 0) AddError(Out, "MADTIoApicAddressZero", kMadt, "I/O APIC ID " + Number(A.Id) + " has address 0");
  }
  std::vector<MadtIoApic> ByAddress = M.IoApics, ByBase = M.IoApics;
  std::sort(ByAddress.begin(), ByAddress.end(), [](auto &L, auto &R) { return L.Address < R.Address; });
  for (size_t Index = 1; Index < ByAddress.size(); Index++)
    if (ByAddress[Index].Address - ByAddress[Index - 1].Address < kIoApicWindow)
      AddError(Out, "MADTIoApicOverlap", kMadt,
               "the register windows of I/O APIC " + Number(ByAddress[Index - 1].Id) + " and " +
                   Number(ByAddress[Index].Id) + " overlap");
  std::sort(ByBase.begin(), ByBase.end(), [](auto &L, auto &R) { return L.GsiBase < R.GsiBase; });
  for (size_t Index = 1; Index < ByBase.size(); Index++)
    if (ByBase[Index].GsiBase == ByBase[Index - 1].GsiBase)
      AddError(Out, "MADTGsiOverlap", kMadt,
               "I/O APIC " + Number(ByBase[Index - 1].Id) + " and " + Number(ByBase[Index].Id) +
                   " both start at global interrupt " + Number(ByBase[Index].GsiBase));
  if (!ByBase.empty() && ByBase.front().GsiBase != 0)
    AddError(Out, "MADTNoGsiZero", kMadt, "the lowest global interrupt base is " + Number(ByBase.front().GsiBase) + ", not 0");
  for (const MadtOverride &O : M.Overrides) {
    std::string Which = "the override of bus " + Number(O.Bus) + " IRQ " + Number(O.Source);
    if (O.Bus != 0) AddError(Out, "MADTOverrideBus", kMadt, Which + " is not on bus 0 (ISA)");
    // The I/O APIC with the highest base at or below the GSI, and the next higher base after it.
    auto Above = std::upper_bound(ByBase.begin(), ByBase.end(), O.Gsi,
                                  [](uint32_t Gsi, const MadtIoApic &A) { return Gsi < A.GsiBase; });
    bool Covered = Above != ByBase.begin() &&
                   O.Gsi < std::min<uint64_t>(Above == ByBase.end() ? UINT64_MAX : Above->GsiBase,
                                              uint64_t{std::prev(Above)->GsiBase} + kMaxIoApicInputs);
    if (!Covered)
      AddError(Out, "MADTOverrideGsiUncovered", kMadt, Which + " goes to global interrupt " + Number(O.Gsi) + ", which no I/O APIC covers");
  }
}

void CheckNmis(const Madt &M, Findings &Out) {
  std::set<uint32_t> Uids;
  for (const MadtProcessor &P : M.Processors) Uids.insert(P.Uid);
  for (const MadtNmi &N : M.Nmis) {
    uint32_t All = N.X2Apic ? 0xFFFFFFFFu : 0xFFu;
    if (N.Uid != All && !Uids.count(N.Uid))
      AddError(Out, "MADTNmiProcessor", kMadt,
               std::string(N.X2Apic ? "an x2APIC" : "a local APIC") + " NMI names UID " + Number(N.Uid) +
                   ", which no processor structure has");
  }
}

}  // namespace

void CheckMadts(const AcpiTables &View, Findings &Out) {
  for (const Table &Item : View.Tables) {
    if (Item.Signature != kMadt) continue;
    Madt M = DecodeMadt(Item.Bytes);
    Out.insert(Out.end(), M.Problems.begin(), M.Problems.end());
    CheckHeader(View, Item, M, Out);
    CheckProcessors(View, M, Out);
    CheckIoApics(M, Out);
    CheckNmis(M, Out);
  }
}

}  // namespace osview
