/*
 * Exercises the host platform's variable store through the UEFI runtime services table, as
 * firmware would call it. Each test builds its own Platform, so no variable carries over from one
 * test to the next. The Platform helpers SetVariable and GetVariable seed and inspect the store
 * directly, while calls through Rt are the behaviour under test. Together the tests cover size
 * negotiation, attribute rules, deletion and appending, power cycles, injected errors, enumeration
 * and storage accounting.
 */
#include <PlatformTestSupport.h>

#include <Uefi/Guids.h>

#include <set>

namespace host::test {
namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 kBs = EFI_VARIABLE_BOOTSERVICE_ACCESS;

TEST(PlatformVariables, GetVariableReportsTheNeededSize) {
  Platform P;
  EFI_RUNTIME_SERVICES *Rt = P.RuntimeServices();
  P.SetVariable(u"Setup", gSetupVariableGuid, kNvBs, {1, 2, 3, 4, 5});
  CHAR16 Name[] = u"Setup";
  UINT32 Attributes = 0;
  // A zero size with a null buffer is the usual size probe: the call fails but writes back the 5
  // bytes needed.
  UINTN Size = 0;
  EXPECT_EQ(Rt->GetVariable(Name, &gSetupVariableGuid, &Attributes, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  uint8_t Data[8] = {};
  // Three bytes are too few for five. Data[0] must still be 0 rather than 1, which shows that
  // nothing is partly copied into a short buffer.
  Size = 3;
  EXPECT_EQ(Rt->GetVariable(Name, &gSetupVariableGuid, nullptr, &Size, Data), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Data[0], 0);
  Size = sizeof(Data);
  ASSERT_EQ(Rt->GetVariable(Name, &gSetupVariableGuid, &Attributes, &Size, Data), EFI_SUCCESS);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, kNvBs);
  EXPECT_EQ(Data[4], 5);

  // Name and GUID form the key together: a new name under a known GUID and a known name under
  // another GUID both miss.
  CHAR16 Missing[] = u"IntelSetup";
  EXPECT_EQ(Rt->GetVariable(Missing, &gSetupVariableGuid, nullptr, &Size, Data), EFI_NOT_FOUND);
  EXPECT_EQ(Rt->GetVariable(Name, &gIsaIrqMaskGuid, nullptr, &Size, Data), EFI_NOT_FOUND);
  EXPECT_EQ(Rt->GetVariable(nullptr, &gSetupVariableGuid, nullptr, &Size, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(Name, nullptr, nullptr, &Size, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(Name, &gSetupVariableGuid, nullptr, nullptr, Data), EFI_INVALID_PARAMETER);
  // A null buffer is accepted only while the size is too small. With 8 bytes offered for a 5-byte
  // value the data would have to be copied, so the null pointer is now an error.
  Size = sizeof(Data);
  EXPECT_EQ(Rt->GetVariable(Name, &gSetupVariableGuid, nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST(PlatformVariables, SetVariableKeepsAttributesDeletesAndAppends) {
  Platform P;
  EFI_RUNTIME_SERVICES *Rt = P.RuntimeServices();
  CHAR16 Name[] = u"FPDT_Volatile";
  uint8_t Data[4] = {9, 8, 7, 6};
  ASSERT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kBs, sizeof(Data), Data), EFI_SUCCESS);
  EXPECT_EQ(P.GetVariable(u"FPDT_Volatile", gFpdtVariableGuid)->Attributes, kBs);
  // An existing variable cannot change its attributes by being rewritten; it has to be deleted
  // first.
  EXPECT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kNvBs, sizeof(Data), Data), EFI_INVALID_PARAMETER);
  // The append flag is an instruction for this write and is not stored. Two bytes are added to the
  // four present, giving 9, 8, 7, 6, 9, 8.
  ASSERT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kBs | EFI_VARIABLE_APPEND_WRITE, 2, Data), EFI_SUCCESS);
  EXPECT_EQ(P.GetVariable(u"FPDT_Volatile", gFpdtVariableGuid)->Data, (std::vector<uint8_t>{9, 8, 7, 6, 9, 8}));
  // A size of zero deletes, and here it does so although the attributes differ from the stored
  // ones. Repeating the deletion then finds nothing.
  ASSERT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kNvBs, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(P.GetVariable(u"FPDT_Volatile", gFpdtVariableGuid).has_value());
  EXPECT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kBs, 0, nullptr), EFI_NOT_FOUND);

  CHAR16 Empty[] = u"";
  EXPECT_EQ(Rt->SetVariable(Empty, &gFpdtVariableGuid, kBs, 1, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kBs, 1, nullptr), EFI_INVALID_PARAMETER);
  // Runtime access without boot service access is refused, and so is the non-volatile bit with no
  // access bit at all.
  EXPECT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, EFI_VARIABLE_RUNTIME_ACCESS, 1, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, EFI_VARIABLE_NON_VOLATILE, 1, Data), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(Name, nullptr, kBs, 1, Data), EFI_INVALID_PARAMETER);
  // One mebibyte is more than the store accepts. The variable was deleted above, so its absence
  // afterwards shows that the failed write left no partial entry.
  std::vector<uint8_t> Huge(1 << 20);
  EXPECT_EQ(Rt->SetVariable(Name, &gFpdtVariableGuid, kBs, Huge.size(), Huge.data()), EFI_OUT_OF_RESOURCES);
  EXPECT_FALSE(P.GetVariable(u"FPDT_Volatile", gFpdtVariableGuid).has_value());
}

