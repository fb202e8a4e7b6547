// The MP table's own rules, and its agreement with the MADT.
#include "CheckSteps.h"
#include "Layouts.h"

#include <algorithm>
#include <map>
#include <set>

namespace osview {
namespace {

constexpr const char *kMp = "MP";

// Names are padded with spaces to six characters and compared whole, so a bus type must carry the
// same padding to be recognised.
const char *const kBusTypes[] = {"CBUS  ", "CBUSII", "EISA  ", "FUTURE", "INTERN", "ISA   ",
                                 "MBI   ", "MBII  ", "MCA   ", "MPI   ", "MPSA  ", "NUBUS ",
                                 "PCI   ", "PCMCIA", "TC    ", "VL    ", "VME   ", "XPRESS"};

std::string Number(unsigned Value) { return std::to_string(Value); }

// The reader leaves MPEntryInvalid among its problems when it gives up partway. Entry counts and
// cross-references mean nothing then, so callers use this to skip them.
bool ReadStopped(const MpTable &T) {
  for (const Finding &F : T.Problems)
    if (F.Label == "MPEntryInvalid") return true;
  return false;
}

void CheckPointerAndHeader(const MpTable &T, Findings &Out) {
  if (T.PointerLength != 1)
    AddError(Out, "MPFloatingPointerLength", kMp, "the floating pointer is " + Number(T.PointerLength) + " paragraphs, not 1");
  if (T.PointerSpecRev != 1 && T.PointerSpecRev != 4)
    AddError(Out, "MPFloatingPointerRevision", kMp, "the floating pointer's revision is " + Number(T.PointerSpecRev));
  // A default configuration needs no table, so a zero TableAddress is an error only when feature
  // byte 1 is zero too.
  if (T.Features[0] != 0)
    AddWarning(Out, "MPDefaultConfiguration", kMp, "feature byte 1 names default configuration " + Number(T.Features[0]));
  else if (T.TableAddress == 0)
    AddError(Out, "MPConfigMissing", kMp, "neither a configuration table nor a default configuration");
  if (T.Features[2] != 0 || T.Features[3] != 0 || T.Features[4] != 0)
    AddWarning(Out, "MPFeatureReserved", kMp, "reserved feature bytes 3 to 5 are not zero");
  // Everything below reads the configuration table's header and bytes, which exist only with a
  // configuration.
  if (!T.HasConfiguration) return;
  std::span<const uint8_t> Bytes(T.Bytes);
  // The base table contains its own checksum byte, so its sum must come to zero by itself.
  // BaseLength must not exceed the size of Bytes, a precondition of both first and subspan.
  if (ByteSum(Bytes.first(T.BaseLength)) != 0) AddError(Out, "MPConfigChecksum", kMp, "the base table does not sum to zero");
  // This checksum lies in the header, outside the bytes it covers, so it is added by hand.
  // Extended bytes summing to 0xF0 need a checksum of 0x10: the total is 0x100, and the cast drops
  // the carry. Without extended entries the checksum must be 0.
  if (static_cast<uint8_t>(ByteSum(Bytes.subspan(T.BaseLength)) + T.ExtendedChecksum) != 0)
    AddError(Out, "MPExtendedChecksum", kMp, "the extended table does not sum to its checksum");
  if (T.SpecRev != 1 && T.SpecRev != 4)
    AddError(Out, "MPConfigRevision", kMp, "the configuration table's revision is " + Number(T.SpecRev));
  if (T.LocalApicAddress == 0) AddError(Out, "MPLocalApicAddressZero", kMp, "the local APIC address is 0");
  if (T.HeaderReserved != 0) AddWarning(Out, "MPHeaderReserved", kMp, "the reserved header byte is not zero");
  // Some OSes trust the count instead of walking the lengths: both must agree.
  if (!ReadStopped(T) && T.BaseEntryTypes.size() != T.EntryCount)
    AddError(Out, "MPEntryCountMismatch", kMp,
             "the header counts " + Number(T.EntryCount) + " entries, the base table holds " +
                 Number(static_cast<unsigned>(T.BaseEntryTypes.size())));
  // Types may repeat but not fall: 0, 0, 1, 3 passes, while 0, 2, 1 is reported at the 1. One
  // warning is enough for the whole table, hence the break.
  for (size_t Index = 1; Index < T.BaseEntryTypes.size(); Index++)
    if (T.BaseEntryTypes[Index] < T.BaseEntryTypes[Index - 1]) {
      AddWarning(Out, "MPEntryOrder", kMp, "the base entries are not in type order");
      break;
    }
}

void CheckProcessors(const MpTable &T, Findings &Out) {
  std::set<uint8_t> Ids;
  unsigned Bsps = 0, Usable = 0;
  for (const MpProcessor &P : T.Processors) {
    std::string Which = "processor APIC ID " + Number(P.ApicId);
    if (!Ids.insert(P.ApicId).second) AddError(Out, "MPDuplicateApicId", kMp, Which + " is listed twice");
    if (P.ApicId == 0xFF) AddError(Out, "MPBroadcastApicId", kMp, Which + " is the broadcast ID");
    // Bits 0 and 1 are the usable and BSP flags; the mask leaves everything above them.
    if ((P.Flags & ~3u) != 0) AddWarning(Out, "MPProcessorFlagsReserved", kMp, Which + " sets reserved flag bits");
    if (P.Bsp() && !P.Enabled()) AddError(Out, "MPBootProcessorDisabled", kMp, Which + " is the BSP but marked unusable");
    // Both flags count as 0 or 1. A disabled BSP still counts as the BSP, so it brings its own
    // error without also upsetting the count below.
    Bsps += P.Bsp();
    Usable += P.Enabled();
  }
  if (Bsps != 1) AddError(Out, "MPBootProcessorCount", kMp, Number(Bsps) + " processors are flagged as the BSP, not one");
  if (Usable == 0) AddError(Out, "MPNoUsableProcessor", kMp, "no processor entry is marked usable");
}

void CheckBusesAndIoApics(const MpTable &T, Findings &Out) {
  std::set<uint8_t> Buses, IoApics;
  for (const MpBus &B : T.Buses) {
    if (!Buses.insert(B.Id).second) AddError(Out, "MPDuplicateBus", kMp, "bus " + Number(B.Id) + " is listed twice");
    bool Known = false;
    for (const char *Type : kBusTypes) Known |= B.Type == Type;
    if (!Known) AddWarning(Out, "MPBusUnknownType", kMp, "bus " + Number(B.Id) + " has an unknown type");
  }
  unsigned Usable = 0;
  for (size_t Index = 0; Index < T.IoApics.size(); Index++) {
    const MpIoApic &A = T.IoApics[Index];
    if (!IoApics.insert(A.Id).second) AddError(Out, "MPDuplicateIoApicId", kMp, "I/O APIC ID " + Number(A.Id) + " is listed twice");
    if (A.Address == 0) AddError(Out, "MPIoApicAddressZero", kMp, "I/O APIC ID " + Number(A.Id) + " has address 0");
    // Only neighbours are compared, so the IDs 3, 2, 1 give two warnings. Equal IDs are left to
    // the duplicate check above.
    if (Index > 0 && T.IoApics[Index - 1].Id > A.Id)
      AddWarning(Out, "MPIoApicOrder", kMp, "I/O APIC entries are not in ID order");
    Usable += A.Flags & 1;
  }
  // A table that routes no I/O interrupts can do without a usable I/O APIC.
  if (Usable == 0 && !T.IoInterrupts.empty())
    AddError(Out, "MPNoUsableIoApic", kMp, "interrupts are routed but no I/O APIC is marked usable");
}

// The first bus listed with the ID decides the type. CheckInterrupts asks only after making sure
// that the bus is listed.
std::string BusTypeOf(const MpTable &T, uint8_t Bus) {
  for (const MpBus &B : T.Buses)
    if (B.Id == Bus) return B.Type;
  return "";
}

// What the MADT says of the ISA IRQs: the global interrupt base of each I/O APIC by address,
// and where each overridden ISA IRQ goes (others go to the same number).
struct AcpiRouting {
  // Keyed by address because the address is what ties an I/O APIC in one table to the same one in
  // the other; their IDs may disagree, which CheckAgainstMadt reports. For a repeated key, insert
  // keeps the first entry in both maps.
  std::map<uint64_t, uint32_t> GsiBases;
  std::map<uint8_t, uint32_t> IsaOverrides;

