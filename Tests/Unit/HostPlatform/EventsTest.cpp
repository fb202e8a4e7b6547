/*
 * Checks how the platform's boot services create, signal, defer and close events, and which task
 * priority levels (TPLs) they accept. Most tests register Record as the notification function with
 * a Listener as its context; it appends the listener's name and the TPL it ran at to a shared
 * Journal, so order and level are compared as plain strings such as "a@8". A signal raised while
 * the TPL is too high stays pending until RestoreTPL lowers it. The last two tests walk tables of
 * cases: arguments that event creation must refuse, and the highest TPL at which each listed
 * service may be called.
 */
#include <PlatformTestSupport.h>

#include <Uefi/Guids.h>

#include <string>
#include <vector>

namespace host::test {
namespace {

// The log shared by the listeners of one test. It carries the boot services because a notification
// function receives nothing but its event and context.
struct Journal {
  EFI_BOOT_SERVICES *Bs = nullptr;
  std::vector<std::string> Calls;
};

// The context of one event. The event holds a bare pointer to it, so it has to outlive the last
// notification.
struct Listener {
  Journal *Log;
  std::string Name;
  bool CloseItself = false;
};

VOID EFIAPI Record(EFI_EVENT Event, VOID *Context) {
  auto *L = static_cast<Listener *>(Context);
  // UEFI has no call that reads the current TPL, but RaiseTPL returns the previous one. Raising to
  // the highest level is allowed from any level, and the restore on the next line puts things back
  // before anything is logged.
  EFI_TPL Tpl = L->Log->Bs->RaiseTPL(TPL_HIGH_LEVEL);
  L->Log->Bs->RestoreTPL(Tpl);
  L->Log->Calls.push_back(L->Name + "@" + std::to_string(Tpl));
  // Closes the event from inside its own notification, after the call is logged, so the platform
  // must cope with an event that vanishes while it is being dispatched.
  if (L->CloseItself) L->Log->Bs->CloseEvent(Event);
}

TEST(PlatformEvents, ReadyToBootRunsEveryMemberInTplOrderBeforeReturning) {
  Platform P;
  Journal Log{P.BootServices(), {}};
  Listener A{&Log, "a"}, B{&Log, "b"}, C{&Log, "c"}, Other{&Log, "other"};
  EFI_EVENT Events[4];
  // A second group whose member must stay silent: "other" appears in neither expected list below.
  EFI_GUID OtherGroup = {0x1234, 0, 0, {0}};
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &A, &gEfiEventReadyToBootGuid, &Events[0]), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, &B, &gEfiEventReadyToBootGuid, &Events[1]), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &C, &gEfiEventReadyToBootGuid, &Events[2]), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &Other, &OtherGroup, &Events[3]), EFI_SUCCESS);

  P.SignalReadyToBoot();
  // TPL_NOTIFY is 16 and TPL_CALLBACK is 8, so b runs first although it was created second; a and
  // c share a level and run in the order of creation.
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"b@16", "a@8", "c@8"}));
  EXPECT_EQ(P.CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));

  // The driver's own SignalEvent on one member signals the whole group again.
  Log.Calls.clear();
  ASSERT_EQ(Log.Bs->SignalEvent(Events[2]), EFI_SUCCESS);
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"b@16", "a@8", "c@8"}));
  // Signalling does not use events up: after two rounds all four still exist.
  EXPECT_EQ(P.LiveEventCount(), 4u);
}

// UEFI leaves the order of a group's members at one TPL open; the platform can run them the other
// way round, so a driver that relies on one order is caught.
TEST(PlatformEvents, GroupMembersAtOneTplCanRunInTheReverseOrder) {
  PlatformOptions Options;
  Options.ReverseGroupOrder = true;
  Platform P(Options);
  Journal Log{P.BootServices(), {}};
  Listener A{&Log, "a"}, B{&Log, "b"}, C{&Log, "c"};
  EFI_EVENT Events[3];
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &A, &gEfiEventReadyToBootGuid, &Events[0]), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, &B, &gEfiEventReadyToBootGuid, &Events[1]), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &C, &gEfiEventReadyToBootGuid, &Events[2]), EFI_SUCCESS);
  P.SignalReadyToBoot();
  // Only the members that share a level swap places, c now before a. The higher TPL still goes
  // first.
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"b@16", "c@8", "a@8"}));
}

