// AML is written directly rather than through iasl: the image is needed wherever a board is
// parsed (tests, fuzzing, tools), and a table built in-process is the same on every machine.
#include <Host/Board/GeneratedDsdt.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace host {

const OscControlName OscControlNames[7] = {
    {"nativeHotPlug", 0x01}, {"shpcHotPlug", 0x02}, {"pme", 0x04}, {"aer", 0x08},
    {"pcieCapability", 0x10}, {"ltr", 0x20}, {"dpc", 0x80},
};

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t ZeroOp = 0x00, OneOp = 0x01, NameOp = 0x08, BytePrefix = 0x0A, WordPrefix = 0x0B,
                  DWordPrefix = 0x0C, StringPrefix = 0x0D, QWordPrefix = 0x0E, ScopeOp = 0x10, BufferOp = 0x11,
                  PackageOp = 0x12, MethodOp = 0x14, ExtOpPrefix = 0x5B, DeviceOp = 0x82,
                  Arg0Op = 0x68, Arg1Op = 0x69, Arg3Op = 0x6B, AndOp = 0x7B, OrOp = 0x7D,
                  SizeOfOp = 0x87, CreateDWordFieldOp = 0x8A, LNotOp = 0x92, LEqualOp = 0x93, LLessOp = 0x95,
                  IfOp = 0xA0, ElseOp = 0xA1, ReturnOp = 0xA4;

void Put(Bytes &Out, const Bytes &More) { Out.insert(Out.end(), More.begin(), More.end()); }

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Put(Out, Part);
  return Out;
}

void PutLe(Bytes &Out, uint64_t Value, unsigned Size) {
  for (unsigned Byte = 0; Byte < Size; Byte++) Out.push_back(static_cast<uint8_t>(Value >> (8 * Byte)));
}

// PkgLength counts its own bytes; Content is what follows it. Tables here stay far below the
// 28-bit limit of the four-byte form.
Bytes PkgLength(size_t Content) {
  if (Content + 1 < 0x40) return {static_cast<uint8_t>(Content + 1)};
  for (unsigned Follow = 1;; Follow++) {
    size_t Total = Content + Follow + 1;
    if (Total < (size_t{1} << (4 + 8 * Follow))) {
      Bytes Out{static_cast<uint8_t>(Follow << 6 | (Total & 0x0F))};
      PutLe(Out, Total >> 4, Follow);
      return Out;
    }
  }
}

Bytes Block(const Bytes &Opcode, const Bytes &Rest) { return Cat({Opcode, PkgLength(Rest.size()), Rest}); }

// A name segment: one to four characters padded with '_'.
Bytes Seg(const std::string &Name) {
  Bytes Out(Name.begin(), Name.end());
  Out.resize(4, '_');
  return Out;
}

// The smallest constant encoding, as a compiler would choose it.
Bytes Integer(uint64_t Value) {
  if (Value == 0) return {ZeroOp};
  if (Value == 1) return {OneOp};
  Bytes Out;
  unsigned Size = Value <= 0xFF ? 1 : Value <= 0xFFFF ? 2 : Value <= 0xFFFFFFFF ? 4 : 8;
  Out.push_back(Size == 1 ? BytePrefix : Size == 2 ? WordPrefix : Size == 4 ? DWordPrefix : QWordPrefix);
  PutLe(Out, Value, Size);
  return Out;
}

// An integer held in a given width, for names whose values are rewritten in place later.
Bytes WideInteger(uint64_t Value, unsigned Size) {
  Bytes Out{Size == 1 ? BytePrefix : Size == 2 ? WordPrefix : DWordPrefix};
  PutLe(Out, Value, Size);
  return Out;
}

Bytes String(const std::string &Text) {
  Bytes Out(Text.size() + 2, 0);
  Out[0] = StringPrefix;
  std::memcpy(Out.data() + 1, Text.data(), Text.size());
  return Out;
}

// A seven-character EISA ID ("PNP0A08") in its compressed 32-bit form.
Bytes EisaId(const char *Id) {
  auto Hex = [](char C) { return static_cast<uint32_t>(C <= '9' ? C - '0' : C - 'A' + 10); };
  uint32_t Vendor = (static_cast<uint32_t>(Id[0] - 0x40) << 10) | (static_cast<uint32_t>(Id[1] - 0x40) << 5) |
                    static_cast<uint32_t>(Id[2] - 0x40);
  uint32_t Product = Hex(Id[3]) << 12 | Hex(Id[4]) << 8 | Hex(Id[5]) << 4 | Hex(Id[6]);
  Bytes Out{DWordPrefix, static_cast<uint8_t>(Vendor >> 8), static_cast<uint8_t>(Vendor),
            static_cast<uint8_t>(Product >> 8), static_cast<uint8_t>(Product)};
  return Out;
}

