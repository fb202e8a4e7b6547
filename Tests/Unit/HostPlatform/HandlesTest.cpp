/*
 * Checks the handle database and the configuration table behind the boot services. Protocols are
 * installed on handles, found again through the lookup services, and removed, with care for what a
 * failed call leaves behind. A registered event reports later installs: the notification pulls
 * them out with LocateProtocol and its registration until none are left. The last test adds,
 * replaces and removes configuration tables and checks that the system table's checksum follows.
 */
#include <PlatformTestSupport.h>

#include <Host/Core/Crc32.h>
#include <Uefi/Guids.h>

#include <vector>

namespace host::test {
namespace {

EFI_GUID gAlpha = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
EFI_GUID gBeta = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
EFI_GUID gGamma = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
// Only the addresses are used, to tell one interface from another.
int gA, gB, gC;

TEST(PlatformHandles, InstallMultipleIsAllOrNothing) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_HANDLE Handle = nullptr;
  // The third pair repeats gAlpha on the same handle, so the call fails after two good pairs. Both
  // must be undone and Handle must stay null. The final nullptr ends the argument list.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gAlpha, &gA, &gBeta, &gB, &gAlpha, &gC, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Handle, nullptr);
  EXPECT_EQ(P.HandleCount(gAlpha), 0u);

  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gAlpha, &gA, &gBeta, &gB, nullptr), EFI_SUCCESS);
  ASSERT_NE(Handle, nullptr);
  // gGamma would be new to the handle but gBeta is already there, so the gGamma install has to be
  // taken back.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Handle, &gGamma, &gC, &gBeta, &gC, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P.HandleCount(gGamma), 0u);
  EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gAlpha, EFI_NATIVE_INTERFACE, &gC), EFI_INVALID_PARAMETER);
  // A non-null address that the platform never gave out as a handle.
  EFI_HANDLE Bogus = &gC;
  EXPECT_EQ(Bs->InstallProtocolInterface(&Bogus, &gGamma, EFI_NATIVE_INTERFACE, &gC), EFI_INVALID_PARAMETER);

  // The second pair names the wrong interface for gBeta, so gAlpha, which matched, must still be
  // installed afterwards.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gAlpha, &gA, &gBeta, &gC, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(P.FindProtocol(gAlpha), &gA);
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Handle, &gAlpha, &gA, &gBeta, &gB, nullptr), EFI_SUCCESS);
  EXPECT_EQ(P.HandleCount(gBeta), 0u);
  VOID *Interface = &gA;
  EXPECT_EQ(Bs->HandleProtocol(Handle, &gAlpha, &Interface), EFI_INVALID_PARAMETER);  // the handle went with its last protocol
}