TEST(PlatformEvents, RaisedTplDefersNotificationsAndClosedEventsNeverRun) {
  Platform P;
  Journal Log{P.BootServices(), {}};
  Listener Stays{&Log, "stays"}, Goes{&Log, "goes"}, Once{&Log, "once", true};
  EFI_EVENT Kept, Closed, SelfClosing;
  ASSERT_EQ(Log.Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &Stays, &Kept), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &Goes, &Closed), EFI_SUCCESS);
  ASSERT_EQ(Log.Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Record, &Once, &SelfClosing), EFI_SUCCESS);

  // A notification runs only while the current TPL is below its own. At TPL_CALLBACK the events of
  // that same level are therefore held back.
  EFI_TPL Old = Log.Bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Old, static_cast<EFI_TPL>(TPL_APPLICATION));
  Log.Bs->SignalEvent(Kept);
  Log.Bs->SignalEvent(Kept);  // one notification for a signal still pending
  Log.Bs->SignalEvent(Closed);
  Log.Bs->SignalEvent(SelfClosing);
  EXPECT_TRUE(Log.Calls.empty());
  // Closing an event that has a signal pending must also drop the pending notification.
  ASSERT_EQ(Log.Bs->CloseEvent(Closed), EFI_SUCCESS);
  // Lowering the level delivers what is pending before the call returns, so the log can be checked
  // straight away.
  Log.Bs->RestoreTPL(Old);
  // "stays" was signalled twice but shows up once, and "goes" is missing because it was closed in
  // time.
  EXPECT_EQ(Log.Calls, (std::vector<std::string>{"stays@8", "once@8"}));
  // Of three events one was closed by the test and one closed itself, which leaves Kept.
  EXPECT_EQ(P.LiveEventCount(), 1u);
  // The handle of a closed event is refused with a status only; the check on violations below
  // shows that it is not recorded as one.
  EXPECT_EQ(Log.Bs->SignalEvent(SelfClosing), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Log.Bs->CloseEvent(Closed), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(P.Violations().empty());

  P.PowerCycle();
  EXPECT_EQ(P.LiveEventCount(), 0u);
}

TEST(PlatformEvents, CreateRejectsWhatUefiRejects) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  Journal Log{Bs, {}};
  Listener L{&Log, "x"};
  // One row of arguments for CreateEventEx and the status it must give. An event with a
  // notification needs a function and a TPL that UEFI defines strictly between application and
  // high level, so 9 (TPL_CALLBACK + 1) and 17 (TPL_NOTIFY + 1) fail. Signal and wait cannot be
  // combined, and the exit-boot-services type cannot also name a group. The last row has type 0,
  // so its zero TPL and null function do not matter.
  struct Case {
    UINT32 Type;
    EFI_TPL Tpl;
    EFI_EVENT_NOTIFY Notify;
    const EFI_GUID *Group;
    EFI_STATUS Expected;
  } Cases[] = {
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Record, nullptr, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_HIGH_LEVEL, Record, nullptr, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_CALLBACK + 1, Record, nullptr, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_WAIT, TPL_NOTIFY + 1, Record, &gEfiEventReadyToBootGuid, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, Record, nullptr, EFI_INVALID_PARAMETER},
      {0x00000001, TPL_CALLBACK, Record, nullptr, EFI_INVALID_PARAMETER},
      {EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, Record, &gEfiEventReadyToBootGuid, EFI_INVALID_PARAMETER},
      {EVT_NOTIFY_SIGNAL, TPL_NOTIFY, Record, &gEfiEventReadyToBootGuid, EFI_SUCCESS},
      {0, 0, nullptr, nullptr, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEventEx(C.Type, C.Tpl, C.Notify, &L, C.Group, &Event), C.Expected) << std::hex << C.Type;
  }
  // Without a place to return the event the call must fail, even with arguments that passed in the
  // table.
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The two rows that expect success leave their events open, and a refused call must not leave
  // one behind.
  EXPECT_EQ(P.LiveEventCount(), 2u);
}

