#include <PlatformTestSupport.h>

#include <Host/Core/Crc32.h>

#include <cstring>

namespace host::test {
namespace {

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
  Bs->CopyMem(Text + 2, Text, 5);  // overlapping: as if through a temporary buffer
  EXPECT_STREQ(Text, "ababcdeh");
  Bs->SetMem(Text, 3, 'z');
  EXPECT_STREQ(Text, "zzzbcdeh");

  char Check[] = "123456789";
  UINT32 Crc = 0;
  ASSERT_EQ(Bs->CalculateCrc32(Check, 9, &Crc), EFI_SUCCESS);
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

TEST(PlatformServices, ServicesWithNoUseAnswerUnsupported) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_RUNTIME_SERVICES *Rt = P.RuntimeServices();
  EXPECT_EQ(Bs->GetMemoryMap(nullptr, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->SetTimer(nullptr, TimerCancel, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->WaitForEvent(0, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->LocateDevicePath(nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->LoadImage(FALSE, nullptr, nullptr, nullptr, 0, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->ExitBootServices(nullptr, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->ConnectController(nullptr, nullptr, nullptr, FALSE), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->OpenProtocolInformation(nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->GetTime(nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
  Rt->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  EXPECT_TRUE(AnyViolationContains(P, "ResetSystem"));
}

}  // namespace
}  // namespace host::test
