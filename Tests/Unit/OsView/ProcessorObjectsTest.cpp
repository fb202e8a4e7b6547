// The processor objects the MADT's UIDs are matched against, found in AML bytes.
#include <OsView/ProcessorObjects.h>

#include <gtest/gtest.h>

#include <cstring>

namespace osview {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}
// Copies exactly four characters without padding, so a shorter segment has to be written out with
// its underscores.
Bytes Seg(const char *Name) { return Bytes(Name, Name + 4); }
// An AML string is the prefix 0x0D, the characters and a terminating NUL; the + 1 copies that NUL.
Bytes Str(const char *Text) {
  Bytes Out = {0x0D};
  Out.insert(Out.end(), Text, Text + std::strlen(Text) + 1);
  return Out;
}
Bytes Name(const char *Seg4, const Bytes &Value) { return Cat({{0x08}, Seg(Seg4), Value}); }
// A one-byte PkgLength: the bodies here stay below 64 bytes.
Bytes Device(const char *Seg4, const Bytes &Body) { return Cat({{0x5B, 0x82, static_cast<uint8_t>(5 + Body.size())}, Seg(Seg4), Body}); }
// PkgLength 11 counts itself (1), the segment (4) and the six bytes after it: the ID, a four-byte
// little-endian block address (0x410) and the block length 6.
Bytes Processor(const char *Seg4, uint8_t Id) { return Cat({{0x5B, 0x83, 11}, Seg(Seg4), {Id, 0x10, 0x04, 0, 0, 6}}); }
// The 36 zero bytes take the place of the ACPI table header, so the AML starts where it would in a
// real table.
Bytes Block(const Bytes &Body) { return Cat({Bytes(36), Body}); }

TEST(ProcessorObjects, ProcessorTermsAndProcessorDevices) {
  const Bytes Hid = Name("_HID", Str("ACPI0007"));
  // Named because the cut-short case needs both iterators from one object; without its last two
  // bytes, the PkgLength of 11 runs past the end.
  const Bytes Cpu = Processor("CPU0", 3);
  struct Case {
    const char *Name;
    Bytes Aml;
    // An empty list means no processor was found; a nullopt entry means one was found whose _UID
    // is not a constant.
    std::vector<std::optional<uint32_t>> Uids;
  } Cases[] = {
      {"Processor term", Processor("CPU0", 3), {3}},
      {"_UID Zero", Device("CPU0", Cat({Hid, Name("_UID", {0x00})})), {0}},
      {"_UID One, before _HID", Device("CPU0", Cat({Name("_UID", {0x01}), Hid})), {1}},
      {"_UID byte", Device("CPU0", Cat({Hid, Name("_UID", {0x0A, 0x2A})})), {42}},
      {"_UID dword", Device("CPU0", Cat({Hid, Name("_UID", {0x0C, 0x2C, 0x01, 0, 0})})), {300}},
      {"_UID string of digits", Device("CPU0", Cat({Hid, Name("_UID", Str("17"))})), {17}},
      {"_UID method", Device("CPU0", Cat({Hid, {0x14, 0x08}, Seg("_UID"), {0x00, 0xA4, 0x01}})), {std::nullopt}},
      {"another _HID", Device("PCI0", Cat({Name("_HID", Str("PNP0A03")), Name("_UID", {0x00})})), {}},
      {"a child's _HID is not the parent's", Device("SCK0", Device("CP00", Cat({Hid, Name("_UID", {0x0A, 5})}))), {5}},
      {"cut short", Bytes(Cpu.begin(), Cpu.end() - 2), {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::optional<uint32_t>> Uids;
    for (const ProcessorObject &Object : FindProcessorObjects(Block(C.Aml))) Uids.push_back(Object.Uid);
    EXPECT_EQ(Uids, C.Uids);
  }
}

}  // namespace
}  // namespace osview