TEST(PlatformHandles, LookupServicesFollowUefi) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_HANDLE First = P.InstallProtocol(gAlpha, &gA);
  EFI_HANDLE Second = P.InstallProtocol(gAlpha, &gB);
  P.InstallProtocol(gBeta, &gC, First);

  VOID *Interface = nullptr;
  // Without a registration the search returns the interface installed first.
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gA);
  EXPECT_EQ(Bs->LocateProtocol(&gGamma, nullptr, &Interface), EFI_NOT_FOUND);
  // A failed lookup must clear the output, which still held &gA from the call before.
  EXPECT_EQ(Interface, nullptr);
  EXPECT_EQ(Bs->HandleProtocol(Second, &gAlpha, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gB);
  // The handle is valid but lacks this protocol, a different answer from the EFI_INVALID_PARAMETER
  // given for a handle that no longer exists.
  EXPECT_EQ(Bs->HandleProtocol(Second, &gBeta, &Interface), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->OpenProtocol(First, &gBeta, &Interface, nullptr, nullptr, 0x2), EFI_SUCCESS);
  EXPECT_EQ(Interface, &gC);
  // With this attribute value a null interface pointer is accepted, because only the presence of
  // the protocol is asked for.
  EXPECT_EQ(Bs->OpenProtocol(First, &gBeta, nullptr, nullptr, nullptr, 0x4), EFI_SUCCESS);
  EXPECT_EQ(Bs->OpenProtocol(First, &gBeta, &Interface, nullptr, nullptr, 0x10), EFI_UNSUPPORTED);

  UINTN Size = 0;
  // The usual two steps: a call with size zero fails but reports the bytes needed, 16 for two
  // 8-byte handles, and the second call fills the array.
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EFI_HANDLE Found[2] = {};
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gAlpha, nullptr, &Size, Found), EFI_SUCCESS);
  EXPECT_EQ(Found[0], First);
  EXPECT_EQ(Found[1], Second);
  Size = sizeof(Found);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, &gGamma, nullptr, &Size, Found), EFI_NOT_FOUND);

  MemorySnapshot Mark = P.SnapshotMemory();
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  ASSERT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gAlpha, nullptr, &Count, &Buffer), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Buffer[0], First);
  EXPECT_EQ(Buffer[1], Second);
  auto Block = P.FindBlock(Buffer);
  ASSERT_TRUE(Block.has_value());
  EXPECT_EQ(Block->Owner, "LocateHandleBuffer");
  EXPECT_EQ(Block->Type, EfiBootServicesData);
  EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, &gGamma, nullptr, &Count, &Buffer), EFI_NOT_FOUND);
  // When nothing is found, both outputs are reset, so Buffer no longer points at the freed block.
  EXPECT_EQ(Count, 0u);
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_TRUE(P.LeaksSince(Mark).empty());

  EFI_GUID **Guids = nullptr;
  ASSERT_EQ(Bs->ProtocolsPerHandle(First, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  EXPECT_TRUE(CompareGuid(Guids[0], &gAlpha));
  EXPECT_TRUE(CompareGuid(Guids[1], &gBeta));
  // Only the array belongs to the caller; the GUIDs it points to are not freed.
  EXPECT_EQ(Bs->FreePool(Guids), EFI_SUCCESS);
}

// Context of the notification below: the registration to search with and the interfaces it has
// returned, in order.
struct NotifyLog {
  EFI_BOOT_SERVICES *Bs;
  VOID *Registration = nullptr;
  std::vector<VOID *> Seen;
};

// Drains the registration: each call returns the next install not yet reported and moves on. The
// loop is needed because a single notification can stand for several installs.
VOID EFIAPI CollectNew(EFI_EVENT, VOID *Context) {
  auto *Log = static_cast<NotifyLog *>(Context);
  VOID *Interface = nullptr;
  while (Log->Bs->LocateProtocol(&gAlpha, Log->Registration, &Interface) == EFI_SUCCESS) {
    Log->Seen.push_back(Interface);
  }
}

TEST(PlatformHandles, ProtocolNotifyHearsOfLaterInstallsOnly) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  P.InstallProtocol(gAlpha, &gA);
  NotifyLog Log{Bs, nullptr, {}};
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CollectNew, &Log, &Event), EFI_SUCCESS);
  // The registration is written straight into the log, where the notification function reads it;
  // the event already holds the log's address.
  ASSERT_EQ(Bs->RegisterProtocolNotify(&gAlpha, Event, &Log.Registration), EFI_SUCCESS);
  EXPECT_TRUE(Log.Seen.empty());

  EFI_HANDLE Later = P.InstallProtocol(gAlpha, &gB);
  // The level is TPL_APPLICATION here, so the notification has run by the time InstallProtocol
  // returns.
  ASSERT_EQ(Log.Seen, std::vector<VOID *>{&gB});
  P.InstallProtocol(gBeta, &gC);
  EXPECT_EQ(Log.Seen.size(), 1u);
  // Reinstalling counts as a new install, so the replacement interface is reported as well.
  ASSERT_EQ(Bs->ReinstallProtocolInterface(Later, &gAlpha, &gB, &gC), EFI_SUCCESS);
  EXPECT_EQ(Log.Seen, (std::vector<VOID *>{&gB, &gC}));
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, Log.Registration, &Interface), EFI_NOT_FOUND);

  ASSERT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
  P.InstallProtocol(gAlpha, &gA);
  EXPECT_EQ(Log.Seen.size(), 2u);
  // Closing the event ended the registration too: the gA installed since then is not kept for a
  // later search.
  EXPECT_EQ(Bs->LocateProtocol(&gAlpha, Log.Registration, &Interface), EFI_NOT_FOUND);
}

VOID EFIAPI CountCalls(EFI_EVENT, VOID *Context) { ++*static_cast<int *>(Context); }

TEST(PlatformConfigurationTable, AddReplaceAndRemoveKeepTheSystemTableConsistent) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_SYSTEM_TABLE *St = P.SystemTable();
  int GroupCalls = 0;
  EFI_EVENT Event = nullptr;
  // Installing a configuration table signals the event group that carries the table's GUID, so
  // this event counts changes to that one table.
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountCalls, &GroupCalls, &gEfiAcpi20TableGuid, &Event),
            EFI_SUCCESS);
  // The checksum is defined over the header structure with its own field zero, so it is recomputed
  // on a copy and the live table is not disturbed.
  auto CrcHolds = [St] {
    EFI_SYSTEM_TABLE Copy = *St;
    Copy.Hdr.CRC32 = 0;
    return Crc32(&Copy, sizeof(Copy)) == St->Hdr.CRC32;
  };

  EXPECT_EQ(Bs->InstallConfigurationTable(&gEfiAcpi20TableGuid, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->InstallConfigurationTable(nullptr, &gA), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpiTableGuid, &gA), EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpi20TableGuid, &gB), EFI_SUCCESS);
  // A second install under a known GUID replaces the pointer in place: there are still two
  // entries, and this one stays at index 1.
  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpi20TableGuid, &gC), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 2u);
  EXPECT_TRUE(CompareGuid(&St->ConfigurationTable[1].VendorGuid, &gEfiAcpi20TableGuid));
  EXPECT_EQ(St->ConfigurationTable[1].VendorTable, &gC);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), &gA);
  EXPECT_TRUE(CrcHolds());
  // Two successful installs under the watched GUID. The refused removal and the install under the
  // other GUID add nothing.
  EXPECT_EQ(GroupCalls, 2);

  ASSERT_EQ(Bs->InstallConfigurationTable(&gEfiAcpiTableGuid, nullptr), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 1u);
  EXPECT_EQ(P.FindConfigurationTable(gEfiAcpiTableGuid), nullptr);
  // Removing the first entry moves the remaining one down to index 0.
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &gC);
  EXPECT_TRUE(CrcHolds());

  P.PowerCycle();
  // The system table stays at its address across the cycle, so St can still be read; only its list
  // of tables is emptied.
  EXPECT_EQ(St->NumberOfTableEntries, 0u);
  EXPECT_EQ(St->ConfigurationTable, nullptr);
}

}  // namespace
}  // namespace host::test