  explicit AcpiRouting(const Madt &M) {
    for (const MadtIoApic &A : M.IoApics) GsiBases.insert({A.Address, A.GsiBase});
    for (const MadtOverride &O : M.Overrides)
      if (O.Bus == 0) IsaOverrides.insert({O.Source, O.Gsi});
  }
  // With an override of IRQ 0 to global interrupt 2, IRQ 0 gives 2, while IRQ 1, having no
  // override, gives 1.
  uint64_t IsaGsi(uint8_t Irq) const {
    auto It = IsaOverrides.find(Irq);
    return It == IsaOverrides.end() ? Irq : It->second;
  }
};

// AcpiMadt may be null: the table's own rules are still checked, and only the ISA routing
// comparison is left out.
void CheckInterrupts(const MpTable &T, const Madt *AcpiMadt, Findings &Out) {
  std::set<uint8_t> Buses, IoApics, Processors;
  std::map<uint8_t, uint64_t> IoApicAddresses;  // the first I/O APIC listed with each ID
  for (const MpBus &B : T.Buses) Buses.insert(B.Id);
  for (const MpIoApic &A : T.IoApics) {
    IoApics.insert(A.Id);
    IoApicAddresses.insert({A.Id, A.Address});
  }
  std::optional<AcpiRouting> Routing;
  if (AcpiMadt != nullptr) Routing.emplace(*AcpiMadt);
  for (const MpProcessor &P : T.Processors) Processors.insert(P.ApicId);
  // Source bus and IRQ lead to the destination and its input. Only the source is the key, so a
  // second entry for it is reported even if it repeats the same destination or has another
  // interrupt type.
  std::map<std::pair<uint8_t, uint8_t>, std::pair<uint8_t, uint8_t>> Routes;
  for (const MpInterrupt &I : T.IoInterrupts) {
    std::string Which = "the I/O interrupt of bus " + Number(I.SourceBus) + " IRQ " + Number(I.SourceIrq);
    if (I.InterruptType > 3) AddError(Out, "MPInterruptType", kMp, Which + " has interrupt type " + Number(I.InterruptType));
    // Polarity is in bits 0 and 1, trigger mode in bits 2 and 3, and the value 2 is reserved in
    // both. Flags 0x0F pass with 3 in each field; 0x02, 0x08 and 0x10 do not.
    if ((I.Flags & 3) == 2 || ((I.Flags >> 2) & 3) == 2 || (I.Flags >> 4) != 0)
      AddError(Out, "MPInterruptFlags", kMp, Which + " uses a reserved polarity or trigger mode");
    if (!Buses.count(I.SourceBus)) AddError(Out, "MPInterruptBusMissing", kMp, Which + " names a bus that is not listed");
    // Destination 0xFF addresses all I/O APICs, so it needs no entry of its own.
    if (I.Destination != 0xFF && !IoApics.count(I.Destination))
      AddError(Out, "MPInterruptIoApicMissing", kMp, Which + " goes to I/O APIC " + Number(I.Destination) + ", which is not listed");
    if (!Routes.insert({{I.SourceBus, I.SourceIrq}, {I.Destination, I.DestinationInput}}).second)
      AddError(Out, "MPInterruptRoutedTwice", kMp, Which + " is routed a second time");
    // An entry that reaches the global interrupt of ISA IRQ n from source IRQ n carries that ISA
    // IRQ, whatever bus it names: that bus must be ISA (or EISA).
    if (!Routing || I.InterruptType != 0 || I.SourceIrq >= 16 || !Buses.count(I.SourceBus)) continue;
    std::string Type = BusTypeOf(T, I.SourceBus);
    auto Address = IoApicAddresses.find(I.Destination);
    // Goes from the destination ID to the address the MP table gives, and from there to the MADT's
    // interrupt base. If either step finds nothing, Base is end() and no comparison is made, since
    // the global interrupt is unknown.
    auto Base = Address == IoApicAddresses.end() ? Routing->GsiBases.end() : Routing->GsiBases.find(Address->second);
    // Suppose IRQ 0 is overridden to 2. An entry on a PCI bus with source IRQ 0, going to input 2
    // of the I/O APIC with base 0, reaches 0 + 2 = 2 and is reported; input 2 at base 24 reaches
    // 26 and is not. The sum is 64 bits wide so that a high base cannot wrap onto a low interrupt.
    if (Type != "ISA   " && Type != "EISA  " && Base != Routing->GsiBases.end() &&
        uint64_t{Base->second} + I.DestinationInput == Routing->IsaGsi(I.SourceIrq))
      AddError(Out, "MPIsaInterruptNotOnIsaBus", kMp,
               Which + " carries ISA IRQ " + Number(I.SourceIrq) + " on a bus of type \"" + Type + "\"");
  }
  for (const MpInterrupt &I : T.LocalInterrupts) {
    std::string Which = "the local interrupt of bus " + Number(I.SourceBus) + " IRQ " + Number(I.SourceIrq);
    if (I.InterruptType > 3) AddError(Out, "MPInterruptType", kMp, Which + " has interrupt type " + Number(I.InterruptType));
    // A local APIC has two such inputs, LINTIN0 and LINTIN1.
    if (I.DestinationInput > 1) AddError(Out, "MPLocalInterruptLint", kMp, Which + " goes to LINTIN" + Number(I.DestinationInput));
    if (I.Destination != 0xFF && !Processors.count(I.Destination))
      AddError(Out, "MPLocalInterruptApicMissing", kMp, Which + " goes to local APIC " + Number(I.Destination) + ", which is not listed");
  }
}

// Zero marks a type whose size is not known here; CheckExtended then reports nothing about the
// entry.
size_t ExtendedEntrySize(uint8_t Type) { return Type == 128 ? 20 : (Type == 129 || Type == 130 ? 8 : 0); }

void CheckExtended(const MpTable &T, Findings &Out) {
  std::set<uint8_t> Buses;
  for (const MpBus &B : T.Buses) Buses.insert(B.Id);
  for (const MpExtended &E : T.ExtendedEntries) {
    std::string Which = "the extended entry of type " + Number(E.Type);
    size_t Exact = ExtendedEntrySize(E.Type);
    if (Exact != 0 && E.Length != Exact)
      AddError(Out, "MPExtendedEntryLength", kMp, Which + " has length " + Number(E.Length) + ", not " + Number(static_cast<unsigned>(Exact)));
    // The bus fields have a known place only in an entry of the exact length, so others stop here.
    // This is also what allows byte 4 of a type 129 entry, 8 bytes long, to be read below.
    if (Exact == 0 || E.Length != Exact) continue;
    if (!Buses.count(E.BusId())) AddError(Out, "MPExtendedEntryBus", kMp, Which + " names bus " + Number(E.BusId()) + ", which is not listed");
    if (E.Type == 129 && !Buses.count(E.Bytes[4]))
      AddError(Out, "MPExtendedEntryBus", kMp, Which + " names parent bus " + Number(E.Bytes[4]) + ", which is not listed");
  }
}

// The MP table lists a subset of the MADT's processors (one thread per core, 8-bit IDs) and of
// its I/O APICs (the first sixteen): what it lists must be there, in the same state.
void CheckAgainstMadt(const MpTable &T, const Madt &M, Findings &Out) {
  // If the MADT repeats an APIC ID, its first structure decides the state compared here.
  std::map<uint32_t, bool> Enabled;  // the MADT's processors by APIC ID
  std::map<uint64_t, uint32_t> IoApicIds;  // the MADT's I/O APICs by address
  for (const MadtProcessor &P : M.Processors) Enabled.insert({P.ApicId, P.Enabled});
  for (const MadtIoApic &A : M.IoApics) IoApicIds.insert({A.Address, A.Id});
  // The comparison runs one way: processors found only in the MADT are accepted, as the MP table
  // may list fewer.
  for (const MpProcessor &P : T.Processors) {
    auto It = Enabled.find(P.ApicId);
    // A processor both tables leave unused may be missing from the MADT, which lists enabled ones.
    if (It == Enabled.end() && P.Enabled())
      AddError(Out, "MPMadtProcessorMismatch", kMp, "usable processor APIC ID " + Number(P.ApicId) + " is not in the MADT");
    else if (It != Enabled.end() && It->second != P.Enabled())
      AddError(Out, "MPMadtProcessorMismatch", kMp,
               "processor APIC ID " + Number(P.ApicId) + " is " + (P.Enabled() ? "usable" : "unusable") +
                   " here but " + (It->second ? "enabled" : "disabled") + " in the MADT");
  }
  for (const MpIoApic &A : T.IoApics) {
    if (A.Address == 0) continue;  // MPIoApicAddressZero says it
    auto It = IoApicIds.find(A.Address);
    // The address finds the partner and the ID must then agree, so an I/O APIC at a known address
    // under another number is told apart from one the MADT does not list.
    if (It == IoApicIds.end() || It->second != A.Id)
      AddError(Out, "MPMadtIoApicMismatch", kMp,
               "I/O APIC ID " + Number(A.Id) + " at " + Hex(A.Address) +
                   (It == IoApicIds.end() ? " is not in the MADT" : " has ID " + Number(It->second) + " in the MADT"));
  }
}

}  // namespace

// The pointer and header come first because they can be judged even without a configuration table.
// T.Problems is only consulted here, not copied to Out. A null AcpiMadt limits the checks to the
// MP table itself.
void CheckMpRules(const MpTable &Mp, const Madt *AcpiMadt, Findings &Out) {
  CheckPointerAndHeader(Mp, Out);
  // Entries left unread would make every later rule report their absence.
  if (!Mp.HasConfiguration || ReadStopped(Mp)) return;
  CheckProcessors(Mp, Out);
  CheckBusesAndIoApics(Mp, Out);
  CheckInterrupts(Mp, AcpiMadt, Out);
  CheckExtended(Mp, Out);
  if (AcpiMadt != nullptr) CheckAgainstMadt(Mp, *AcpiMadt, Out);
}

}  // namespace osview
