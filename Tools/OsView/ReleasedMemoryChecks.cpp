// Nothing an operating system follows may lead into the boot-services memory it took over at
// ExitBootServices: the RSDP, the root tables and their entries, each FADT's FACS and DSDT, the
// FPDT's performance tables, the MP floating pointer and the MP table it names.
#include "CheckSteps.h"
#include "Layouts.h"

#include <set>

namespace osview {
namespace {

struct Pointer {
  std::string Table;  // the holder, as findings name tables
  std::string What;
  uint64_t Address;
};

template <typename T>
void AddField(std::vector<Pointer> &Out, const Table &Holder, size_t Offset, const std::string &What) {
  if (auto Value = ReadAt<T>(Holder.Bytes, Offset); Value && *Value != 0)
    Out.push_back({Holder.Signature, What, *Value});
}

std::vector<Pointer> Pointers(std::optional<uint64_t> Rsdp, const AcpiTables &View, const std::optional<MpTable> &Mp) {
  std::vector<Pointer> Out;
  if (Rsdp) Out.push_back({"RSDP", "the EFI configuration table's RSDP entry", *Rsdp});
  if (View.Rsdp) {
    AddField<uint32_t>(Out, *View.Rsdp, offsetof(RawRsdp, RsdtAddress), "the RSDT address");
    AddField<uint64_t>(Out, *View.Rsdp, offsetof(RawRsdp, XsdtAddress), "the XSDT address");
  }
  // The XSDT first, as an ACPI 2.0 operating system reads it.
  for (size_t I = 0; I < View.XsdtEntries.size(); I++)
    if (View.XsdtEntries[I] != 0) Out.push_back({"XSDT", "entry " + std::to_string(I), View.XsdtEntries[I]});
  for (size_t I = 0; I < View.RsdtEntries.size(); I++)
    if (View.RsdtEntries[I] != 0) Out.push_back({"RSDT", "entry " + std::to_string(I), View.RsdtEntries[I]});
  for (const Table &T : View.Tables) {
    if (T.Signature == "FACP") {
      AddField<uint32_t>(Out, T, offsetof(RawFadt, FirmwareCtrl), "FIRMWARE_CTRL");
      AddField<uint32_t>(Out, T, offsetof(RawFadt, Dsdt), "DSDT");
      AddField<uint64_t>(Out, T, offsetof(RawFadt, XFirmwareCtrl), "X_FIRMWARE_CTRL");
      AddField<uint64_t>(Out, T, offsetof(RawFadt, XDsdt), "X_DSDT");
    }
    if (T.Signature == "FPDT") {
      for (const auto &[Offset, Record] : FpdtPointerRecords(T)) {
        if (Record.Address != 0)
          Out.push_back({"FPDT", "the record at offset " + std::to_string(Offset), Record.Address});
      }
    }
  }
  if (Mp) {
    Out.push_back({"MP", "the floating pointer itself", Mp->FloatingPointer});
    if (Mp->TableAddress != 0) Out.push_back({"MP", "the floating pointer's configuration table", Mp->TableAddress});
  }
  return Out;
}

}  // namespace

// One finding per released address, under the first pointer that leads there: a table in
// released memory is one fault however many pointers name it (the RSDT's entry and the XSDT's).
void CheckReleasedPointers(std::optional<uint64_t> Rsdp, const AcpiTables &View, const std::optional<MpTable> &Mp,
                           const PhysicalMemory &Memory, Findings &Out) {
  std::set<uint64_t> Reported;
  for (const Pointer &P : Pointers(Rsdp, View, Mp)) {
    if (!Memory.Released(P.Address) || !Reported.insert(P.Address).second) continue;
    AddError(Out, "PointerIntoReleasedMemory", P.Table,
             P.What + " (" + Hex(P.Address) + ") points into boot-services memory released at ExitBootServices");
  }
}

}  // namespace osview