// Each service runs at the highest TPL UEFI allows it and is refused, with a violation, one level
// above; the TPL is restored between cases so the refusal is the only thing that differs.
TEST(PlatformEvents, ServicesAreRefusedAboveTheirTpl) {
  Platform P;
  EFI_BOOT_SERVICES *Bs = P.BootServices();
  EFI_EVENT Plain = nullptr;
  // An event without a notification, handed to each case so that CheckEvent and SignalEvent have
  // something to work on.
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Plain), EFI_SUCCESS);
  // Static, because the lambdas in the table become plain function pointers and so cannot capture
  // locals.
  static EFI_GUID Protocol = {0x5eed, 1, 2, {3}};
  static int Interface;
  // Highest is the top TPL at which the service must still work. Call makes one use of it and
  // undoes what it created, so it can be repeated, and it passes an error status through unchanged
  // for the loop to compare.
  struct Case {
    const char *Service;
    EFI_TPL Highest;
    EFI_STATUS (*Call)(EFI_SYSTEM_TABLE *, EFI_EVENT);
  } Cases[] = {
      {"AllocatePool", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         VOID *Buffer = nullptr;
         EFI_STATUS S = B->AllocatePool(EfiBootServicesData, 16, &Buffer);
         return EFI_ERROR(S) ? S : B->FreePool(Buffer);
       }},
      {"AllocatePages", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         EFI_PHYSICAL_ADDRESS Page = 0;
         EFI_STATUS S = B->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Page);
         return EFI_ERROR(S) ? S : B->FreePages(Page, 1);
       }},
      {"CreateEvent", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         EFI_EVENT Event = nullptr;
         EFI_STATUS S = B->CreateEvent(0, 0, nullptr, nullptr, &Event);
         return EFI_ERROR(S) ? S : B->CloseEvent(Event);
       }},
      {"CreateEventEx", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         EFI_EVENT Event = nullptr;
         EFI_STATUS S = B->CreateEventEx(0, 0, nullptr, nullptr, &Protocol, &Event);
         return EFI_ERROR(S) ? S : B->CloseEvent(Event);
       }},
      {"CheckEvent", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT E) { return St->BootServices->CheckEvent(E); }},
      {"SignalEvent", TPL_HIGH_LEVEL, [](EFI_SYSTEM_TABLE *St, EFI_EVENT E) { return St->BootServices->SignalEvent(E); }},
      {"InstallProtocolInterface", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         EFI_HANDLE Handle = nullptr;
         EFI_STATUS S = B->InstallProtocolInterface(&Handle, &Protocol, EFI_NATIVE_INTERFACE, &Interface);
         return EFI_ERROR(S) ? S : B->UninstallProtocolInterface(Handle, &Protocol, &Interface);
       }},
      {"LocateProtocol", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         VOID *Found = nullptr;
         return B->LocateProtocol(&Protocol, nullptr, &Found);
       }},
      {"InstallConfigurationTable", TPL_NOTIFY, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         // A null table asks for removal. None was installed under this GUID, so the call has
         // nothing to change whichever way it is answered.
         return B->InstallConfigurationTable(&Protocol, nullptr);
       }},
      {"GetVariable", TPL_CALLBACK, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         CHAR16 Name[] = u"NoSuchVariable";
         UINTN Size = 0;
         // The variable does not exist. An error about that is fine here, since it shows the call
         // got past the TPL check.
         return St->RuntimeServices->GetVariable(Name, &Protocol, nullptr, &Size, nullptr);
       }},
      {"QueryVariableInfo", TPL_CALLBACK, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         UINT64 Maximum = 0, Remaining = 0, Largest = 0;
         return St->RuntimeServices->QueryVariableInfo(EFI_VARIABLE_BOOTSERVICE_ACCESS, &Maximum, &Remaining, &Largest);
       }},
      {"GetNextMonotonicCount", TPL_HIGH_LEVEL, [](EFI_SYSTEM_TABLE *St, EFI_EVENT) {
         EFI_BOOT_SERVICES *B = St->BootServices;
         UINT64 Count = 0;
         return B->GetNextMonotonicCount(&Count);
       }},
  };
  for (const Case &C : Cases) {
    EFI_TPL Old = Bs->RaiseTPL(C.Highest);
    // Any status but EFI_UNSUPPORTED counts as accepted, because some calls are expected to fail
    // for reasons other than the TPL.
    EXPECT_NE(C.Call(P.SystemTable(), Plain), EFI_UNSUPPORTED) << C.Service;
    Bs->RestoreTPL(Old);
    EXPECT_TRUE(P.Violations().empty()) << C.Service;
    // No level lies above TPL_HIGH_LEVEL, so these services have no refusal to test.
    if (C.Highest == TPL_HIGH_LEVEL) continue;
    // The refusal is tried at TPL 31 whatever the row's limit is, which is why the message check
    // below can look for one fixed number.
    Old = Bs->RaiseTPL(TPL_HIGH_LEVEL);
    EXPECT_EQ(C.Call(P.SystemTable(), Plain), EFI_UNSUPPORTED) << C.Service;
    Bs->RestoreTPL(Old);
    ASSERT_EQ(P.Violations().size(), 1u) << C.Service;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the service name.
    EXPECT_EQ(P.Violations()[0].rfind(C.Service, 0), 0u) << P.Violations()[0];
    EXPECT_NE(P.Violations()[0].find("at TPL 31"), std::string::npos) << P.Violations()[0];
    // The next row again expects an empty list, then exactly one entry.
    P.ClearViolations();
  }
  // Only Plain is left, so neither the accepted nor the refused calls leaked an event.
  EXPECT_EQ(P.LiveEventCount(), 1u);
}

}  // namespace
}  // namespace host::test