Bytes Name(const std::string &Seg4, const Bytes &Data) { return Cat({{NameOp}, Seg(Seg4), Data}); }
Bytes Device(const std::string &Name, const Bytes &Body) { return Block({ExtOpPrefix, DeviceOp}, Cat({Seg(Name), Body})); }
Bytes Scope(const Bytes &Path, const Bytes &Body) { return Block({ScopeOp}, Cat({Path, Body})); }
Bytes If(const Bytes &Predicate, const Bytes &Body) { return Block({IfOp}, Cat({Predicate, Body})); }
Bytes Else(const Bytes &Body) { return Block({ElseOp}, Body); }

Bytes Buffer(const Bytes &Data) { return Block({BufferOp}, Cat({Integer(Data.size()), Data})); }

Bytes Package(const std::vector<Bytes> &Elements) {
  Bytes Rest{static_cast<uint8_t>(Elements.size())};
  for (const Bytes &E : Elements) Put(Rest, E);
  return Block({PackageOp}, Rest);
}

// Resource descriptors.
Bytes IoPort(uint16_t Base, uint8_t Length) {
  return {0x47, 0x01, static_cast<uint8_t>(Base), static_cast<uint8_t>(Base >> 8), static_cast<uint8_t>(Base),
          static_cast<uint8_t>(Base >> 8), 0x01, Length};
}
Bytes Irq(unsigned Line) { return {0x22, static_cast<uint8_t>(1u << Line), static_cast<uint8_t>((1u << Line) >> 8)}; }
Bytes Dma(unsigned Channel) { return {0x2A, static_cast<uint8_t>(1u << Channel), 0x00}; }
Bytes StartDependent(uint8_t Priority) { return {0x31, Priority}; }
const Bytes EndDependent{0x38};
Bytes Template(const Bytes &Descriptors) { return Buffer(Cat({Descriptors, {0x79, 0x00}})); }

enum : uint8_t { MemorySpace = 0, IoSpace = 1, BusSpace = 2 };
// Producer, positive decode, fixed minimum and maximum: a window the bridge forwards as is.
constexpr uint8_t WindowFlags = 0x0C;

// Word, DWord or QWord address space descriptor, whichever holds the window's end.
Bytes AddressWindow(uint8_t Space, uint8_t TypeFlags, uint64_t Base, uint64_t Length) {
  uint64_t End = Base + (Length - 1);
  unsigned Size = End <= 0xFFFF && Space != MemorySpace ? 2 : End <= 0xFFFFFFFF ? 4 : 8;
  Bytes Out{static_cast<uint8_t>(Size == 2 ? 0x88 : Size == 4 ? 0x87 : 0x8A)};
  PutLe(Out, 3 + 5 * Size, 2);
  Out.insert(Out.end(), {Space, WindowFlags, TypeFlags});
  for (uint64_t Field : {uint64_t{0}, Base, End, uint64_t{0}, Length}) PutLe(Out, Field, Size);
  return Out;
}

Bytes RootBridgeResources(const RootBridgeDesc &R) {
  // Without a bus-number window Linux reports "no secondary bus range in _CRS" and guesses.
  Bytes Out = AddressWindow(BusSpace, 0, R.BusMin, R.BusMax - R.BusMin + 1u);
  for (const AddressRange &A : R.Ranges) {
    if (A.Length == 0) continue;  // a window of no bytes has no descriptor form
    if (A.Kind == RangeKind::Io)
      Put(Out, AddressWindow(IoSpace, 0x03, A.Base, A.Length));  // entire range
    else
      Put(Out, AddressWindow(MemorySpace, A.Kind == RangeKind::Prefetchable ? 0x07 : 0x01, A.Base, A.Length));
  }
  return Template(Out);
}

constexpr uint8_t PciHostBridgeUuid[16] = {0x5B, 0x4D, 0xDB, 0x33, 0xF7, 0x1F, 0x1C, 0x40,
                                           0x96, 0x57, 0x74, 0x41, 0xC0, 0x3D, 0xD7, 0x66};

Bytes NameString(const char *Seg4) { return Bytes(Seg4, Seg4 + 4); }

// Or (Field, Bits, Field)
Bytes SetBits(const char *Field, uint32_t Bits) { return Cat({{OrOp}, NameString(Field), Integer(Bits), NameString(Field)}); }

