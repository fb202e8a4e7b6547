// GetOption and SetOption on term handles.
#include <SdtFixture.h>

using amltest::Bytes;
using amltest::Cat;
using amltest::NameZero;
using amltest::Text;

namespace {

// OpenFirst keeps the key and the root handle in the fixture, where Body and TearDown find them,
// while the returned term belongs to the test, which closes it. A test that calls OpenFirst
// repeatedly must close Root and set it to null in each round, because the next call overwrites
// it.
class SdtOptions : public SdtFixture {
 protected:
  // Installs Body and opens its first top-level term.
  EFI_ACPI_HANDLE OpenFirst(const Bytes &Body) {
    Key = InstallBody(Body);
    Root = SdtOpen(Key);
    EFI_ACPI_HANDLE Term = nullptr;
    EXPECT_EQ(Sdt->GetChild(Root, &Term), EFI_SUCCESS);
    return Term;
  }
  // Runs even when an ASSERT has ended the test body early, so the root is still closed then. Null
  // means that the test closed it already.
  void TearDown() override {
    if (Root != nullptr) Sdt->Close(Root);
  }
  // Skips the 36-byte header. The term from OpenFirst begins at this address, so offsets in the
  // term can be added to it directly. Valid only after OpenFirst has set Key.
  UINT8 *Body() { return reinterpret_cast<UINT8 *>(Key) + 36; }

