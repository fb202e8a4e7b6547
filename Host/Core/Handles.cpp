/*
 * Keeps the handles and the protocol interfaces installed on them, and answers the boot services
 * that install, look up and watch them. A handle is the address of an Entry in List, and it lives
 * as long as it carries a protocol. Installs and reinstalls go through Announce, which queues the
 * handle on each matching Registration and signals its event; the notified code later takes
 * handles off that queue through LocateHandle, LocateHandleBuffer or LocateProtocol. Serials tell
 * a queued handle from a later one at the same address. Both installs raise the TPL around
 * Announce, so notifications see the finished change.
 */
#include <Host/Core/Handles.h>

#include <algorithm>

#ifndef EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL
// The check on the first name decides for all three, so they must be defined together.
#define EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL 0x00000001
#define EFI_OPEN_PROTOCOL_GET_PROTOCOL 0x00000002
#define EFI_OPEN_PROTOCOL_TEST_PROTOCOL 0x00000004
#endif

namespace host {

// Compares addresses without dereferencing Handle, so a stale or foreign pointer simply yields
// null. The scan also makes creation order the search order everywhere.
HandleDatabase::Entry *HandleDatabase::Lookup(EFI_HANDLE Handle) const {
  for (const auto &E : List) {
    if (E.get() == Handle) return E.get();
  }
  return nullptr;
}

// E must not be null. A handle holds a GUID at most once, as InstallMultiple refuses duplicates,
// so the first match is the only one.
HandleDatabase::Installed *HandleDatabase::FindOn(const Entry *E, const EFI_GUID &Protocol) const {
  for (const auto &I : E->Protocols) {
    if (CompareGuid(&I->Guid, &Protocol)) return I.get();
  }
  return nullptr;
}

HandleDatabase::Entry *HandleDatabase::Create() {
  auto E = std::make_unique<Entry>();
  // Serials are not reused, not even after Clear, which lets NextFresh recognise an entry whose
  // address was recycled.
  E->Serial = ++NextSerial;
  List.push_back(std::move(E));
  return List.back().get();
}

// E must be in List, since erasing the end iterator is undefined. This destroys the entry, so
// pointers to it are dead afterwards.
void HandleDatabase::Remove(Entry *E) {
  List.erase(std::find_if(List.begin(), List.end(), [E](const auto &P) { return P.get() == E; }));
}

// Tells every registration for the protocol; their events run once the install is complete.
void HandleDatabase::Announce(Entry *E, const EFI_GUID &Protocol) {
  // Events are collected first because signalling can run notification code, which may add or drop
  // registrations while the loop is still walking them.
  std::vector<EFI_EVENT> ToSignal;
  for (const auto &R : Registrations) {
    if (CompareGuid(&R->Guid, &Protocol)) {
      // Queued even if the event is already signaled. Such an event gets no second notification,
      // so one notification may have several handles to fetch.
      R->Fresh.emplace_back(E, E->Serial);
      ToSignal.push_back(R->Event);
    }
  }
  for (EFI_EVENT Event : ToSignal) Ev.Signal(Event);
}

EFI_STATUS HandleDatabase::Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type,
                                   VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || Type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  // The single install is a list of one pair, so it shares the checks and the notification order.
  return InstallMultiple(Handle, {{Protocol, Interface}});
}

