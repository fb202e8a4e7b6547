// Services that fail at their Nth call: each service's calls are counted apart, the armed call
// answers the error and changes nothing, and the calls around it behave as usual.
#include <PlatformTestSupport.h>

#include <Uefi/Guids.h>
#include <Uefi/Protocol/FirmwareVolume2.h>

#include <functional>

namespace host::test {
namespace {

// One GUID in several roles: event group, protocol, configuration table and firmware file name.
EFI_GUID kProbe = {0x1b7a3c2e, 0x55d1, 0x4f0a, {0x9e, 0x21, 0x7c, 0x3d, 0x44, 0x10, 0xaa, 0x01}};
int gProbeInterface;

// An event of type EVT_NOTIFY_SIGNAL cannot be created without a function, so this one does
// nothing.
VOID EFIAPI Ignore(EFI_EVENT, VOID *) {}

// Describes one service for the fault test: how to call it, the status of a failed call, and a
// number read from the platform that would move if a failed call had left something behind.
struct ServiceCase {
  const char *Name;
  Service Which;
  EFI_STATUS Failure;  // what the call answers when it fails
  // One call of the service on a platform that can serve it; returns its status.
  std::function<EFI_STATUS(Platform &)> Call;
  // What the platform shows afterwards, so a failed call is seen to have changed nothing.
  std::function<size_t(Platform &)> Effect;
};

// Builds the table afresh on each call. The platform is passed in and not captured, so the same
// rows work on a new Platform for each service. LocateProtocol changes nothing, so its Effect is a
// constant zero.
std::vector<ServiceCase> Cases() {
  return {
      {"CreateEvent", Service::CreateEvent, EFI_OUT_OF_RESOURCES,
       [](Platform &P) {
         EFI_EVENT E;
         return P.BootServices()->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ignore, nullptr, &kProbe, &E);
       },
       [](Platform &P) { return P.LiveEventCount(); }},
      {"InstallProtocol", Service::InstallProtocol, EFI_OUT_OF_RESOURCES,
       [](Platform &P) {
         // A null handle asks for a new one each time, so each successful call raises the handle
         // count by one.
         EFI_HANDLE H = nullptr;
         return P.BootServices()->InstallProtocolInterface(&H, &kProbe, EFI_NATIVE_INTERFACE, &gProbeInterface);
       },
       [](Platform &P) { return P.HandleCount(kProbe); }},
      {"LocateProtocol", Service::LocateProtocol, EFI_NOT_FOUND,
       [](Platform &P) {
         VOID *Found = nullptr;
         return P.BootServices()->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Found);
       },
       [](Platform &) { return size_t{0}; }},
      {"InstallConfigurationTable", Service::InstallConfigurationTable, EFI_OUT_OF_RESOURCES,
       [](Platform &P) { return P.BootServices()->InstallConfigurationTable(&kProbe, &gProbeInterface); },
       [](Platform &P) { return size_t{P.FindConfigurationTable(kProbe) != nullptr}; }},
      {"AllocatePages below 4 GiB", Service::AllocatePages, EFI_OUT_OF_RESOURCES,
       [](Platform &P) {
         // With AllocateMaxAddress the value passed in is the highest address allowed, here the
         // last byte below 4 GiB. The call overwrites it with the address it found, so it is set
         // again for each call.
         EFI_PHYSICAL_ADDRESS Limit = 0xFFFFFFFF;
         return P.BootServices()->AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 1, &Limit);
       },
       [](Platform &P) { return P.LiveBlocks().size(); }},
  };
}

TEST(PlatformFaults, TheNthCallOfEachServiceFailsAloneAndChangesNothing) {
  for (const ServiceCase &C : Cases()) {
    SCOPED_TRACE(C.Name);
    Platform P;
    // Calls made before the test's own are taken out by subtraction.
    size_t Before = P.ServiceCalls(C.Which);
    // Arms the second call from now: the first succeeds, the second fails, and the third succeeds
    // again.
    P.FailService(C.Which, 2);
    EXPECT_EQ(C.Call(P), EFI_SUCCESS);
    size_t AfterFirst = C.Effect(P);
    EXPECT_EQ(C.Call(P), C.Failure);
    EXPECT_EQ(C.Effect(P), AfterFirst) << "a failed call changed what the platform holds";
    EXPECT_EQ(C.Call(P), EFI_SUCCESS) << "a failure fires once";
    // The failed call is counted as well, so three calls give three.
    EXPECT_EQ(P.ServiceCalls(C.Which) - Before, 3u);
    // Walks the table again to check that nothing was counted for the other services, which also
    // shows that a service does not go through another counted one.
    for (const ServiceCase &Other : Cases()) {
      if (Other.Which != C.Which) {
        EXPECT_EQ(P.ServiceCalls(Other.Which), 0u) << Other.Name << " counted too";
      }
    }
  }
}

TEST(PlatformFaults, NotificationsSignalsAndVolumeReadsFailWithTheStatusAsked) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_EVENT E;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Ignore, nullptr, &E), EFI_SUCCESS);
  VOID *Registration = nullptr;
  // The third argument chooses the status. The later calls leave it out and get the service's
  // default: EFI_INVALID_PARAMETER for SignalEvent and EFI_OUT_OF_RESOURCES for ReadSection.
  P.FailService(Service::RegisterProtocolNotify, 1, EFI_DEVICE_ERROR);
  EXPECT_EQ(Bs->RegisterProtocolNotify(&kProbe, E, &Registration), EFI_DEVICE_ERROR);
  EXPECT_EQ(Bs->RegisterProtocolNotify(&kProbe, E, &Registration), EFI_SUCCESS);
  P.FailService(Service::SignalEvent, 1);
  EXPECT_EQ(Bs->SignalEvent(E), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->SignalEvent(E), EFI_SUCCESS);

  P.AddFirmwareFile(kProbe, {FirmwareSection{EFI_SECTION_RAW, {1, 2, 3}}});
  auto *Volume = static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL *>(P.FindProtocol(gEfiFirmwareVolume2ProtocolGuid));
  ASSERT_NE(Volume, nullptr);
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  // Taken before the failing read, so that a buffer allocated and then forgotten would show as one
  // block more.
  size_t Blocks = P.LiveBlocks().size();
  P.FailService(Service::ReadSection, 1);
  EXPECT_EQ(Volume->ReadSection(Volume, &kProbe, EFI_SECTION_RAW, 0, &Buffer, &Size, &Authentication),
            EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(P.LiveBlocks().size(), Blocks);
  // The same arguments work now, since the failure fired once; the null Buffer makes the service
  // allocate the copy that is freed below.
  ASSERT_EQ(Volume->ReadSection(Volume, &kProbe, EFI_SECTION_RAW, 0, &Buffer, &Size, &Authentication), EFI_SUCCESS);
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
}

TEST(PlatformFaults, AnArmedFailureOutlivesAPowerCycleAndZeroDisarms) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_EVENT E;
  P.FailService(Service::CreateEvent, 2);
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &E), EFI_SUCCESS);
  P.PowerCycle();
  EXPECT_EQ(P.ServiceCalls(Service::CreateEvent), 0u);
  // Two calls were asked for, one before the cycle and one after it. The cycle has reset the call
  // count to zero, so the armed failure keeps its own countdown.
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &E), EFI_OUT_OF_RESOURCES);
  P.FailService(Service::CreateEvent, 1);
  // Replaces the failure armed on the line above, so the next call goes through.
  P.FailService(Service::CreateEvent, 0);
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &E), EFI_SUCCESS);
}

}  // namespace
}  // namespace host::test
