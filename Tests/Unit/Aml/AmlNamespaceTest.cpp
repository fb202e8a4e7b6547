// The namespace view of one term and path resolution in it.
#include <Aml/AmlNamespace.h>
#include <Aml/AmlParse.h>
#include <Aml/AmlPath.h>

#include <AllocationSweep.h>
#include <AmlFixture.h>
#include <AmlTestBytes.h>

#include <cstdio>
#include <vector>

using namespace amltest;

namespace {

constexpr long NONE = -1;

class AmlNamespace : public AmlFixture {
 protected:
  // Searches Path in the view of the term at the start of Term; Offset is where the declaring
  // term starts, NONE when nothing is found.
  EFI_STATUS Search(Bytes &Term, const std::string &Path, bool FromRoot, long *Offset) {
    AML_TERM Measured;
    EFI_STATUS Status = DRIVER(AmlMeasureTerm)(Term.data(), Term.size(), &Measured);
    EXPECT_EQ(Status, EFI_SUCCESS);
    if (EFI_ERROR(Status)) return Status;
    UINT8 *Name = nullptr;
    EXPECT_EQ(DRIVER(AmlAsciiPathToNameString)(Path.c_str(), &Name), EFI_SUCCESS) << Path;
    UINT8 *Object = nullptr;
    Status = DRIVER(AmlSearchPath)(&Measured, Name, &Object, FromRoot);
    *Offset = Object == nullptr ? NONE : Object - Term.data();
    DRIVER(FreePool)(Name);
    return Status;
  }

  long Find(Bytes &Term, const std::string &Path, bool FromRoot) {
    long Offset = NONE;
    EXPECT_EQ(Search(Term, Path, FromRoot, &Offset), EFI_SUCCESS) << Path;
    return Offset;
  }

  // Searches Name from the root of Term with each allocation failing in turn: a failed search is
  // EFI_OUT_OF_RESOURCES and every search leaves no block behind. Found sees what a successful
  // search found and whether one of its allocations failed, and says whether to go on. Returns
  // how many searches failed.
  template <typename FOUND>
  size_t SweepSearch(Bytes &Term, const UINT8 *Name, FOUND Found) {
    AML_TERM Measured;
    EXPECT_EQ(DRIVER(AmlMeasureTerm)(Term.data(), Term.size(), &Measured), EFI_SUCCESS);
    size_t Failures = 0;
    testsupport::SweepAllocations([&](testsupport::InjectedFault &Fault) {
      size_t Before = Platform.LiveBlocks().size();
      UINT8 *Object = nullptr;
      Fault.Arm(Platform);
      EFI_STATUS Status = DRIVER(AmlSearchPath)(&Measured, Name, &Object, TRUE);
      Fault.Disarm();
      EXPECT_EQ(Platform.LiveBlocks().size(), Before);
      if (Status == EFI_SUCCESS) return Found(Object - Term.data(), Fault.Reached());
      EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
      Failures++;
      return true;
    });
    return Failures;
  }
};

long OffsetOf(const Bytes &Haystack, const Bytes &Needle) {
  auto At = std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end());
  return At == Haystack.end() ? -2 : At - Haystack.begin();
}

const Bytes SB = {0x5C, '_', 'S', 'B', '_'};

TEST_F(AmlNamespace, ScopeDeviceAndName) {
  Bytes Adr = NameZero("_ADR");
  Bytes Pci = Device(Text("PCI0"), Adr);
  Bytes Sb = Scope(SB, Pci);
  long AdrAt = OffsetOf(Sb, Adr), PciAt = OffsetOf(Sb, Pci);
  struct Case {
    Bytes *Term;
    const char *Path;
    bool FromRoot;
    long Offset;
  } Cases[] = {
      {&Sb, "\\_SB.PCI0._ADR", true, AdrAt},
      {&Sb, "_SB.PCI0._ADR", true, AdrAt},  // relative from the root of the view
      {&Sb, "\\_SB.PCI0", true, PciAt},
      {&Sb, "\\_SB", true, NONE},          // a Scope declares nothing
      {&Sb, "", false, NONE},              // a Scope's own node
      {&Sb, "\\", true, NONE},             // the root of the view
      {&Sb, "\\_SB.PCI1", true, NONE},
      {&Pci, "\\PCI0._ADR", true, OffsetOf(Pci, Adr)},
      {&Pci, "_ADR", false, OffsetOf(Pci, Adr)},
      {&Pci, "", false, 0},                // the device itself
      {&Pci, "^^^^PCI0", false, 0},        // carets stop at the root
      {&Pci, "\\_SB.PCI0._ADR", true, NONE},  // the view knows nothing of enclosing scopes
  };
  for (const Case &C : Cases) EXPECT_EQ(Find(*C.Term, C.Path, C.FromRoot), C.Offset) << C.Path;
}

