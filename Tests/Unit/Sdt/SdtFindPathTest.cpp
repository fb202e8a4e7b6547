// FindPath below root and term handles.
#include <Aml/AmlParse.h>

#include <SdtFixture.h>

using namespace amltest;

namespace {

// Checks FindPath by comparing where the returned term lies in the table with where the same bytes
// lie in a hand-built AML body. A test installs a body, opens a root handle by its key, may step
// down to term handles with GetChild, and closes the handles it obtained. Key is shared state:
// Find uses it to turn a handle into an offset, so it must name the table the handle came from.
// Later tests cover refused arguments, malformed AML and running out of pool.
constexpr long NONE = -1;

class SdtFindPath : public SdtFixture {
 protected:
  // The offset in the table of what FindPath returns below Handle, NONE for no handle.
  long Find(EFI_ACPI_HANDLE Handle, std::string Path) {
    // The value 1 marks an output that was never written. It and null both count as no handle, and
    // neither may reach OffsetIn or Close. Path is taken by value because FindPath wants a
    // writable string.
    EFI_ACPI_HANDLE Found = reinterpret_cast<EFI_ACPI_HANDLE>(1);
    EXPECT_EQ(Sdt->FindPath(Handle, Path.data(), &Found), EFI_SUCCESS) << Path;
    if (Found == nullptr || Found == reinterpret_cast<EFI_ACPI_HANDLE>(1)) return NONE;
    long Offset = OffsetIn(Key, Found);
    EXPECT_EQ(As(Found)->Table, As(Handle)->Table);
    Sdt->Close(Found);
    return Offset;
  }
  // For calls that must fail: besides returning the status, it checks that no handle was handed
  // out.
  EFI_STATUS Status(EFI_ACPI_HANDLE Handle, std::string Path) {
    EFI_ACPI_HANDLE Found = nullptr;
    EFI_STATUS Result = Sdt->FindPath(Handle, Path.data(), &Found);
    EXPECT_EQ(Found, nullptr) << Path;
    return Result;
  }
  // GetChild with a null term yields the first child; given a term, it yields the next sibling.
  // The caller closes the result.
  EFI_ACPI_HANDLE First(EFI_ACPI_HANDLE Parent) {
    EFI_ACPI_HANDLE Term = nullptr;
    EXPECT_EQ(Sdt->GetChild(Parent, &Term), EFI_SUCCESS);
    return Term;
  }

