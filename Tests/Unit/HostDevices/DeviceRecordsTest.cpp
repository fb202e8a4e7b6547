#include <Host/Devices/BoardData.h>
#include <Host/Devices/CpuArch.h>
#include <Host/Devices/SuperIo.h>
#include <Host/Machine.h>

#include <gtest/gtest.h>

#include <cstring>

namespace host {
namespace {

// The driver follows raw offsets: interface + 40 -> record, record + 136 -> description,
// description + 11 -> the NUL-terminated name.
std::string AslNameAsTheDriverReadsIt(const void *Interface) {
  // Both pointers are copied out of raw bytes, so the offsets are tested without relying on any
  // struct definition. The interface must have a record behind it: a bare 40-byte interface ends
  // exactly where the first read begins.
  const uint8_t *Record, *Description;
  std::memcpy(&Record, static_cast<const uint8_t *>(Interface) + 40, sizeof Record);
  std::memcpy(&Description, Record + 136, sizeof Description);
  return reinterpret_cast<const char *>(Description + 11);
}

TEST(SuperIoDevices, RecordsCarryTheAslNames) {
  SuperIoDevices Devices({{"UAR1", 0}, {"", std::nullopt}, {"LONGNAME", 4}});
  ASSERT_EQ(Devices.Count(), 3u);
  EXPECT_EQ(AslNameAsTheDriverReadsIt(Devices.Instance(0)), "UAR1");
  EXPECT_EQ(AslNameAsTheDriverReadsIt(Devices.Instance(1)), "");
  EXPECT_EQ(AslNameAsTheDriverReadsIt(Devices.Instance(2)), "LONGNAME");
  EFI_SIO_PROTOCOL *Sio = &Devices.Instance(0)->Sio;
  UINT8 Value = 0;
  EXPECT_EQ(Sio->RegisterAccess(Sio, FALSE, FALSE, 0x20, &Value), EFI_UNSUPPORTED);
}

// On a machine: the platform driver's instances carry its marker, naming the same interface;
// another driver's ("record": false) is a bare interface filling a pool block of exactly 40
// bytes, with no marker, and a new one at every power-on.
TEST(SuperIoDevices, AnotherDriversInstanceIsABareInterfaceInAPoolBlockOfItsSize) {
  Machine M(ParseBoard("{\n  \"processors\": { \"list\": [ { \"apicId\": 0, \"bsp\": true } ] },\n"
                       "  \"superIo\": [ { \"aslName\": \"UAR1\" }, { \"record\": false } ]\n}\n",
                       "test.json"));
  // Handles and interfaces are looked up afresh in each pass, since PowerCycle at the end of the
  // body replaces them. The second pass shows that reinstallation gives the same two instances.
  for (int Cycle = 0; Cycle < 2; Cycle++) {
    SCOPED_TRACE(Cycle);
    EFI_BOOT_SERVICES *Bs = M.platform().BootServices();
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gEfiSioProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
    ASSERT_EQ(Count, 2u);
    size_t Marked = 0;
    for (UINTN I = 0; I < Count; I++) {
      VOID *Sio = nullptr, *Marker = nullptr;
      ASSERT_EQ(Bs->HandleProtocol(Handles[I], &gEfiSioProtocolGuid, &Sio), EFI_SUCCESS);
      // The marker has to be tested before the name is read, because only a marked instance has a
      // record at offset 40. The unmarked one falls through to the pool block checks.
      if (Bs->HandleProtocol(Handles[I], &gPlatformSioInstanceProtocolGuid, &Marker) == EFI_SUCCESS) {
        EXPECT_EQ(Marker, Sio);
        EXPECT_EQ(AslNameAsTheDriverReadsIt(Sio), "UAR1");
        Marked++;
        continue;
      }
      std::optional<BlockInfo> Block = M.platform().FindBlock(Sio);
      ASSERT_TRUE(Block.has_value());
      EXPECT_EQ(Block->Address, reinterpret_cast<uintptr_t>(Sio));
      EXPECT_EQ(Block->Size, sizeof(EFI_SIO_PROTOCOL));
      EXPECT_EQ(Block->Type, EfiBootServicesData);
      auto *Bare = static_cast<EFI_SIO_PROTOCOL *>(Sio);
      EXPECT_EQ(Bare->GetResources(Bare, nullptr), EFI_UNSUPPORTED);
    }
    EXPECT_EQ(Marked, 1u);
    // The handle buffer was allocated by LocateHandleBuffer, so the caller returns it before the
    // power cycle. The check after the loop expects no violations from either pass.
    Bs->FreePool(Handles);
    M.PowerCycle();
  }
  EXPECT_TRUE(M.platform().Violations().empty());
}

TEST(BoardData, RoutingEntriesAreElevenBytesEach) {
  std::vector<uint8_t> Dsdt(40, 0);
  // The length is passed explicitly because the literal contains NUL bytes. After the signature
  // comes 0x28 in little-endian order, which is 40, the size of the vector.
  std::memcpy(Dsdt.data(), "DSDT\x28\0\0\0", 8);
  RoutingEntryDesc Lpc{0, 0x1F, {{16, 8}, {0, 0}, {18, 8}, {0, 0}}};
  RoutingEntryDesc Port{0x80, 2, {{0, 10}, {1, 10}, {2, 10}, {3, 10}}};
  BoardDataDevice Device(Dsdt, {Lpc, Port});
  const uint8_t *Interface = reinterpret_cast<const uint8_t *>(Device.Protocol());
  const uint8_t *Image, *Routing;
  UINT64 Size;
  std::memcpy(&Image, Interface + 40, 8);
  std::memcpy(&Routing, Interface + 96, 8);
  std::memcpy(&Size, Interface + 104, 8);
  EXPECT_EQ(std::memcmp(Image, Dsdt.data(), Dsdt.size()), 0);
  ASSERT_EQ(Size, 22u);
  // Each entry is two leading bytes, four pairs and a closing zero, so 2 + 8 + 1 = 11 bytes and
  // two entries give 22. Padding between fields or entries would shift everything after it.
  const uint8_t Expected[22] = {0x00, 0x1F, 16, 8, 0, 0, 18, 8, 0, 0, 0, 0x80, 2, 0, 10, 1, 10, 2, 10, 3, 10, 0};
  EXPECT_EQ(std::memcmp(Routing, Expected, sizeof Expected), 0);
}

TEST(CpuArch, TimerAnswersTheBoardsPeriod) {
  CpuArch Cpu(476190);
  EFI_CPU_ARCH_PROTOCOL *P = Cpu.Protocol();
  UINT64 First = 0, Second = 0, Period = 0;
  ASSERT_EQ(P->GetTimerValue(P, 0, &First, &Period), EFI_SUCCESS);
  EXPECT_EQ(Period, 476190u);
  // The period output is optional, unlike the value output. Two quick reads may return the same
  // count, so the second only has to be no smaller.
  ASSERT_EQ(P->GetTimerValue(P, 0, &Second, nullptr), EFI_SUCCESS);
  EXPECT_GE(Second, First);
  EXPECT_EQ(P->GetTimerValue(P, 1, &First, &Period), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->GetTimerValue(P, 0, nullptr, &Period), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P->EnableInterrupt(P), EFI_UNSUPPORTED);
  EXPECT_EQ(P->SetMemoryAttributes(P, 0, 0x1000, 0), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace host