TEST_F(AmlNamespace, AbsoluteNameOfADeviceMakesPathNodes) {
  Bytes Adr = NameZero("_ADR");
  Bytes Pci = Device(Cat({{0x5C, 0x2E}, Text("_SB_PCI0")}), Adr);
  EXPECT_EQ(Find(Pci, "_ADR", false), OffsetOf(Pci, Adr));
  EXPECT_EQ(Find(Pci, "\\_SB.PCI0._ADR", true), OffsetOf(Pci, Adr));
  EXPECT_EQ(Find(Pci, "\\_SB", true), NONE);
  EXPECT_EQ(Find(Pci, "^_SB", false), NONE);  // the parent of PCI0 is the path node _SB_
  EXPECT_EQ(Find(Pci, "^PCI0", false), 0);
}

TEST_F(AmlNamespace, FirstDeclarationWins) {
  Bytes First = NameZero("ABCD");
  Bytes Second = {0x08, 'A', 'B', 'C', 'D', 0x01};
  Bytes Root = Scope({0x5C, 0x00}, Cat({First, Second}));
  EXPECT_EQ(Find(Root, "\\ABCD", true), OffsetOf(Root, First));
}

TEST_F(AmlNamespace, MethodBodiesEndAtABareNameOrHideInsideIf) {
  Bytes Before = NameZero("AAAA"), After = NameZero("BBBB"), InIf = NameZero("CCCC"), Later = NameZero("DDDD");
  Bytes Calls = amltest::Method(Text("MTH1"), Cat({Before, Text("MTH2"), After}));
  Bytes Ifs = amltest::Method(Text("MTH1"), Cat({amltest::If({0x01}, InIf), Later}));
  EXPECT_EQ(Find(Calls, "AAAA", false), OffsetOf(Calls, Before));
  EXPECT_EQ(Find(Calls, "BBBB", false), NONE);
  EXPECT_EQ(Find(Ifs, "CCCC", false), NONE);
  EXPECT_EQ(Find(Ifs, "DDDD", false), OffsetOf(Ifs, Later));
}

TEST_F(AmlNamespace, TermsThatDeclareNothing) {
  Bytes If = amltest::If({0x01}, NameZero("AAAA"));
  Bytes Store = {0x70, 0x0A, 0x01, 0x60};
  for (const char *Path : {"", "AAAA", "\\AAAA", "\\"}) {
    EXPECT_EQ(Find(If, Path, false), NONE) << Path;
    EXPECT_EQ(Find(Store, Path, false), NONE) << Path;
  }
}

// Devices D000, D001, ... each inside the one before; the path to the innermost.
Bytes NestedDevices(size_t Count, std::string *Path) {
  Bytes Term;
  for (size_t Level = Count; Level-- > 0;) {
    char Name[5];
    std::snprintf(Name, sizeof(Name), "D%03zu", Level % 1000);
    Term = Device(Text(Name), Term);
    *Path = (Level == 0 ? "\\" : ".") + std::string(Name) + *Path;
  }
  return Term;
}