// Installs all pairs or none: everything is checked before the database changes. A null *Handle
// asks for a new handle, which is written back before notifications run.
EFI_STATUS HandleDatabase::InstallMultiple(EFI_HANDLE *Handle, const std::vector<ProtocolPair> &Pairs) {
  if (Handle == nullptr) return EFI_INVALID_PARAMETER;
  Entry *E = nullptr;
  // The lookup result is kept in E, which stays null only when a new handle was asked for.
  if (*Handle != nullptr && (E = Lookup(*Handle)) == nullptr) return EFI_INVALID_PARAMETER;
  for (size_t I = 0; I < Pairs.size(); I++) {
    if (Pairs[I].first == nullptr) return EFI_INVALID_PARAMETER;
    if (E != nullptr && FindOn(E, *Pairs[I].first) != nullptr) return EFI_INVALID_PARAMETER;
    // FindOn sees only what is already installed, so a GUID repeated within this call needs its
    // own check.
    for (size_t J = 0; J < I; J++) {
      if (CompareGuid(Pairs[J].first, Pairs[I].first)) return EFI_INVALID_PARAMETER;
    }
  }
  // Leaves before Create, so that no handle without protocols comes into being.
  if (Pairs.empty()) return EFI_SUCCESS;
  if (E == nullptr) E = Create();
  for (const auto &[Guid, Pointer] : Pairs) {
    E->Protocols.push_back(std::make_unique<Installed>(Installed{*Guid, Pointer}));
  }
  *Handle = E;
  // As in firmware, notifications wait until every interface of the call is in place.
  EFI_TPL Old = Ev.Raise(TPL_NOTIFY);
  // At TPL_NOTIFY the signalled events only queue; Restore runs them if the caller's TPL is low
  // enough. They may uninstall the handle, so E must not be used after Restore.
  for (const auto &Pair : Pairs) Announce(E, *Pair.first);
  Ev.Restore(Old);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  Entry *E = Lookup(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  auto It = std::find_if(E->Protocols.begin(), E->Protocols.end(), [&](const auto &I) {
    // The GUID and the interface pointer must both match, so a caller cannot remove an interface
    // it does not name.
    return CompareGuid(&I->Guid, Protocol) && I->Pointer == Interface;
  });
  if (It == E->Protocols.end()) return EFI_NOT_FOUND;
  E->Protocols.erase(It);
  // The handle disappears with its last protocol, and E is then gone.
  if (E->Protocols.empty()) Remove(E);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::UninstallMultiple(EFI_HANDLE Handle, const std::vector<ProtocolPair> &Pairs) {
  Entry *E = Lookup(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  // A first pass checks every pair, so a mismatch in the last one leaves the earlier interfaces
  // installed.
  for (const auto &[Guid, Pointer] : Pairs) {
    Installed *I = Guid == nullptr ? nullptr : FindOn(E, *Guid);
    if (I == nullptr || I->Pointer != Pointer) return EFI_INVALID_PARAMETER;
  }
  // Passes the handle rather than E, because removing the last protocol destroys the entry.
  for (const auto &[Guid, Pointer] : Pairs) Uninstall(Handle, Guid, Pointer);
  return EFI_SUCCESS;
}

// Swaps the pointer in place, so the handle survives even if this is its only protocol.
// Registrations are told as for a new install, and the handle is queued for them again.
EFI_STATUS HandleDatabase::Reinstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface,
                                     VOID *NewInterface) {
  if (Protocol == nullptr) return EFI_INVALID_PARAMETER;
  Entry *E = Lookup(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  Installed *I = FindOn(E, *Protocol);
  if (I == nullptr || I->Pointer != OldInterface) return EFI_NOT_FOUND;
  I->Pointer = NewInterface;
  EFI_TPL Old = Ev.Raise(TPL_NOTIFY);
  Announce(E, *Protocol);
  Ev.Restore(Old);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  return OpenProtocol(Handle, Protocol, Interface, EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

// Only the attributes that take no driver-model bookkeeping are served.
EFI_STATUS HandleDatabase::OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                                        UINT32 Attributes) {
  // A test only asks whether the protocol is present, so it alone may pass a null Interface.
  bool Test = Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (Protocol == nullptr || (Interface == nullptr && !Test)) return EFI_INVALID_PARAMETER;
  // Cleared before the remaining checks, so a failed open leaves null rather than an old pointer.
  if (Interface != nullptr) *Interface = nullptr;
  Entry *E = Lookup(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  if (!Test && Attributes != EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL && Attributes != EFI_OPEN_PROTOCOL_GET_PROTOCOL) {
    return EFI_UNSUPPORTED;
  }
  Installed *I = FindOn(E, *Protocol);
  if (I == nullptr) return EFI_UNSUPPORTED;
  if (!Test) *Interface = I->Pointer;
  return EFI_SUCCESS;
}

// Opens are not recorded, so closing changes nothing and only reports whether the protocol is on
// the handle.
EFI_STATUS HandleDatabase::CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
  Entry *E = Lookup(Handle);
  if (E == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  return FindOn(E, *Protocol) != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The address of the registration becomes the caller's key, so registrations are held by
// unique_ptr to keep it stable as the vector grows. Handles that already carry the protocol are
// not queued; only later installs are.
EFI_STATUS HandleDatabase::RegisterNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration) {
  if (Protocol == nullptr || Registration == nullptr || !Ev.Valid(Event)) return EFI_INVALID_PARAMETER;
  Registrations.push_back(std::make_unique<HandleDatabase::Registration>());
  Registrations.back()->Guid = *Protocol;
  Registrations.back()->Event = Event;
  *Registration = Registrations.back().get();
  return EFI_SUCCESS;
}

// Drops every registration on the event, along with its queued handles; their keys then match
// nothing.
void HandleDatabase::ForgetEvent(EFI_EVENT Event) {
  Registrations.erase(std::remove_if(Registrations.begin(), Registrations.end(),
                                     [Event](const auto &R) { return R->Event == Event; }),
                      Registrations.end());
}

// Like Lookup, compares the key by address only, so an outdated key gives null.
HandleDatabase::Registration *HandleDatabase::RegistrationOf(VOID *Key) const {
  for (const auto &R : Registrations) {
    if (R.get() == Key) return R.get();
  }
  return nullptr;
}

// The next handle that got the protocol since the registration and still carries it.
HandleDatabase::Entry *HandleDatabase::NextFresh(Registration &R) {
  while (!R.Fresh.empty()) {
    // Copied out, as the pop destroys the queue element.
    auto [E, Serial] = R.Fresh.front();
    R.Fresh.pop_front();
    Entry *Now = Lookup(E);
    // The serial rejects a new handle at a freed address, and FindOn rejects one that has since
    // lost the protocol.
    if (Now != nullptr && Now->Serial == Serial && FindOn(Now, R.Guid) != nullptr) return Now;
  }
  return nullptr;
}

// Callers check the arguments first: Protocol is dereferenced for ByProtocol and ignored for
// AllHandles. ByRegisterNotify returns at most one handle and removes it from the registration's
// queue, so repeating the call moves on to the next.
std::vector<EFI_HANDLE> HandleDatabase::Matching(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID *Protocol,
                                                 VOID *SearchKey) {
  std::vector<EFI_HANDLE> Found;
  if (Search == ByRegisterNotify) {
    Registration *R = RegistrationOf(SearchKey);
    Entry *E = R == nullptr ? nullptr : NextFresh(*R);
    if (E != nullptr) Found.push_back(E);
    return Found;
  }
  for (const auto &E : List) {
    if (Search == AllHandles || FindOn(E.get(), *Protocol) != nullptr) Found.push_back(E.get());
  }
  return Found;
}

// Fills a buffer the caller owns. A size of zero with a null Buffer is the usual way to ask for
// the size: three matches with 8-byte handles answer EFI_BUFFER_TOO_SMALL and set *BufferSize to
// 24.
EFI_STATUS HandleDatabase::LocateHandle(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID *Protocol, VOID *SearchKey,
                                        UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr || (*BufferSize > 0 && Buffer == nullptr)) return EFI_INVALID_PARAMETER;
  if (Search != AllHandles && Search != ByProtocol && Search != ByRegisterNotify) return EFI_INVALID_PARAMETER;
  if ((Search == ByProtocol && Protocol == nullptr) || (Search == ByRegisterNotify && SearchKey == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  // A notify search consumes what it returns, so the size is checked before it runs.
  if (Search == ByRegisterNotify && *BufferSize < sizeof(EFI_HANDLE)) {
    Registration *R = RegistrationOf(SearchKey);
    if (R == nullptr || R->Fresh.empty()) return EFI_NOT_FOUND;
    *BufferSize = sizeof(EFI_HANDLE);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::vector<EFI_HANDLE> Found = Matching(Search, Protocol, SearchKey);
  if (Found.empty()) {
    *BufferSize = 0;
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(Found.begin(), Found.end(), Buffer);
  *BufferSize = Needed;
  return EFI_SUCCESS;
}

// Does the search and the allocation in one call; the array comes from pool and is the caller's to
// free. Both outputs are cleared early, so later failures leave a zero count and a null buffer.
EFI_STATUS HandleDatabase::LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID *Protocol,
                                              VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr) return EFI_INVALID_PARAMETER;
  *NoHandles = 0;
  *Buffer = nullptr;
  if (Search != AllHandles && Search != ByProtocol && Search != ByRegisterNotify) return EFI_INVALID_PARAMETER;
  if ((Search == ByProtocol && Protocol == nullptr) || (Search == ByRegisterNotify && SearchKey == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HANDLE> Found = Matching(Search, Protocol, SearchKey);
  if (Found.empty()) return EFI_NOT_FOUND;
  VOID *Pool = nullptr;
  EFI_STATUS Status = Mem.AllocatePool(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Pool,
                                       "LocateHandleBuffer");
  if (EFI_ERROR(Status)) return Status;
  std::copy(Found.begin(), Found.end(), static_cast<EFI_HANDLE *>(Pool));
  *Buffer = static_cast<EFI_HANDLE *>(Pool);
  *NoHandles = Found.size();
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Interface == nullptr || Protocol == nullptr) return EFI_INVALID_PARAMETER;
  *Interface = nullptr;
  if (Registration != nullptr) {
    // The parameter hides the type of the same name, hence the qualified name.
    HandleDatabase::Registration *R = RegistrationOf(Registration);
    // With a key, the registration's own GUID decides and Protocol is only checked for null. Each
    // success uses up one queued handle, and NextFresh guarantees that the FindOn below succeeds.
    Entry *E = R == nullptr ? nullptr : NextFresh(*R);
    if (E == nullptr) return EFI_NOT_FOUND;
    *Interface = FindOn(E, R->Guid)->Pointer;
    return EFI_SUCCESS;
  }
  // Without a key, the oldest handle carrying the protocol wins, and repeated calls give the same
  // answer while nothing changes.
  for (const auto &E : List) {
    if (Installed *I = FindOn(E.get(), *Protocol)) {
      *Interface = I->Pointer;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS HandleDatabase::ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count) {
  if (Buffer == nullptr || Count == nullptr) return EFI_INVALID_PARAMETER;
  Entry *E = Lookup(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  VOID *Pool = nullptr;
  EFI_STATUS Status = Mem.AllocatePool(EfiBootServicesData, E->Protocols.size() * sizeof(EFI_GUID *), &Pool,
                                       "ProtocolsPerHandle");
  if (EFI_ERROR(Status)) return Status;
  auto **Guids = static_cast<EFI_GUID **>(Pool);
  // Only the array is allocated. Its entries point at the GUIDs inside the installed records, so
  // each is valid only until that protocol is uninstalled.
  for (size_t I = 0; I < E->Protocols.size(); I++) Guids[I] = &E->Protocols[I]->Guid;
  *Buffer = Guids;
  *Count = E->Protocols.size();
  return EFI_SUCCESS;
}

// Null means that no handle carries the protocol, or that the first one that does was installed
// with a null interface.
VOID *HandleDatabase::Find(const EFI_GUID &Protocol) const {
  for (const auto &E : List) {
    if (Installed *I = FindOn(E.get(), Protocol)) return I->Pointer;
  }
  return nullptr;
}

size_t HandleDatabase::Count(const EFI_GUID &Protocol) const {
  return std::count_if(List.begin(), List.end(), [&](const auto &E) { return FindOn(E.get(), Protocol) != nullptr; });
}

// Drops everything without signalling events or freeing the interfaces, which the database only
// points to. All handles and registration keys given out before become invalid.
void HandleDatabase::Clear() {
  Registrations.clear();
  List.clear();
}

}  // namespace host
