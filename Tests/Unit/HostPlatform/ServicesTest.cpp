/*
 * Checks the firmware tables and the services that are not about allocation: table headers, memory
 * helpers, counters, events and the end of boot services. The central test follows one boot
 * through ExitBootServices, from the notifications to the release of memory and the refusal of
 * later calls, and then through a power cycle that brings the services back. The table pointer
 * taken at the start stays callable throughout, which is how calls after the exit are tested.
 */
#include <PlatformTestSupport.h>

#include <Host/Core/Crc32.h>

#include <Uefi/Guids.h>

#include <cstring>

namespace host::test {
namespace {

// Checks a table header, including its CRC. The CRC covers the whole table with its own field as
// zero, so it is computed on a copy and the live table is not disturbed. The expected revision has
// major 2 in the high half and 70 in the low half, which is UEFI 2.7.
template <typename Table>
bool HeaderHolds(Table *T, UINT64 Signature) {
  Table Copy = *T;
  Copy.Hdr.CRC32 = 0;
  return T->Hdr.Signature == Signature && T->Hdr.Revision == ((2u << 16) | 70u) && T->Hdr.HeaderSize == sizeof(Table) &&
         T->Hdr.CRC32 == Crc32(&Copy, sizeof(Copy));
}

TEST(PlatformServices, TableHeadersCarrySignatureRevisionSizeAndCrc) {
  Platform P;
  EXPECT_TRUE(HeaderHolds(P.SystemTable(), EFI_SYSTEM_TABLE_SIGNATURE));
  EXPECT_TRUE(HeaderHolds(P.BootServices(), EFI_BOOT_SERVICES_SIGNATURE));
  EXPECT_TRUE(HeaderHolds(P.RuntimeServices(), EFI_RUNTIME_SERVICES_SIGNATURE));
  EXPECT_EQ(P.SystemTable()->BootServices, P.BootServices());
  EXPECT_EQ(P.SystemTable()->RuntimeServices, P.RuntimeServices());
}

TEST(PlatformServices, MemoryHelpersAndCountersBehaveAsUefiSays) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  char Text[] = "abcdefgh";
  // Copies "abcde" to offset 2 and gives "ababcdeh". A plain forward byte loop would read bytes it
  // had just written and give "abababah".
  Bs->CopyMem(Text + 2, Text, 5);  // overlapping: as if through a temporary buffer
  EXPECT_STREQ(Text, "ababcdeh");
  // UEFI's SetMem takes the size before the value, the reverse of memset.
  Bs->SetMem(Text, 3, 'z');
  EXPECT_STREQ(Text, "zzzbcdeh");

  char Check[] = "123456789";
  UINT32 Crc = 0;
  ASSERT_EQ(Bs->CalculateCrc32(Check, 9, &Crc), EFI_SUCCESS);
  // This is the well-known CRC-32 check value for the string "123456789".
  EXPECT_EQ(Crc, 0xCBF43926u);
  EXPECT_EQ(Bs->CalculateCrc32(Check, 0, &Crc), EFI_INVALID_PARAMETER);