// _OSC grants at most Granted of the controls asked for in the third dword and says so when it
// masks any. Buffers too short for a dword are handed back untouched, so a caller's short buffer
// never makes the method fault.
Bytes OscMethod(uint32_t Granted) {
  Bytes SizeOfArg3{SizeOfOp, Arg3Op};
  Bytes Cdw3 = NameString("CDW3");
  Bytes Controls = Cat({
      {CreateDWordFieldOp, Arg3Op}, Integer(8), Cdw3,
      If(Cat({{LNotOp, LEqualOp, AndOp}, Cdw3, Integer(Granted), {ZeroOp}, Cdw3}), SetBits("CDW1", 0x10)),
      {AndOp}, Cdw3, Integer(Granted), Cdw3,
  });
  Bytes Known = Cat({
      If(Cat({{LNotOp, LEqualOp, Arg1Op}, Integer(1)}), SetBits("CDW1", 0x08)),
      If(Cat({{LNotOp, LLessOp}, SizeOfArg3, Integer(12)}), Controls),
  });
  Bytes Body = Cat({
      If(Cat({{LLessOp}, SizeOfArg3, Integer(4)}), {ReturnOp, Arg3Op}),
      {CreateDWordFieldOp, Arg3Op}, Integer(0), NameString("CDW1"),
      If(Cat({{LEqualOp, Arg0Op}, Buffer(Bytes(PciHostBridgeUuid, PciHostBridgeUuid + 16))}), Known),
      Else(SetBits("CDW1", 0x04)),
      {ReturnOp, Arg3Op},
  });
  // Serialized, four arguments: the method creates named fields.
  return Block({MethodOp}, Cat({Seg("_OSC"), {0x0C}, Body}));
}

struct SuperIoKind {
  const char *Name;
  const char *Hid;
  unsigned Uid;
  Bytes Current, Possible;
};

Bytes UartChoices() {
  return Cat({StartDependent(0x00), IoPort(0x3F8, 8), Irq(4), StartDependent(0x01), IoPort(0x2F8, 8), Irq(3),
              StartDependent(0x01), IoPort(0x3E8, 8), Irq(4), StartDependent(0x01), IoPort(0x2E8, 8), Irq(3),
              EndDependent});
}

// The legacy devices a Super I/O chip carries, at their customary resources. A board names them
// by the ASL names its Super I/O driver reports.
std::vector<SuperIoKind> SuperIoKinds() {
  Bytes Keyboard = Cat({IoPort(0x60, 1), IoPort(0x64, 1), Irq(1)});
  Bytes Mouse = Irq(12);
  Bytes Floppy = Cat({IoPort(0x3F0, 6), IoPort(0x3F7, 1), Irq(6), Dma(2)});
  return {
      {"UAR1", "PNP0501", 1, Cat({IoPort(0x3F8, 8), Irq(4)}), UartChoices()},
      {"UAR2", "PNP0501", 2, Cat({IoPort(0x2F8, 8), Irq(3)}), UartChoices()},
      {"LPT0", "PNP0400", 0, Cat({IoPort(0x378, 8), Irq(7)}),
       Cat({StartDependent(0x00), IoPort(0x378, 8), Irq(7), StartDependent(0x01), IoPort(0x278, 8), Irq(5),
            EndDependent})},
      {"PS2K", "PNP0303", 0, Keyboard, Keyboard},
      {"PS2M", "PNP0F13", 0, Mouse, Mouse},
      {"FDC0", "PNP0700", 0, Floppy, Floppy},
  };
}

Bytes SuperIoDevices(const Board &B) {
  std::vector<SuperIoKind> Kinds = SuperIoKinds();
  std::vector<bool> Declared(Kinds.size(), false);  // a name listed twice is one object
  Bytes Out;
  for (const SuperIoDesc &D : B.SuperIo) {
    for (size_t Index = 0; Index < Kinds.size(); Index++) {
      const SuperIoKind &K = Kinds[Index];
      if (D.AslName != K.Name || Declared[Index]) continue;
      Declared[Index] = true;
      Bytes Body = Name("_HID", EisaId(K.Hid));
      if (K.Uid != 0) Put(Body, Name("_UID", Integer(K.Uid)));
      Put(Body, Name("_CRS", Template(K.Current)));
      Put(Body, Name("_PRS", Template(K.Possible)));
      Put(Out, Device(K.Name, Body));
      break;
    }
  }
  return Out;
}

// Processors are C000 up to C3FF and root bridges PC00 up to PCFF: the board parser keeps both
// counts within what four characters can number.
std::string IndexName(const char *Format, size_t Index) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), Format, Index);
  return Text;
}

