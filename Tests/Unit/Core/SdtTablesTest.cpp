/*
 * Checks the notification and enumeration side of the SDT protocol on a driver that has already
 * booted. Tests register callbacks, change the table store through AddSsdt, Install or
 * SetAcpiTable, and then read back which callbacks ran and in what order. The callbacks write to
 * lists that outlive a test, so SetUp empties them after the boot and before the test body.
 */
#include <CoreFixture.h>
#include <Notifications.h>

namespace core_test {
namespace {

std::vector<int> &CallOrder() {
  static std::vector<int> Order;
  return Order;
}
// Each N makes a separate function with its own address, so registrations can be told apart while
// all of them append to the one list.
template <int N>
EFI_STATUS EFIAPI Numbered(EFI_ACPI_SDT_HEADER *, EFI_ACPI_TABLE_VERSION, UINTN) {
  CallOrder().push_back(N);
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI Failing(EFI_ACPI_SDT_HEADER *, EFI_ACPI_TABLE_VERSION, UINTN) { return EFI_DEVICE_ERROR; }

class SdtTablesTest : public BootedMachine {
 protected:
  void SetUp() override {
    BootedMachine::SetUp();
    NotifiedTables().clear();
    CallOrder().clear();
  }
};

TEST_F(SdtTablesTest, RegisterNotifyRefusals) {
  EXPECT_EQ(Sdt()->RegisterNotify(TRUE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt()->RegisterNotify(FALSE, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Sdt()->RegisterNotify(FALSE, RecordNotification), EFI_INVALID_PARAMETER) << "never registered";
  // The function is valid here, so only the forced allocation failure can cause the refusal, and
  // Count must still be 0 afterwards.
  P.FailAllocation(1);
  EXPECT_EQ(Sdt()->RegisterNotify(TRUE, RecordNotification), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(DRIVER_SYMBOL(P, gSdtNotifyList)->Count, 0u);
}

TEST_F(SdtTablesTest, AFunctionRegisteredTwiceIsCalledTwiceUntilUnregistered) {
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Numbered<1>), EFI_SUCCESS);
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Numbered<2>), EFI_SUCCESS);
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Numbered<1>), EFI_SUCCESS);
  AddSsdt();
  EXPECT_EQ(CallOrder(), (std::vector<int>{1, 2, 1}));
  // The list 1, 2, 1 loses one entry: dropping the first leaves 2, 1, while dropping the last
  // would leave 1, 2.
  ASSERT_EQ(Sdt()->RegisterNotify(FALSE, Numbered<1>), EFI_SUCCESS);
  CallOrder().clear();
  AddSsdt();
  EXPECT_EQ(CallOrder(), (std::vector<int>{2, 1})) << "the first registration goes";
}

TEST_F(SdtTablesTest, TheEleventhRegistrationGrowsTheListAndKeepsTheOrder) {
  EFI_ACPI_NOTIFICATION_FN Fns[] = {Numbered<0>, Numbered<1>, Numbered<2>, Numbered<3>, Numbered<4>, Numbered<5>,
                                    Numbered<6>, Numbered<7>, Numbered<8>, Numbered<9>, Numbered<10>};
  for (auto Fn : Fns) ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Fn), EFI_SUCCESS);
  EXPECT_EQ(DRIVER_SYMBOL(P, gSdtNotifyList)->Capacity, 20u);
  AddSsdt();
  EXPECT_EQ(CallOrder(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(SdtTablesTest, AllFunctionsRunAndTheLastStatusCounts) {
  ACPI_TABLE_ITEM Item{reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER *>(KeyOf("APIC", 0x10)), 0x10, nullptr, nullptr, 0};
  auto Call = DRIVER_SYMBOL(P, CallSdtNotifications);
  EXPECT_EQ(Call(&Item), EFI_SUCCESS) << "empty list";
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Failing), EFI_SUCCESS);
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, RecordNotification), EFI_SUCCESS);
  // Failing runs first and RecordNotification last, so success comes back. Once Failing is
  // registered again it is also the last to run, and its EFI_DEVICE_ERROR is returned.
  EXPECT_EQ(Call(&Item), EFI_SUCCESS);
  EXPECT_EQ(NotifiedTables(), (std::vector<Notified>{{KeyOf("APIC", 0x10), 0x10, Sig("APIC")}}));
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Failing), EFI_SUCCESS);
  EXPECT_EQ(Call(&Item), EFI_DEVICE_ERROR);
}

// A notification function failing for a table kept with its remaining versions: the change is
// made in full, and the caller hears of the failure.
TEST_F(SdtTablesTest, AFailingNotificationOnASplitIsReported) {
  UINTN Key = AddSsdt(0x1E);
  // Registered after AddSsdt, so that the add itself meets no failure. Removing 0x02 from 0x1E
  // leaves 0x1C, and the EFI_DEVICE_ERROR of the callback reaches the caller as
  // EFI_OUT_OF_RESOURCES.
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, Failing), EFI_SUCCESS);
  UINTN Handle = Key;
  EXPECT_EQ(Support()->SetAcpiTable(Support(), nullptr, FALSE, 0x02, &Handle), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Handle, 0u);
  EXPECT_EQ(IndexOf("SSDT", 0x1C), int(Store().Tables.Count - 1));
  ExpectStoreConsistent("the split");
}

TEST_F(SdtTablesTest, EnumerationPassesOverInstalledTables) {
  UINTN First = Store().Tables.Count;
  UINTN A = AddSsdt(0x10);
  std::vector<uint8_t> T = MakeTable("SSDT", 48);
  UINTN Installed;
  ASSERT_EQ(Sdt()->RegisterNotify(TRUE, RecordNotification), EFI_SUCCESS);
  ASSERT_EQ(Install(T, &Installed), EFI_SUCCESS);
  EXPECT_EQ(NotifiedTables(), (std::vector<Notified>{{Installed, EFI_ACPI_TABLE_VERSION_INSTALLED, Sig("SSDT")}}));
  UINTN C = AddSsdt(0x10);
  struct Case {
    UINTN Index;
    EFI_STATUS Status;
    UINTN Key;
  };
  // From First on the store holds A, the installed table and C. Index First + 1 lands on the
  // installed one and moves on to C, which First + 2 names directly; First + 3 and the largest
  // UINTN find nothing.
  for (const Case &K : {Case{First, EFI_SUCCESS, A}, Case{First + 1, EFI_SUCCESS, C}, Case{First + 2, EFI_SUCCESS, C},
                        Case{First + 3, EFI_NOT_FOUND, 0}, Case{~UINTN(0), EFI_NOT_FOUND, 0}}) {
    EFI_ACPI_SDT_HEADER *Copy = nullptr;
    UINT32 Version = 0;
    UINTN Key = 0;
    EXPECT_EQ(Sdt()->GetAcpiTable(K.Index, &Copy, &Version, &Key), K.Status) << K.Index;
    EXPECT_EQ(Key, K.Key) << K.Index;
    if (Copy != nullptr) {
      EXPECT_EQ(Version, 0x10u);
      EXPECT_EQ(std::memcmp(Copy, reinterpret_cast<void *>(Key), Copy->Length), 0);
      P.BootServices()->FreePool(Copy);
    }
  }
}

}  // namespace
}  // namespace core_test