  UINTN Key = 0;
  EFI_ACPI_HANDLE Root = nullptr;
};

// 13 bytes: a two-byte opcode, one PkgLength byte, the name at offset 3 and a six-byte Name as its
// body.
const Bytes DEVICE = amltest::Device(Text("PCI0"), NameZero("_ADR"));
const Bytes REGION = {0x5B, 0x80, 'R', 'E', 'G', '0', 0x01, 0x0B, 0x00, 0x10, 0x0A, 0x08};
const Bytes METHOD = amltest::Method(Text("MTH1"), {0xA3});
// The value is a name and not an object, so option 2 is reported as a name string; STRING, with a
// real object in the same place, yields a child.
const Bytes NAME_REF = Cat({{0x08}, Text("AAAA"), Text("BBBB")});
const Bytes STRING = Cat({{0x08}, Text("STR0"), {0x0D, 'h', 'i', 0x00}});

// Option 0 is the opcode and the fixed arguments follow. PkgLength takes no index: the device name
// is option 1 although it starts at offset 3.
TEST_F(SdtOptions, SdtGetOption) {
  struct Case {
    const char *What;
    const Bytes *Term;
    UINTN Index;
    EFI_ACPI_DATA_TYPE Type;
    long Offset;  // in the term
    UINTN Size;
  } Cases[] = {
      {"Device opcode", &DEVICE, 0, EFI_ACPI_DATA_TYPE_OPCODE, 0, 2},
      {"Device name", &DEVICE, 1, EFI_ACPI_DATA_TYPE_NAME_STRING, 3, 4},
      {"OpRegion space", &REGION, 2, EFI_ACPI_DATA_TYPE_UINT, 6, 1},
      {"OpRegion offset", &REGION, 3, EFI_ACPI_DATA_TYPE_CHILD, 7, 3},
      {"OpRegion length", &REGION, 4, EFI_ACPI_DATA_TYPE_CHILD, 10, 2},
      {"Method flags", &METHOD, 2, EFI_ACPI_DATA_TYPE_UINT, 6, 1},
      {"Name with a reference", &NAME_REF, 2, EFI_ACPI_DATA_TYPE_NAME_STRING, 5, 4},
      {"Name with a string", &STRING, 2, EFI_ACPI_DATA_TYPE_CHILD, 5, 4},
  };
  for (const Case &C : Cases) {
    EFI_ACPI_HANDLE Term = OpenFirst(*C.Term);
    EFI_ACPI_DATA_TYPE Type = 0xFF;
    const VOID *Data = nullptr;
    UINTN Size = 0;
    ASSERT_EQ(Sdt->GetOption(Term, C.Index, &Type, &Data, &Size), EFI_SUCCESS) << C.What;
    EXPECT_EQ(Type, C.Type) << C.What;
    // Data must point into the stored table itself, not to a copy.
    EXPECT_EQ(static_cast<const UINT8 *>(Data), Body() + C.Offset) << C.What;
    EXPECT_EQ(Size, C.Size) << C.What;
    Sdt->Close(Term);
    Sdt->Close(Root);
    Root = nullptr;
  }
}

TEST_F(SdtOptions, GetOptionBeyondTheItemsAndOnWrongHandles) {
  EFI_ACPI_HANDLE Term = OpenFirst(DEVICE);
  EFI_ACPI_DATA_TYPE Type = 0xFF;
  const VOID *Data = reinterpret_cast<const VOID *>(1);
  UINTN Size = 77;
  // A Device has options 0 and 1 only; its body does not count. Reading past them succeeds with
  // type NONE, whereas SetOption refuses the same index.
  EXPECT_EQ(Sdt->GetOption(Term, 2, &Type, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(Type, EFI_ACPI_DATA_TYPE_NONE);
  EXPECT_EQ(Size, 77u);  // not written
  EXPECT_EQ(Sdt->GetOption(Term, 0xFFFFFFFF, &Type, &Data, &Size), EFI_SUCCESS);
  EXPECT_EQ(Type, EFI_ACPI_DATA_TYPE_NONE);
  EXPECT_EQ(Sdt->GetOption(Root, 0, &Type, &Data, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->GetOption(nullptr, 0, &Type, &Data, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->GetOption(Term, 0, nullptr, &Data, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->GetOption(Term, 0, &Type, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->GetOption(Term, 0, &Type, &Data, nullptr), EFI_INVALID_PARAMETER);
  Sdt->Close(Term);
}

TEST_F(SdtOptions, SdtSetOption) {
  // Four bytes for a whole name, and a fifth to exceed it. The first two equal those of PCI0, so
  // the two-byte write succeeds without changing the term.
  const UINT8 New[] = {'P', 'C', 'I', '9', 'X'};
  struct Case {
    const char *What;
    UINTN Index;
    const VOID *Data;
    UINTN Size;
    EFI_STATUS Status;
    Bytes After;  // the term's bytes afterwards
  } Cases[] = {
      {"rename in place", 1, New, 4, EFI_SUCCESS, amltest::Device(Text("PCI9"), NameZero("_ADR"))},
      {"first bytes only", 1, New, 2, EFI_SUCCESS, DEVICE},
      {"nothing", 1, New, 0, EFI_SUCCESS, DEVICE},
      {"more than the option", 1, New, 5, EFI_BAD_BUFFER_SIZE, DEVICE},
      {"beyond the items", 2, New, 1, EFI_INVALID_PARAMETER, DEVICE},
      {"no data", 1, nullptr, 4, EFI_INVALID_PARAMETER, DEVICE},
  };
  for (const Case &C : Cases) {
    EFI_ACPI_HANDLE Term = OpenFirst(DEVICE);
    EXPECT_EQ(Sdt->SetOption(Term, C.Index, C.Data, C.Size), C.Status) << C.What;
    EXPECT_EQ(Bytes(Body(), Body() + DEVICE.size()), C.After) << C.What;
    // Any accepted write marks the handle, even one of zero bytes; a refused one leaves both the
    // mark and the bytes alone.
    EXPECT_EQ(As(Term)->Modified, C.Status == EFI_SUCCESS ? 1 : 0) << C.What;
    Sdt->Close(Term);
    Sdt->Close(Root);
    Root = nullptr;
  }
}

TEST_F(SdtOptions, SetOptionOnWrongHandles) {
  EFI_ACPI_HANDLE Term = OpenFirst(DEVICE);
  const UINT8 Byte = 0;
  EXPECT_EQ(Sdt->SetOption(Root, 0, &Byte, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt->SetOption(nullptr, 0, &Byte, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(As(Root)->Modified, 0);
  Sdt->Close(Term);
}

TEST_F(SdtOptions, PatchedNameIsFoundUnderItsNewName) {
  EFI_ACPI_HANDLE Term = OpenFirst(DEVICE);
  // The size of 4 keeps the literal's terminating zero out of the table, where it would overwrite
  // the first body byte.
  ASSERT_EQ(Sdt->SetOption(Term, 1, "PCI9", 4), EFI_SUCCESS);
  Sdt->Close(Term);
  EFI_ACPI_HANDLE Found = nullptr;
  char Path[] = "\\PCI9";
  // Root was opened before the rename, so the search has to read names from the table as it is
  // now.
  ASSERT_EQ(Sdt->FindPath(Root, Path, &Found), EFI_SUCCESS);
  ASSERT_NE(Found, nullptr);
  EXPECT_EQ(As(Found)->Buffer, Body());
  Sdt->Close(Found);
}

}  // namespace
