// The boot-services table: EFIAPI entry points that find the live platform and forward.
#include <Host/Core/Crc32.h>
#include <Host/Core/State.h>

#include <cstring>

namespace host {
namespace {

// Looked up anew at each use: the entry points have no context argument, so they act on whichever
// platform is active at that moment.
Platform::State &P() { return Active(); }

// The highest TPL allowed to the services UEFI permits only below TPL_HIGH_LEVEL.
constexpr EFI_TPL kBelowHighLevel = TPL_HIGH_LEVEL - 1;

EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl) {
  // The return type has no room for an error status, so a refused raise hands back the requested
  // level and leaves the event code untouched.
  if (!P().OnBootProcessor("RaiseTPL")) return NewTpl;
  return P().Ev.Raise(NewTpl);
}

VOID EFIAPI RestoreTpl(EFI_TPL OldTpl) {
  if (P().OnBootProcessor("RestoreTPL")) P().Ev.Restore(OldTpl);
}

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  // The pattern for the services below: Callable gets the service name and the highest TPL
  // permitted, and a refused call ends here with EFI_UNSUPPORTED, before any injected fault is
  // consulted or an output written.
  if (!P().Callable("AllocatePages", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // A fault set up for this service replaces the real call, so nothing is allocated when it
  // strikes. A status that is not an error lets the call go on.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::AllocatePages); EFI_ERROR(Injected)) return Injected;
  return P().Mem.AllocatePages(Type, MemoryType, Pages, Memory);
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (!P().Callable("FreePages", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  return P().Mem.FreePages(Memory, Pages);
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN *, EFI_MEMORY_DESCRIPTOR *, UINTN *, UINTN *, UINT32 *) {
  // None of the outputs is written, so a caller that ignores the status goes on with its own old
  // values.
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  // Pool requests consult no injected fault here, unlike AllocatePages.
  if (!P().Callable("AllocatePool", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  return P().Mem.AllocatePool(PoolType, Size, Buffer, "AllocatePool");
}

EFI_STATUS EFIAPI FreePool(VOID *Buffer) {
  if (!P().Callable("FreePool", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  return P().Mem.FreePool(Buffer, "FreePool");
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                              EFI_EVENT *Event) {
  if (!P().Callable("CreateEvent", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  if (EFI_STATUS Injected = P().Injected.Hit(Service::CreateEvent); EFI_ERROR(Injected)) return Injected;
  // The nullptr is the event group: Create serves both this call and CreateEventEx, and only the
  // latter can name a group.
  return P().Ev.Create(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                CONST VOID *NotifyContext, CONST EFI_GUID *EventGroup, EFI_EVENT *Event) {
  if (!P().Callable("CreateEventEx", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // Uses the same injection point as CreateEvent, so a fault set for event creation covers both
  // calls.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::CreateEvent); EFI_ERROR(Injected)) return Injected;
  return P().Ev.Create(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, Event);
}

// Refused whatever the arguments, so even cancelling a timer reports an error.
EFI_STATUS EFIAPI SetTimer(EFI_EVENT, EFI_TIMER_DELAY, UINT64) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI WaitForEvent(UINTN, EFI_EVENT *, UINTN *) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  // TPL_HIGH_LEVEL is the top level, so the limit itself turns no valid TPL away; notification
  // code may signal at a raised TPL.
  if (!P().Callable("SignalEvent", TPL_HIGH_LEVEL)) return EFI_UNSUPPORTED;
  // Hit is given a status of this service's own here instead of being left to its default.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::SignalEvent, EFI_INVALID_PARAMETER); EFI_ERROR(Injected)) return Injected;
  return P().Ev.Signal(Event);
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  // TPL_HIGH_LEVEL is 31, so the limit is 30: closing is allowed at TPL_NOTIFY but not at the high
  // level.
  if (!P().Callable("CloseEvent", kBelowHighLevel)) return EFI_UNSUPPORTED;
  return P().Ev.Close(Event);
}

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  if (!P().Callable("CheckEvent", kBelowHighLevel)) return EFI_UNSUPPORTED;
  return P().Ev.Check(Event);
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol, EFI_INTERFACE_TYPE InterfaceType,
                                           VOID *Interface) {
  if (!P().Callable("InstallProtocolInterface", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // Install, reinstall and the multiple install share this injection point; the two uninstall
  // services consult none, so cleanup after an injected failure is not itself made to fail here.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::InstallProtocol); EFI_ERROR(Injected)) return Injected;
  return P().Handles.Install(Handle, Protocol, InterfaceType, Interface);
}

EFI_STATUS EFIAPI ReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *OldInterface,
                                             VOID *NewInterface) {
  if (!P().Callable("ReinstallProtocolInterface", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  if (EFI_STATUS Injected = P().Injected.Hit(Service::InstallProtocol); EFI_ERROR(Injected)) return Injected;
  return P().Handles.Reinstall(Handle, Protocol, OldInterface, NewInterface);
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Interface) {
  if (!P().Callable("UninstallProtocolInterface", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  return P().Handles.Uninstall(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  if (!P().Callable("HandleProtocol", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // The lookup services share the LocateProtocol injection point but pass different statuses. A
  // handle that lacks the protocol is EFI_UNSUPPORTED in UEFI, so this and OpenProtocol pass that,
  // while LocateHandle and LocateProtocol pass EFI_NOT_FOUND.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::LocateProtocol, EFI_UNSUPPORTED); EFI_ERROR(Injected)) return Injected;
  return P().Handles.HandleProtocol(Handle, Protocol, Interface);
}

EFI_STATUS EFIAPI RegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  if (!P().Callable("RegisterProtocolNotify", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  if (EFI_STATUS Injected = P().Injected.Hit(Service::RegisterProtocolNotify); EFI_ERROR(Injected)) return Injected;
  return P().Handles.RegisterNotify(Protocol, Event, Registration);
}

EFI_STATUS EFIAPI LocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                               UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (!P().Callable("LocateHandle", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  if (EFI_STATUS Injected = P().Injected.Hit(Service::LocateProtocol, EFI_NOT_FOUND); EFI_ERROR(Injected)) return Injected;
  return P().Handles.LocateHandle(SearchType, Protocol, SearchKey, BufferSize, Buffer);
}

EFI_STATUS EFIAPI LocateDevicePath(EFI_GUID *, EFI_DEVICE_PATH_PROTOCOL **, EFI_HANDLE *) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI InstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  if (!P().Callable("InstallConfigurationTable", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // Goes to the platform state itself rather than to Handles or Mem. A change to the list of
  // tables also alters the system table, whose CRC is then taken again.
  return P().InstallConfigurationTable(Guid, Table);
}

// Produces no image handle, so StartImage and UnloadImage have nothing from this table to work on
// and are refused as well.
EFI_STATUS EFIAPI LoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN, EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI StartImage(EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_UNSUPPORTED; }
// Control comes back to the caller, so a driver that calls Exit must cope with the statements
// after it being run.
EFI_STATUS EFIAPI Exit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE) { return EFI_UNSUPPORTED; }
// The platform keeps no memory map (GetMemoryMap is unsupported), so there is no map key to
// compare: any key is taken.
EFI_STATUS EFIAPI ExitBootServices(EFI_HANDLE, UINTN) {
  // TPL_APPLICATION is the lowest level, so a caller that still holds a raised TPL is refused and
  // boot services stay as they were.
  if (!P().Callable("ExitBootServices", TPL_APPLICATION)) return EFI_UNSUPPORTED;
  P().ExitBootServices();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count) {
  if (!P().Callable("GetNextMonotonicCount", TPL_HIGH_LEVEL)) return EFI_UNSUPPORTED;
  // Checked before the counter moves, so a call with a null pointer uses up no count.
  if (Count == nullptr) return EFI_INVALID_PARAMETER;
  Platform::State &S = P();
  // The low half is advanced before it is read, and its wrap to 0 carries into the high half. With
  // High at 2 and Low at 0xFFFFFFFF, the next count is 0x300000000.
  if (++S.MonotonicLow == 0) S.MonotonicHigh++;
  *Count = (uint64_t{S.MonotonicHigh} << 32) | S.MonotonicLow;
  return EFI_SUCCESS;
}

// Simulated time costs nothing: a stall returns at once.
EFI_STATUS EFIAPI Stall(UINTN) { return P().BootServicesPresent("Stall") ? EFI_SUCCESS : EFI_UNSUPPORTED; }

// A request to disable the watchdog is refused like one to arm it.
EFI_STATUS EFIAPI SetWatchdogTimer(UINTN, UINT64, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ConnectController(EFI_HANDLE, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI DisconnectController(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI OpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface, EFI_HANDLE, EFI_HANDLE,
                               UINT32 Attributes) {
  if (!P().Callable("OpenProtocol", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  if (EFI_STATUS Injected = P().Injected.Hit(Service::LocateProtocol, EFI_UNSUPPORTED); EFI_ERROR(Injected)) return Injected;
  // The agent and controller handles are dropped, so Handles learns how the protocol is opened but
  // not by whom.
  return P().Handles.OpenProtocol(Handle, Protocol, Interface, Attributes);
}

EFI_STATUS EFIAPI CloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE, EFI_HANDLE) {
  if (!P().Callable("CloseProtocol", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // As in OpenProtocol, the agent and controller are ignored: the close is known by handle and
  // protocol alone and cannot be tied to one opener.
  return P().Handles.CloseProtocol(Handle, Protocol);
}

EFI_STATUS EFIAPI OpenProtocolInformation(EFI_HANDLE, EFI_GUID *, EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **, UINTN *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer, UINTN *ProtocolBufferCount) {
  if (!P().Callable("ProtocolsPerHandle", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  return P().Handles.ProtocolsPerHandle(Handle, ProtocolBuffer, ProtocolBufferCount);
}

EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                                     UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (!P().Callable("LocateHandleBuffer", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // No status is passed to Hit, unlike in LocateHandle, so an injected failure here can differ
  // from the one that call reports.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::LocateProtocol); EFI_ERROR(Injected)) return Injected;
  return P().Handles.LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
}

EFI_STATUS EFIAPI LocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (!P().Callable("LocateProtocol", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  if (EFI_STATUS Injected = P().Injected.Hit(Service::LocateProtocol, EFI_NOT_FOUND); EFI_ERROR(Injected)) return Injected;
  return P().Handles.LocateProtocol(Protocol, Registration, Interface);
}

// The variadic services read their (GUID, interface) pairs up to the NULL GUID with the ms_abi
// builtins, inside the EFIAPI function itself.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (!P().Callable("InstallMultipleProtocolInterfaces", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  // Comes before the argument list is read, so an injected fault leaves nothing installed, not
  // even the first pair.
  if (EFI_STATUS Injected = P().Injected.Hit(Service::InstallProtocol); EFI_ERROR(Injected)) return Injected;
  // All pairs are gathered before anything is installed, so InstallMultiple gets the whole request
  // at once and in argument order.
  std::vector<ProtocolPair> Pairs;
  VA_LIST Args;
  VA_START(Args, Handle);
  // The GUID is read in the loop header and its interface in the body, one VA_ARG per expression,
  // which fixes their order. The arguments (G1, I1, G2, I2, NULL) give two pairs, and no interface
  // is read after the NULL. A list without the NULL would run past the arguments.
  for (EFI_GUID *Guid = VA_ARG(Args, EFI_GUID *); Guid != nullptr; Guid = VA_ARG(Args, EFI_GUID *)) {
    Pairs.emplace_back(Guid, VA_ARG(Args, VOID *));
  }
  VA_END(Args);
  return P().Handles.InstallMultiple(Handle, Pairs);
}

EFI_STATUS EFIAPI UninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  if (!P().Callable("UninstallMultipleProtocolInterfaces", TPL_NOTIFY)) return EFI_UNSUPPORTED;
  std::vector<ProtocolPair> Pairs;
  VA_LIST Args;
  VA_START(Args, Handle);
  // Must walk the list exactly as the install does, since callers pass the same pairs to both. A
  // list that starts with NULL gives an empty Pairs, which is still forwarded.
  for (EFI_GUID *Guid = VA_ARG(Args, EFI_GUID *); Guid != nullptr; Guid = VA_ARG(Args, EFI_GUID *)) {
    Pairs.emplace_back(Guid, VA_ARG(Args, VOID *));
  }
  VA_END(Args);
  return P().Handles.UninstallMultiple(Handle, Pairs);
}

EFI_STATUS EFIAPI CalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  // Only the presence of boot services is asked for, as in CopyMem and SetMem; no TPL limit is
  // given.
  if (!P().BootServicesPresent("CalculateCrc32")) return EFI_UNSUPPORTED;
  // An empty range is an error here, whereas CopyMem and SetMem take a zero length as nothing to
  // do. The CRC is complete before it is stored, so Crc32Out may point into Data, as it does when
  // a table header receives its own CRC.
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) return EFI_INVALID_PARAMETER;
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

// Overlapping ranges are copied as if through a temporary buffer, as UEFI requires.
VOID EFIAPI CopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  // The length test comes first, so a zero-length call neither consults the platform nor hands
  // possibly null pointers to memmove. With no status to return, a refused copy leaves Destination
  // unchanged.
  if (Length != 0 && P().BootServicesPresent("CopyMem")) std::memmove(Destination, Source, Length);
}

VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  // UEFI passes the size before the value and memset takes them the other way round, hence the
  // swap.
  if (Size != 0 && P().BootServicesPresent("SetMem")) std::memset(Buffer, Value, Size);
}

}  // namespace

void FillBootServices(EFI_BOOT_SERVICES &Bs) {
  // Clears the whole table first: members not assigned below stay null, and Hdr.CRC32 is zero when
  // the checksum is taken at the end.
  Bs = EFI_BOOT_SERVICES{};
  Bs.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Bs.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  // The same size is used for the CRC below; the two must agree, because a reader checks the CRC
  // over HeaderSize bytes.
  Bs.Hdr.HeaderSize = sizeof(EFI_BOOT_SERVICES);
  // The functions are assigned without casts, so one whose signature drifts from the UEFI type
  // fails to compile.
  Bs.RaiseTPL = RaiseTpl;
  Bs.RestoreTPL = RestoreTpl;
  Bs.AllocatePages = AllocatePages;
  Bs.FreePages = FreePages;
  // Unsupported services get a real function as well, so a driver that calls one receives a status
  // instead of jumping through a null pointer.
  Bs.GetMemoryMap = GetMemoryMap;
  Bs.AllocatePool = AllocatePool;
  Bs.FreePool = FreePool;
  Bs.CreateEvent = CreateEvent;
  Bs.SetTimer = SetTimer;
  Bs.WaitForEvent = WaitForEvent;
  Bs.SignalEvent = SignalEvent;
  Bs.CloseEvent = CloseEvent;
  Bs.CheckEvent = CheckEvent;
  Bs.InstallProtocolInterface = InstallProtocolInterface;
  Bs.ReinstallProtocolInterface = ReinstallProtocolInterface;
  Bs.UninstallProtocolInterface = UninstallProtocolInterface;
  Bs.HandleProtocol = HandleProtocol;
  Bs.RegisterProtocolNotify = RegisterProtocolNotify;
  Bs.LocateHandle = LocateHandle;
  Bs.LocateDevicePath = LocateDevicePath;
  Bs.InstallConfigurationTable = InstallConfigurationTable;
  Bs.LoadImage = LoadImage;
  Bs.StartImage = StartImage;
  Bs.Exit = Exit;
  Bs.UnloadImage = UnloadImage;
  Bs.ExitBootServices = ExitBootServices;
  Bs.GetNextMonotonicCount = GetNextMonotonicCount;
  Bs.Stall = Stall;
  Bs.SetWatchdogTimer = SetWatchdogTimer;
  Bs.ConnectController = ConnectController;
  Bs.DisconnectController = DisconnectController;
  Bs.OpenProtocol = OpenProtocol;
  Bs.CloseProtocol = CloseProtocol;
  Bs.OpenProtocolInformation = OpenProtocolInformation;
  Bs.ProtocolsPerHandle = ProtocolsPerHandle;
  Bs.LocateHandleBuffer = LocateHandleBuffer;
  Bs.LocateProtocol = LocateProtocol;
  Bs.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  Bs.UninstallMultipleProtocolInterfaces = UninstallMultipleProtocolInterfaces;
  Bs.CalculateCrc32 = CalculateCrc32;
  Bs.CopyMem = CopyMem;
  Bs.SetMem = SetMem;
  Bs.CreateEventEx = CreateEventEx;
  // Has to stay last: the CRC covers every pointer above, and a member set after it would make the
  // stored value stale.
  Bs.Hdr.CRC32 = Crc32(&Bs, sizeof(Bs));
}

}  // namespace host