TEST(PlatformVariables, NonVolatileValuesSurvivePowerCycleVolatileOnesDoNot) {
  Platform P;
  CHAR16 Nv[] = u"FPDT_Variable_NV";
  CHAR16 Volatile[] = u"FPDT_Volatile";
  uint64_t Address = 0x12345678;
  ASSERT_EQ(P.RuntimeServices()->SetVariable(Nv, &gFpdtVariableGuid, kNvBs, sizeof(Address), &Address), EFI_SUCCESS);
  ASSERT_EQ(P.RuntimeServices()->SetVariable(Volatile, &gFpdtVariableGuid, kBs, sizeof(Address), &Address), EFI_SUCCESS);
  // Both variables hold the same bytes under the same GUID, so the non-volatile attribute is what
  // decides which one is kept.
  P.PowerCycle();
  ASSERT_TRUE(P.GetVariable(u"FPDT_Variable_NV", gFpdtVariableGuid).has_value());
  EXPECT_EQ(P.GetVariable(u"FPDT_Variable_NV", gFpdtVariableGuid)->Data.size(), sizeof(Address));
  EXPECT_FALSE(P.GetVariable(u"FPDT_Volatile", gFpdtVariableGuid).has_value());
}

TEST(PlatformVariables, InjectedFailuresAnswerBothGetAndSet) {
  Platform P;
  EFI_RUNTIME_SERVICES *Rt = P.RuntimeServices();
  P.SetVariable(u"SIO_DEV_STATUS_VAR", gSioDevStatusVarGuid, kBs, {0x0F, 0x4C});
  P.FailVariable(u"SIO_DEV_STATUS_VAR", EFI_DEVICE_ERROR);
  CHAR16 Name[] = u"SIO_DEV_STATUS_VAR";
  uint16_t Value = 0;
  UINTN Size = sizeof(Value);
  EXPECT_EQ(Rt->GetVariable(Name, &gSioDevStatusVarGuid, nullptr, &Size, &Value), EFI_DEVICE_ERROR);
  EXPECT_EQ(Rt->SetVariable(Name, &gSioDevStatusVarGuid, kBs, Size, &Value), EFI_DEVICE_ERROR);
  // The helper still reads the value while the failure is active. Had the failed write gone
  // through, the data would be the two zero bytes of Value.
  EXPECT_EQ(P.GetVariable(u"SIO_DEV_STATUS_VAR", gSioDevStatusVarGuid)->Data, (std::vector<uint8_t>{0x0F, 0x4C}));
  // Setting EFI_SUCCESS lifts the injected failure. The stored bytes 0x0F, 0x4C then read as
  // 0x4C0F on a little-endian host.
  P.FailVariable(u"SIO_DEV_STATUS_VAR", EFI_SUCCESS);
  EXPECT_EQ(Rt->GetVariable(Name, &gSioDevStatusVarGuid, nullptr, &Size, &Value), EFI_SUCCESS);
  EXPECT_EQ(Value, 0x4C0F);
}

TEST(PlatformVariables, NamesCanBeWalkedAndStorageQueried) {
  Platform P;
  EFI_RUNTIME_SERVICES *Rt = P.RuntimeServices();
  P.SetVariable(u"Setup", gSetupVariableGuid, kNvBs, std::vector<uint8_t>(100));
  P.SetVariable(u"IsaIrqMask", gIsaIrqMaskGuid, kBs, {0xFF, 0xFF});
  // An empty name asks for the first variable. After that, each call takes the name and GUID
  // returned by the previous one, so both must be passed back unchanged.
  CHAR16 Name[32] = {0};
  EFI_GUID Vendor{};
  std::set<std::u16string> Seen;
  // Sizes are in bytes, so 2 holds just the terminator. The test accepts any needed size from 12
  // bytes up because either variable may come first.
  UINTN Size = 2;
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Name, &Vendor), EFI_BUFFER_TOO_SMALL);
  EXPECT_GE(Size, sizeof(u"Setup"));
  for (;;) {
    // The call overwrites Size with the length of the name it returned, so the full capacity is
    // restored on each pass; otherwise a longer name could fail after a shorter one.
    Size = sizeof(Name);
    EFI_STATUS Status = Rt->GetNextVariableName(&Size, Name, &Vendor);
    if (Status == EFI_NOT_FOUND) break;
    ASSERT_EQ(Status, EFI_SUCCESS);
    Seen.insert(Name);
  }
  EXPECT_EQ(Seen, (std::set<std::u16string>{u"Setup", u"IsaIrqMask"}));
  // A walk can only continue from a variable that exists, so an unknown name is an invalid
  // argument and not the end of the list.
  CHAR16 Unknown[] = u"Nope";
  Size = sizeof(Unknown);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unknown, &Vendor), EFI_INVALID_PARAMETER);

  UINT64 Maximum = 0, Remaining = 0, Largest = 0;
  ASSERT_EQ(Rt->QueryVariableInfo(kNvBs, &Maximum, &Remaining, &Largest), EFI_SUCCESS);
  // Usage counts the name with its terminator plus the data: 12 + 100 = 112 bytes. The volatile
  // IsaIrqMask is not charged to non-volatile storage.
  EXPECT_EQ(Maximum - Remaining, sizeof(u"Setup") + 100);
  EXPECT_EQ(Rt->QueryVariableInfo(0, &Maximum, &Remaining, &Largest), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace host::test