// The ISA bridge behind which the Super I/O chip sits; device 0x1F when the board lists none.
const PciDeviceDesc *FindIsaBridge(const Board &B) {
  for (const PciDeviceDesc &D : B.PciDevices)
    if ((D.ClassCode >> 8) == 0x0601) return &D;
  return nullptr;
}

bool Decodes(const RootBridgeDesc &R, uint32_t Segment, uint8_t Bus) {
  return R.Segment == Segment && R.BusMin <= Bus && Bus <= R.BusMax;
}

Bytes SystemBus(const Board &B) {
  Bytes Out;
  // The MADT gives every enabled processor its APIC ID as UID; disabled ones are not listed.
  size_t Index = 0;
  for (const ProcessorDesc &P : B.Processors) {
    if (!P.Enabled) continue;
    Put(Out, Device(IndexName("C%03zX", Index++), Cat({Name("_HID", String("ACPI0007")), Name("_UID", Integer(P.ApicId))})));
  }
  const PciDeviceDesc *Isa = FindIsaBridge(B);
  uint32_t IsaSegment = Isa != nullptr ? Isa->Segment : 0;
  uint8_t IsaBus = Isa != nullptr ? Isa->Bus : 0;
  uint32_t IsaAddress = Isa != nullptr ? (uint32_t{Isa->Device} << 16 | Isa->Function) : 0x001F0000;
  Bytes Lpc = B.SuperIo.empty() ? Bytes{} : Device("LPC0", Cat({Name("_ADR", Integer(IsaAddress)), SuperIoDevices(B)}));
  bool LpcPlaced = Lpc.empty();
  for (size_t Index = 0; Index < B.RootBridges.size(); Index++) {
    const RootBridgeDesc &R = B.RootBridges[Index];
    bool Express = R.OscControl.has_value();
    Bytes Body = Name("_HID", EisaId(Express ? "PNP0A08" : "PNP0A03"));
    if (Express) Put(Body, Name("_CID", EisaId("PNP0A03")));
    Put(Body, Name("_UID", Integer(Index)));
    if (R.Segment != 0) Put(Body, Name("_SEG", Integer(R.Segment)));
    Put(Body, Name("_BBN", Integer(R.BusMin)));
    Put(Body, Name("_CRS", RootBridgeResources(R)));
    if (Express) Put(Body, OscMethod(*R.OscControl));
    if (!LpcPlaced && Decodes(R, IsaSegment, IsaBus)) {
      Put(Body, Lpc);
      LpcPlaced = true;
    }
    Put(Out, Device(IndexName("PC%02zX", Index), Body));
  }
  if (!LpcPlaced) Put(Out, Lpc);  // no root bridge decodes the ISA bridge's bus
  return Out;
}

}  // namespace

std::vector<uint8_t> GenerateDsdt(const Board &B) {
  Bytes Body;
  // The integers the ready-to-boot patching writes, each wide enough for what it receives.
  Put(Body, Name("TOPM", WideInteger(0x12345678, 4)));
  Put(Body, Name("IOST", WideInteger(0xFFFF, 2)));
  for (const char *Seg4 : {"SS1", "SS2", "SS3", "SS4"}) Put(Body, Name(Seg4, WideInteger(0xFF, 1)));
  const std::pair<const char *, unsigned> SleepStates[] = {{"_S0", 0}, {"_S1", 1}, {"_S3", 5}, {"_S4", 6}, {"_S5", 7}};
  for (auto [State, Type] : SleepStates) Put(Body, Name(State, Package({Integer(Type), Integer(0), Integer(0), Integer(0)})));
  Put(Body, Scope(Seg("_SB"), SystemBus(B)));  // at the root, _SB_ needs no root prefix

  Bytes Table(36, 0);
  std::memcpy(Table.data(), "DSDT", 4);
  Table[8] = 2;  // 64-bit integers: the windows above 4 GiB need them
  std::memcpy(Table.data() + 10, "QUOKKA", 6);
  std::memcpy(Table.data() + 16, "BOARDGEN", 8);
  Table[24] = 1;
  std::memcpy(Table.data() + 28, "QKKA", 4);
  Table[32] = 1;
  Put(Table, Body);
  uint32_t Length = static_cast<uint32_t>(Table.size());
  std::memcpy(Table.data() + 4, &Length, 4);
  uint8_t Sum = 0;
  for (uint8_t Byte : Table) Sum = static_cast<uint8_t>(Sum + Byte);
  Table[9] = static_cast<uint8_t>(-Sum);
  return Table;
}

}  // namespace host
