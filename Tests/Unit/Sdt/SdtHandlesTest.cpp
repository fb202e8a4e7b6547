// OpenSdt, GetChild and Close on tables installed in a booted machine.
#include <SdtFixture.h>

using amltest::Bytes;
using amltest::Cat;
using amltest::NameZero;
using amltest::Text;

namespace {

using Terms = std::vector<std::pair<long, uint64_t>>;
// Size of the ACPI description header. OffsetIn counts from the table's first byte, so the first
// term of a body is expected at 36.
constexpr long BODY = 36;

// The tests share one pattern: install a body, open its root, step through GetChild by passing the
// previous child in and taking the next one out, then close each handle. GetChild answers
// EFI_SUCCESS with a null child at the end of a list, and an error where the bytes cannot be
// parsed.
class SdtHandles : public SdtFixture {};

// A key is the address of the stored table, so Key + 1 points into a real table and must still be
// refused. The root handle covers the body without the header: NameOp, four name characters and
// ZeroOp make 6 bytes.
TEST_F(SdtHandles, OpenSdtFindsStoredTablesOnly) {
  UINTN Key = InstallBody(NameZero("AAAA"));
  EFI_ACPI_HANDLE Root = nullptr;
  EXPECT_EQ(Sdt->OpenSdt(Key + 1, &Root), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->OpenSdt(0, &Root), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->OpenSdt(Key, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Sdt->OpenSdt(Key, &Root), EFI_SUCCESS);
  EXPECT_EQ(As(Root)->Signature, SDT_ROOT_HANDLE_SIGNATURE);
  EXPECT_EQ(reinterpret_cast<UINTN>(As(Root)->Buffer), Key + BODY);
  EXPECT_EQ(As(Root)->Size, 6u);
  EXPECT_EQ(Sdt->Close(Root), EFI_SUCCESS);
  EXPECT_EQ(Sdt->Open(nullptr, &Root), EFI_UNSUPPORTED);
}

// With a body of zero bytes the first GetChild already reports the end, a success with a null
// child, so Children returns an empty list.
TEST_F(SdtHandles, HeaderOnlyTableHasNoChildren) {
  UINTN Key = InstallBody({});
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  EXPECT_EQ(Children(Key, Root), Terms{});
  Sdt->Close(Root);
}

TEST_F(SdtHandles, TableShorterThanItsHeaderIsRefused) {
  UINTN Key = InstallBody(NameZero("AAAA"));
  // The key doubles as a pointer, so this shortens the stored copy itself. 20 is less than the 36
  // bytes of the header, which would leave a negative body size.
  reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Key)->Length = 20;
  EFI_ACPI_HANDLE Root = nullptr;
  EXPECT_EQ(Sdt->OpenSdt(Key, &Root), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Root, nullptr);
}

// Names standing alone are stepped over, not returned: MTH2 takes bytes 36 to 39, so the next term
// is found at 40. Notify takes 5 bytes (opcode, '^', null name, and the two-byte constant 0x80),
// which puts the NoopOp behind it at 41.
TEST_F(SdtHandles, TopLevelWalk) {
  struct Case {
    const char *What;
    Bytes Body;
    Terms Expected;
  } Cases[] = {
      {"two names", Cat({NameZero("AAAA"), NameZero("BBBB")}), {{BODY, 6}, {BODY + 6, 6}}},
      {"a bare NameString first is skipped", Cat({Text("MTH2"), NameZero("AAAA")}), {{BODY + 4, 6}}},
      {"Notify of the parent scope", {0x86, 0x5E, 0x00, 0x0A, 0x80, 0xA3}, {{BODY, 5}, {BODY + 5, 1}}},
      {"a method invocation's argument is an object", Cat({Text("MTH2"), {0x0A, 0x05}}), {{BODY + 4, 2}}},
  };
  for (const Case &C : Cases) {
    UINTN Key = InstallBody(C.Body);
    EFI_ACPI_HANDLE Root = SdtOpen(Key);
    EXPECT_EQ(Children(Key, Root), C.Expected) << C.What;
    Sdt->Close(Root);
  }
}

// In each body the first Name is intact and only what follows is broken, so the error must come
// from the second GetChild. The lead byte 0x4F has 01 in its top two bits and so announces one
// more PkgLength byte, but the body ends there.
TEST_F(SdtHandles, WalkStopsAtBytesThatAreNoTerm) {
  const Bytes Cases[] = {
      Cat({NameZero("AAAA"), {0x5B, 0x00}}),
      Cat({NameZero("AAAA"), {0x10, 0x4F}}),           // PkgLength beyond the table
      Cat({NameZero("AAAA"), Text("AB")}),             // NameString beyond the table
  };
  for (const Bytes &Body : Cases) {
    UINTN Key = InstallBody(Body);
    EFI_ACPI_HANDLE Root = SdtOpen(Key), First = nullptr;
    ASSERT_EQ(Sdt->GetChild(Root, &First), EFI_SUCCESS);
    // GetChild reads and writes the same variable, so it works on a copy. First stays available
    // for the comparison and for the one Close that this handle needs.
    EFI_ACPI_HANDLE Next = First;
    EXPECT_EQ(Sdt->GetChild(Root, &Next), EFI_INVALID_PARAMETER) << testing::PrintToString(Body);
    EXPECT_EQ(Next, First);  // a failing call changes no handle
    Sdt->Close(First);
    Sdt->Close(Root);
  }
}

// A Name whose value is no term cannot be measured: opening it fails, while the scope around it
// is sized by its PkgLength, so the scope after it and that scope's body stay reachable.
TEST_F(SdtHandles, MalformedNameInAScopeLeavesTheNextScopeReachable) {
  // The byte 0x02 is no opcode. Both scopes are 12 bytes long (ScopeOp, one PkgLength byte, four
  // name characters, six bytes of content), so they are expected at 36 and 48.
  Bytes Bad = amltest::Scope(Text("SBAD"), Cat({{0x08}, Text("XVAL"), {0x02}}));
  Bytes Good = amltest::Scope(Text("SGOD"), NameZero("XVAL"));
  UINTN Key = InstallBody(Cat({Bad, Good}));
  EFI_ACPI_HANDLE Root = SdtOpen(Key);
  EXPECT_EQ(Children(Key, Root), (Terms{{BODY, Bad.size()}, {BODY + long(Bad.size()), Good.size()}}));
  EFI_ACPI_HANDLE Scope = nullptr, Name = nullptr;
  ASSERT_EQ(Sdt->GetChild(Root, &Scope), EFI_SUCCESS);
  EXPECT_EQ(Sdt->GetChild(Scope, &Name), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Name, nullptr);
  EFI_ACPI_HANDLE Found = nullptr;
  char Path[] = "\\SGOD.XVAL";
  ASSERT_EQ(Sdt->FindPath(Root, Path, &Found), EFI_SUCCESS);
  ASSERT_NE(Found, nullptr);
  // The inner Name starts 6 bytes into its scope, behind ScopeOp, PkgLength and SGOD: 48 + 6 = 54.
  // The XVAL in the broken scope would be at 42.
  EXPECT_EQ(OffsetIn(Key, Found), BODY + long(Bad.size()) + 6);
  Sdt->Close(Found);
  Sdt->Close(Scope);
  Sdt->Close(Root);
}

// Children are the operands and body terms that are objects themselves. Opcodes, PkgLength, flags
// and names are passed over. In the Method case the body starts at 7 (opcode, length, four name
// characters, flags), Store fills 7 to 9, the bare MTH2 fills 10 to 13, and its argument follows
// at 14.
TEST_F(SdtHandles, ChildrenOfTerms) {
  Bytes Store = {0x70, 0x01, 0x60};
  struct Case {
    const char *What;
    Bytes Term;
    Terms Expected;  // offsets within Term
  } Cases[] = {
      {"Name with a ZeroOp value", NameZero("AAAA"), {{5, 1}}},
      {"Name with a name reference", Cat({{0x08}, Text("AAAA"), Text("BBBB")}), {}},
      {"If: predicate then body", amltest::If({0x01}, Cat({{0xA3}, Store})), {{2, 1}, {3, 1}, {4, 3}}},
      {"Method: body, bare names skipped", amltest::Method(Text("MTH1"), Cat({Store, Text("MTH2"), {0x0A, 0x05}})),
       {{7, 3}, {14, 2}}},
      {"Method with Notify (^, 0x80) in its body",
       amltest::Method(Text("MTH1"), Cat({{0x86, 0x5E, 0x00, 0x0A, 0x80}, {0xA3}})), {{7, 5}, {12, 1}}},
      {"Notify: its value, not its name", {0x86, 0x5E, 0x00, 0x0A, 0x80}, {{3, 2}}},
      {"Package elements", {0x12, 0x05, 0x03, 0x00, 0x01, 0xFF}, {{3, 1}, {4, 1}, {5, 1}}},
      {"OpRegion offset and length", {0x5B, 0x80, 'R', 'E', 'G', '0', 0x01, 0x0B, 0x00, 0x10, 0x0A, 0x08},
       {{7, 3}, {10, 2}}},
  };
  for (const Case &C : Cases) {
    UINTN Key = InstallBody(C.Term);
    EFI_ACPI_HANDLE Root = SdtOpen(Key), Term = nullptr;
    ASSERT_EQ(Sdt->GetChild(Root, &Term), EFI_SUCCESS) << C.What;
    ASSERT_NE(Term, nullptr) << C.What;
    Terms Expected;
    // Moves the expected offsets from the term to the table, as Children reports them: the If
    // predicate at 2 becomes 38.
    for (auto [Offset, Size] : C.Expected) Expected.emplace_back(BODY + Offset, Size);
    EXPECT_EQ(Children(Key, Term), Expected) << C.What;
    Sdt->Close(Term);
    Sdt->Close(Root);
  }
}

TEST_F(SdtHandles, GetChildRefusesWhatIsNoChild) {
  UINTN Key = InstallBody(Cat({NameZero("AAAA"), NameZero("BBBB")}));
  // The second argument of GetChild is also its input, the child to continue from, so a wrong
  // handle can enter there as well as through the parent.
  EFI_ACPI_HANDLE Root = SdtOpen(Key), Previous = Root;
  EXPECT_EQ(Sdt->GetChild(Root, &Previous), EFI_INVALID_PARAMETER);  // a root handle is never a child
  EXPECT_EQ(Previous, Root);
  EFI_ACPI_HANDLE None = nullptr;
  EXPECT_EQ(Sdt->GetChild(nullptr, &None), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->GetChild(Root, nullptr), EFI_INVALID_PARAMETER);
  // A term handle that lies before this root's body cannot steer the walk outside it.
  SDT_HANDLE Foreign = Forge(SDT_TERM_HANDLE_SIGNATURE, As(Root)->Buffer - 64, 8);
  EFI_ACPI_HANDLE Stray = &Foreign;
  EXPECT_EQ(Sdt->GetChild(Root, &Stray), EFI_INVALID_PARAMETER);
  SDT_HANDLE Forged = Forge(0x12345678, As(Root)->Buffer, 6);
  EXPECT_EQ(Sdt->GetChild(&Forged, &None), EFI_INVALID_PARAMETER);
  // Closed keeps its pointer value after the Close below, so the last case of the table hands in a
  // handle that is no longer open.
  EFI_ACPI_HANDLE Closed = nullptr;
  ASSERT_EQ(Sdt->GetChild(Root, &Closed), EFI_SUCCESS);
  ASSERT_EQ(Sdt->Close(Closed), EFI_SUCCESS);
  const struct {
    const char *What;
    EFI_ACPI_HANDLE Handle;
  } Closes[] = {{"a forged signature", &Forged}, {"no handle", nullptr}, {"a term handle closed already", Closed}};
  for (const auto &C : Closes) EXPECT_EQ(Sdt->Close(C.Handle), EFI_INVALID_PARAMETER) << C.What;
  Sdt->Close(Root);
}

// A SetOption patch through one handle changes what the items of another open handle are: its
// next GetChild parses them as they are now.
TEST_F(SdtHandles, AnOpenHandleSeesAPatchOfItsItems) {
  Bytes Store = {0x70, 0x0A, 0x05, 0x60};  // Store (5, Local0)
  UINTN Key = InstallBody(amltest::Method(Text("MTH1"), Cat({Store, Store})));
  EFI_ACPI_HANDLE Root = SdtOpen(Key), Method = nullptr, First = nullptr, Value = nullptr;
  ASSERT_EQ(Sdt->GetChild(Root, &Method), EFI_SUCCESS);
  ASSERT_EQ(Sdt->GetChild(Method, &First), EFI_SUCCESS);
  ASSERT_EQ(Sdt->GetChild(First, &Value), EFI_SUCCESS);
  EXPECT_EQ(As(Value)->Size, 2u);
  const UINT8 One = 0x01;  // BytePrefix 5 becomes One followed by a byte that is no term
  // Option 0 is the opcode. The bytes of First turn from 70 0A 05 60 into 70 01 05 60, so the
  // value now ends one byte earlier and the walk meets 05 as the next item.
  ASSERT_EQ(Sdt->SetOption(Value, 0, &One, 1), EFI_SUCCESS);
  EFI_ACPI_HANDLE Next = Value;
  EXPECT_EQ(Sdt->GetChild(First, &Next), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Next, Value);
  // Back in the method's own list, the walk must step over First by the four bytes it had when
  // opened, from 43 to 47, although they no longer form a valid Store.
  Next = First;
  ASSERT_EQ(Sdt->GetChild(Method, &Next), EFI_SUCCESS);  // the next Store, where the list goes on
  EXPECT_EQ(OffsetIn(Key, Next), OffsetIn(Key, First) + 4);
  for (EFI_ACPI_HANDLE Open : {Next, Value, First, Method, Root}) Sdt->Close(Open);
}

TEST_F(SdtHandles, CloseSettlesTheChecksumOfModifiedHandlesOnly) {
  UINTN Key = InstallBody(NameZero("AAAA"));
  auto *Table = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(Key);
  EFI_ACPI_HANDLE Root = SdtOpen(Key), Term = nullptr;
  ASSERT_EQ(Sdt->GetChild(Root, &Term), EFI_SUCCESS);
  // The stored table summed to zero, so flipping these bits is certain to spoil it. Closing the
  // unmodified root must leave that as it is, since a recomputed checksum would hide the
  // difference.
  Table->Checksum ^= 0x55;  // a checksum nobody settles
  UINT8 Spoilt = Table->Checksum;
  EXPECT_EQ(Sdt->Close(Root), EFI_SUCCESS);
  EXPECT_EQ(Table->Checksum, Spoilt);
  const UINT8 Renamed[] = {'Z', 'Z', 'Z', 'Z'};
  // Term remains usable after its root was closed. The write marks this handle modified, and its
  // Close then brings the byte sum of the whole table back to zero.
  ASSERT_EQ(Sdt->SetOption(Term, 1, Renamed, 4), EFI_SUCCESS);
  EXPECT_EQ(Sdt->Close(Term), EFI_SUCCESS);
  EXPECT_EQ(testsupport::ByteSum(Table, Table->Length), 0);
}

TEST_F(SdtHandles, RunningOutOfPoolOpensNothing) {
  UINTN Key = InstallBody(NameZero("AAAA"));
  EFI_ACPI_HANDLE Root = nullptr;
  testsupport::SweepCallAllocations(P, [&] { return Sdt->OpenSdt(Key, &Root); });
  EFI_ACPI_HANDLE Term = nullptr;
  testsupport::SweepCallAllocations(P, [&] {
    EFI_STATUS Status = Sdt->GetChild(Root, &Term);
    // A failed call must leave Term null. Otherwise a repeated call would take the leftover value
    // for the previous child instead of starting at the first one.
    EXPECT_TRUE(Status == EFI_SUCCESS || Term == nullptr);
    return Status;
  });
  // Success alone would also fit the end of the list; a non-null Term shows that the child was
  // opened.
  EXPECT_NE(Term, nullptr);
  Sdt->Close(Term);
  Sdt->Close(Root);
}

}  // namespace