// Nesting beyond the bound fails a search that has to go through it; a name declared before it
// is found, as a search stops at its answer.
TEST_F(AmlNamespace, NestingIsBoundedWhereTheSearchReachesIt) {
  std::string Path;
  Bytes Deepest = NestedDevices(AML_MAX_NESTING + 1, &Path);
  EXPECT_NE(Find(Deepest, Path, true), NONE);
  long Offset;
  Path.clear();
  Bytes TooDeep = NestedDevices(AML_MAX_NESTING + 2, &Path);
  EXPECT_EQ(Search(TooDeep, Path, true, &Offset), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Search(TooDeep, "\\NONE", true, &Offset), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Find(TooDeep, "\\D000", true), 0);
  Path.clear();
  Bytes FarTooDeep = NestedDevices(5000, &Path);
  EXPECT_EQ(Search(FarTooDeep, "\\NONE", true, &Offset), EFI_INVALID_PARAMETER);
}

// A name of Segments segments ("AAAA.AAAA...") as a MultiNamePrefix NameString.
Bytes LongName(size_t Segments) {
  Bytes Name = {0x2F, static_cast<uint8_t>(Segments)};
  for (size_t Seg = 0; Seg < Segments; Seg++) Name.insert(Name.end(), {'A', 'A', 'A', 'A'});
  return Name;
}

TEST_F(AmlNamespace, DeepViewsAreFreedWithoutRecursion) {
  Bytes Term = NameZero("LAST");
  for (int Level = 0; Level < 40; Level++) Term = Device(LongName(255), Term);
  std::string Path;
  for (int Seg = 0; Seg < 255; Seg++) Path += Seg == 0 ? "AAAA" : ".AAAA";
  EXPECT_EQ(Find(Term, Path, true), 0);
  EXPECT_EQ(Find(Term, "NONE", false), NONE);
}

// \_SB with Count devices D000, D001, ..., each holding a _ADR, then a second declaration of
// D000; wide enough that the scope's children are found through its index.
Bytes WideScope(size_t Count, std::vector<long> *DeviceAt) {
  std::vector<Bytes> Devices;
  for (size_t Index = 0; Index < Count; Index++) {
    char Name[5];
    std::snprintf(Name, sizeof(Name), "D%03zu", Index);
    Devices.push_back(Device(Text(Name), NameZero("_ADR")));
  }
  Bytes Body;
  for (const Bytes &D : Devices) {
    DeviceAt->push_back(static_cast<long>(Body.size()));
    Body = Cat({Body, D});
  }
  Body = Cat({Body, NameZero("D000")});
  Bytes Sb = Scope(SB, Body);
  long BodyAt = static_cast<long>(Sb.size() - Body.size());
  for (long &At : *DeviceAt) At += BodyAt;
  return Sb;
}

TEST_F(AmlNamespace, WideScopesFindEveryChildOnce) {
  std::vector<long> DeviceAt;
  Bytes Sb = WideScope(300, &DeviceAt);
  for (size_t Index : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 150u, 299u}) {
    char Path[32];
    std::snprintf(Path, sizeof(Path), "\\_SB.D%03zu", Index);
    EXPECT_EQ(Find(Sb, Path, true), DeviceAt[Index]) << Path;
    EXPECT_EQ(Find(Sb, std::string(Path) + "._ADR", true), DeviceAt[Index] + 7) << Path;
  }
  EXPECT_EQ(Find(Sb, "\\_SB.D300", true), NONE);
  EXPECT_EQ(Find(Sb, "\\_SB.E000", true), NONE);
}

// A search takes one pool block, for the name it looks for, and one more for each scope it has
// to settle by looking for the scope's own name; when one of them cannot be had the search says
// so and leaves nothing behind.
TEST_F(AmlNamespace, RunningOutOfPoolIsReportedAndLeavesNothing) {
  // D000 is declared twice; the second body has no scope, so its relative ^XXXX is left out and
  // only the later \XXXX counts. Finding XXXX settles the second D000 by a search of its own.
  Bytes Second = Device(Text("D000"), NameZero("^XXXX"));
  Bytes Later = NameZero("\\XXXX");
  Bytes Root = Scope({0x5C, 0x00}, Cat({Device(Text("D000"), {}), Second, Later}));
  const UINT8 Name[] = {0x5C, 'X', 'X', 'X', 'X', 0x00};
  size_t Failures = SweepSearch(Root, Name, [&](long Offset, bool) {
    EXPECT_EQ(Offset, OffsetOf(Root, Later));
    return false;
  });
  EXPECT_EQ(Failures, 2u);
}

}  // namespace