  UINTN Key = 0;
};

// 36 is the length of the ACPI table header in front of the body. The search takes the first
// match, so Term must occur in Body and its first occurrence must be the one meant.
long OffsetOf(const Bytes &Body, const Bytes &Term) {
  return 36 + (std::search(Body.begin(), Body.end(), Term.begin(), Term.end()) - Body.begin());
}

TEST_F(SdtFindPath, BelowTheRoot) {
  Bytes Adr = NameZero("_ADR"), Pci = Device(Text("PCI0"), Adr);
  // The two declarations differ only in their last byte, 0x00 against 0x01, so OffsetOf can tell
  // them apart.
  Bytes FirstX = NameZero("XXXX"), SecondX = {0x08, 'X', 'X', 'X', 'X', 0x01};
  Bytes Cpu = Device(Cat({{0x5C, 0x2E}, Text("_PR_CPU0")}), {});
  Bytes Body = Cat({Scope({0x5C, '_', 'S', 'B', '_'}, Pci), FirstX, SecondX, Cpu});
  Key = InstallBody(Body);
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  // Names match without regard to case, and a short segment such as _SB stands for _SB_. A Scope
  // is not a declaration, so \_SB alone finds nothing. CPU0 is declared by a two-segment name, so
  // \_PR.CPU0 is found although no term declares _PR.
  struct Case {
    const char *Path;
    long Offset;
  } Cases[] = {
      {"\\_SB.PCI0", OffsetOf(Body, Pci)},
      {"_SB.PCI0", OffsetOf(Body, Pci)},  // relative is the same search
      {"\\_sb.pci0._adr", OffsetOf(Body, Adr)},
      {"\\_SB", NONE},
      {"\\XXXX", OffsetOf(Body, FirstX)},  // the first top-level declaration wins
      {"\\_PR.CPU0", OffsetOf(Body, Cpu)},
      {"\\_PR", NONE},
      {"", NONE},
      {"\\NONE", NONE},
  };
  for (const Case &C : Cases) EXPECT_EQ(Find(Root, C.Path), C.Offset) << C.Path;
  Sdt->Close(Root);
}

TEST_F(SdtFindPath, BackslashAloneGivesAnotherRootHandle) {
  Key = InstallBody(NameZero("AAAA"));
  EFI_ACPI_HANDLE Root = SdtOpen(Key), Again = nullptr;
  char Path[] = "\\";
  ASSERT_EQ(Sdt->FindPath(Root, Path, &Again), EFI_SUCCESS);
  ASSERT_NE(Again, nullptr);
  // It is a handle of its own over the same buffer, size and table, so each of the two has to be
  // closed.
  EXPECT_NE(Again, Root);
  EXPECT_EQ(As(Again)->Signature, SDT_ROOT_HANDLE_SIGNATURE);
  EXPECT_EQ(As(Again)->Buffer, As(Root)->Buffer);
  EXPECT_EQ(As(Again)->Size, As(Root)->Size);
  EXPECT_EQ(As(Again)->Table, As(Root)->Table);
  EXPECT_EQ(Sdt->Close(Again), EFI_SUCCESS);
  EXPECT_EQ(Sdt->Close(Root), EFI_SUCCESS);
}

TEST_F(SdtFindPath, BelowATerm) {
  Bytes Adr = NameZero("_ADR"), Pci = Device(Text("PCI0"), Adr);
  Bytes Sb = Scope({0x5C, '_', 'S', 'B', '_'}, Pci);
  Bytes If = amltest::If({0x01}, NameZero("AAAA"));
  Bytes Body = Cat({Sb, If});
  Key = InstallBody(Body);
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  EFI_ACPI_HANDLE SbTerm = First(Root), PciTerm = First(SbTerm), IfTerm = SbTerm;
  // IfTerm starts as SbTerm, so this steps to the sibling after the Scope. SbTerm stays open and
  // is closed separately.
  ASSERT_EQ(Sdt->GetChild(Root, &IfTerm), EFI_SUCCESS);
  // A term handle makes its own term the root of the search. An empty path gives the Device
  // itself, but nothing for a Scope or an If, and the name declared inside the If is not found
  // from the If's handle.
  struct Case {
    EFI_ACPI_HANDLE Handle;
    const char *Path;
    long Offset;
  } Cases[] = {
      {PciTerm, "", OffsetOf(Body, Pci)},
      {PciTerm, "_ADR", OffsetOf(Body, Adr)},
      {PciTerm, "\\PCI0._ADR", OffsetOf(Body, Adr)},  // the view's root, not the table's
      {PciTerm, "\\_SB.PCI0", NONE},
      {PciTerm, "^PCI0", OffsetOf(Body, Pci)},
      {SbTerm, "", NONE},
      {SbTerm, "PCI0._ADR", OffsetOf(Body, Adr)},
      {IfTerm, "", NONE},
      {IfTerm, "AAAA", NONE},
  };
  for (const Case &C : Cases) EXPECT_EQ(Find(C.Handle, C.Path), C.Offset) << C.Path;
  for (EFI_ACPI_HANDLE Handle : {PciTerm, SbTerm, IfTerm, Root}) Sdt->Close(Handle);
}

TEST_F(SdtFindPath, RefusedArguments) {
  Key = InstallBody(Scope({0x5C, '_', 'S', 'B', '_'}, Device(Text("PCI0"), {})));
  EFI_ACPI_HANDLE Root = SdtOpen(Key), Found = nullptr;
  char Path[] = "\\_SB";
  // In turn: raw AML name prefixes instead of text, an empty segment, a segment of five
  // characters, and a parent step above the root.
  for (const char *Bad : {"\x2E_SB_PCI0", "\\\x2F\x02_SB_PCI0", "_SB..PCI0", "PCI00", "\\^PCI0"})
    EXPECT_EQ(Status(Root, Bad), EFI_INVALID_PARAMETER) << Bad;
  EXPECT_EQ(Sdt->FindPath(nullptr, Path, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->FindPath(Root, nullptr, &Found), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->FindPath(Root, Path, nullptr), EFI_INVALID_PARAMETER);
  // Buffer, size and table are genuine, so only the signature can be the reason for the refusal.
  SDT_HANDLE Forged = Forge(0x12345678, As(Root)->Buffer, As(Root)->Size, As(Root)->Table);
  EXPECT_EQ(Status(&Forged, "\\_SB"), EFI_INVALID_PARAMETER);
  Sdt->Close(Root);
}

TEST_F(SdtFindPath, MalformedOrTooDeepAmlIsInvalid) {
  Bytes Deep;
  // Each pass wraps the previous body in another device, which ends two levels beyond
  // AML_MAX_NESTING.
  for (int Level = 0; Level < AML_MAX_NESTING + 2; Level++) Deep = Device(Text("DEEP"), Deep);
  Key = InstallBody(Deep);
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  EXPECT_EQ(Status(Root, "\\NONE"), EFI_INVALID_PARAMETER);  // the search goes through the nesting
  EXPECT_EQ(Find(Root, "\\DEEP"), 36);                       // and stops before it at its answer
  Sdt->Close(Root);
  Key = InstallBody(Cat({NameZero("AAAA"), {0x15, 0x00}}));
  Root = SdtOpen(Key);
  EXPECT_EQ(Status(Root, "\\BBBB"), EFI_INVALID_PARAMETER);  // the walk reaches the ExternalOp
  EXPECT_EQ(Find(Root, "\\AAAA"), 36);
  Sdt->Close(Root);
}

TEST_F(SdtFindPath, RunningOutOfPoolIsReportedAndLeavesNothing) {
  Bytes Body = Cat({NameZero("AAAA"), Scope({0x5C, '_', 'S', 'B', '_'}, Device(Text("PCI0"), NameZero("_ADR")))});
  Key = InstallBody(Body);
  EFI_ACPI_HANDLE Root = SdtOpen(Key), Found = nullptr;
  char FromRoot[] = "\\_SB.PCI0._ADR", Backslash[] = "\\", Relative[] = "_ADR";
  // The three sweeps take different routes: a name from the root, the root itself, and a name
  // relative to a term. Each ends with a successful call, whose handle must be closed.
  testsupport::SweepCallAllocations(P, [&] { return Sdt->FindPath(Root, FromRoot, &Found); });
  ASSERT_NE(Found, nullptr);
  Sdt->Close(Found);
  testsupport::SweepCallAllocations(P, [&] { return Sdt->FindPath(Root, Backslash, &Found); });
  Sdt->Close(Found);
  EFI_ACPI_HANDLE Name = First(Root), Sb = Name;
  ASSERT_EQ(Sdt->GetChild(Root, &Sb), EFI_SUCCESS);
  Sdt->Close(Name);
  EFI_ACPI_HANDLE Pci = First(Sb);
  testsupport::SweepCallAllocations(P, [&] { return Sdt->FindPath(Pci, Relative, &Found); });
  Sdt->Close(Found);
  for (EFI_ACPI_HANDLE Handle : {Pci, Sb, Root}) Sdt->Close(Handle);
}

}  // namespace