  UINT64 First = 0, Second = 0;
  ASSERT_EQ(Bs->GetNextMonotonicCount(&First), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_GT(Second, First);
  P.PowerCycle();
  ASSERT_EQ(Bs->GetNextMonotonicCount(&First), EFI_SUCCESS);
  EXPECT_GT(First >> 32, Second >> 32);  // the high half moves on with every boot
  EXPECT_EQ(Bs->Stall(10), EFI_SUCCESS);
}

// Passed as the context of the events below, so the notify functions can record what they saw.
// Pool must be set before the exit, because CountTyped reads through it.
struct ExitNotices {
  int Typed = 0, Grouped = 0, ReadyToBoot = 0;
  bool PoolIntactWhenNotified = false;
  const uint8_t *Pool = nullptr;
};

void EFIAPI CountTyped(EFI_EVENT, VOID *Context) {
  auto *N = static_cast<ExitNotices *>(Context);
  N->Typed++;
  // Read during the notification itself, since after the exit the block's contents are gone. 0x11
  // is what the test filled it with.
  N->PoolIntactWhenNotified = N->Pool[0] == 0x11;
}
void EFIAPI CountGrouped(EFI_EVENT, VOID *Context) { static_cast<ExitNotices *>(Context)->Grouped++; }
void EFIAPI CountReadyToBoot(EFI_EVENT, VOID *Context) { static_cast<ExitNotices *>(Context)->ReadyToBoot++; }

// ExitBootServices notifies its group while boot services work, then releases boot-services
// memory (poisoned) and only that, takes the boot services away until the next power-on.
TEST(PlatformServices, ExitBootServicesNotifiesThenReleasesBootServicesMemory) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  ExitNotices Notices;
  VOID *Pool = nullptr, *Reclaim = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 40, &Pool), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiACPIReclaimMemory, 40, &Reclaim), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Code = 0, Runtime = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesCode, 2, &Code), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 1, &Runtime), EFI_SUCCESS);
  std::memset(Pool, 0x11, 40);
  std::memset(Reclaim, 0x22, 40);
  Notices.Pool = static_cast<const uint8_t *>(Pool);
  EFI_EVENT Typed, Grouped, Ready;
  // There are two ways to hear of the exit: the dedicated event type here, and a general signal
  // event in the exit group below. One exit has to reach both. The ready-to-boot event is there to
  // show that the exit does not signal that group.
  ASSERT_EQ(Bs->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, CountTyped, &Notices, &Typed), EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, CountGrouped, &Notices, &gEfiEventExitBootServicesGuid,
                              &Grouped),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountReadyToBoot, &Notices, &gEfiEventReadyToBootGuid,
                              &Ready),
            EFI_SUCCESS);

  ASSERT_EQ(P.ExitBootServices(), EFI_SUCCESS);
  EXPECT_EQ(Notices.Typed, 1);
  EXPECT_EQ(Notices.Grouped, 1);
  EXPECT_EQ(Notices.ReadyToBoot, 0);
  EXPECT_TRUE(Notices.PoolIntactWhenNotified);
  EXPECT_TRUE(P.BootServicesExited());
  // Clearing this pointer changes the system table's contents, so its header CRC has to be
  // computed again, which the next check confirms.
  EXPECT_EQ(P.SystemTable()->BootServices, nullptr);
  EXPECT_TRUE(HeaderHolds(P.SystemTable(), EFI_SYSTEM_TABLE_SIGNATURE)) << "the CRC follows the change";

  std::vector<BlockInfo> Released = P.ReleasedBlocks();
  // The pool block and the two code pages are released, each as one block. The ACPI reclaim and
  // runtime blocks stay live, which makes up the two live blocks expected further down.
  ASSERT_EQ(Released.size(), 2u);
  auto ReleasedPool = P.FindReleasedBlock(static_cast<uint8_t *>(Pool) + 39);
  ASSERT_TRUE(ReleasedPool.has_value());
  EXPECT_EQ(ReleasedPool->Type, EfiBootServicesData);
  EXPECT_TRUE(P.FindReleasedBlock(reinterpret_cast<void *>(Code + 2 * EFI_PAGE_SIZE - 1)).has_value());
  EXPECT_FALSE(P.FindBlock(Pool).has_value()) << "no longer the firmware's";
  EXPECT_FALSE(P.FindReleasedBlock(Reclaim).has_value());
  EXPECT_FALSE(P.FindReleasedBlock(reinterpret_cast<void *>(Runtime)).has_value());
  EXPECT_EQ(P.LiveBlocks().size(), 2u);
  EXPECT_EQ(static_cast<uint8_t *>(Reclaim)[39], 0x22);
#ifdef TEST_ASAN
  EXPECT_DEATH((void)*static_cast<volatile uint8_t *>(Pool), "use-after-poison");
#else
  if (!RUNNING_ON_VALGRIND) {
    // Released memory stays readable here but is filled with 0xEB, so stale use shows up as wrong
    // data. The first byte of the pool block and the last byte of the second page check that the
    // fill covers the ends.
    EXPECT_EQ(static_cast<uint8_t *>(Pool)[0], 0xEB);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(Code)[2 * EFI_PAGE_SIZE - 1], 0xEB);
  }
#endif
  EXPECT_TRUE(P.Violations().empty());

  VOID *After = nullptr;
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &After), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->SignalEvent(Typed), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->ExitBootServices(nullptr, 0), EFI_UNSUPPORTED);
  uint8_t Byte = 1;
  // SetMem returns no status, so the unchanged byte and the report are the signs that it was
  // refused.
  Bs->SetMem(&Byte, 1, 0);
  EXPECT_EQ(Byte, 1);
  for (const char *Service : {"AllocatePool", "SignalEvent", "ExitBootServices", "SetMem"})
    EXPECT_TRUE(AnyViolationContains(P, std::string(Service) + " called after ExitBootServices")) << Service;

  P.PowerCycle();
  // Clearing comes after the power cycle because the cycle can add reports of its own, and the
  // refused calls above have left theirs. The final check then covers just the new boot.
  P.ClearViolations();
  EXPECT_FALSE(P.BootServicesExited());
  EXPECT_EQ(P.SystemTable()->BootServices, Bs);
  EXPECT_TRUE(P.ReleasedBlocks().empty());
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, &After), EFI_SUCCESS);
  EXPECT_TRUE(P.Violations().empty());
}

TEST(PlatformServices, ServicesWithNoUseAnswerUnsupported) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_RUNTIME_SERVICES *Rt = P.RuntimeServices();
  // Null arguments are enough here, as the services answer unsupported before anything else.
  EXPECT_EQ(Bs->GetMemoryMap(nullptr, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->SetTimer(nullptr, TimerCancel, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->WaitForEvent(0, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->LocateDevicePath(nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->LoadImage(FALSE, nullptr, nullptr, nullptr, 0, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->ConnectController(nullptr, nullptr, nullptr, FALSE), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->OpenProtocolInformation(nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->GetTime(nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
  // ResetSystem has no return value, and here it comes back to the caller, so the report is what
  // shows the call was noticed.
  Rt->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  EXPECT_TRUE(AnyViolationContains(P, "ResetSystem"));
}

}  // namespace
}  // namespace host::test
