// The handle database: handles in creation order, each with its protocol interfaces in the order
// they were installed, and the protocol-notify registrations that hear of later installs.
#pragma once

#include <Host/Core/Events.h>
#include <Host/Core/Memory.h>
#include <Uefi/SystemTable.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace host {

using ProtocolPair = std::pair<const EFI_GUID *, VOID *>;

// Handles own their installed interfaces through List, while notify registrations live in a list
// of their own. The queue inside a registration points at handle entries without owning them, so
// code that removes an entry has to consider the queues that may still name it.
class HandleDatabase {
 public:
  // Ev and Mem are kept as references, so both must outlive the database.
  HandleDatabase(Events &Ev, Memory &Mem) : Ev(Ev), Mem(Mem) {}

  EFI_STATUS Install(EFI_HANDLE *Handle, const EFI_GUID *Protocol, EFI_INTERFACE_TYPE Type, VOID *Interface);
  // All or nothing: everything is checked before the first interface goes in.
  EFI_STATUS InstallMultiple(EFI_HANDLE *Handle, const std::vector<ProtocolPair> &Pairs);
  EFI_STATUS Uninstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *Interface);
  EFI_STATUS UninstallMultiple(EFI_HANDLE Handle, const std::vector<ProtocolPair> &Pairs);
  EFI_STATUS Reinstall(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID *OldInterface, VOID *NewInterface);
  EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  EFI_STATUS OpenProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface, UINT32 Attributes);
  EFI_STATUS CloseProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol);
  EFI_STATUS RegisterNotify(const EFI_GUID *Protocol, EFI_EVENT Event, VOID **Registration);
  EFI_STATUS LocateHandle(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID *Protocol, VOID *SearchKey,
                          UINTN *BufferSize, EFI_HANDLE *Buffer);
  EFI_STATUS LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID *Protocol, VOID *SearchKey,
                                UINTN *NoHandles, EFI_HANDLE **Buffer);
  EFI_STATUS LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface);
  EFI_STATUS ProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***Buffer, UINTN *Count);

  VOID *Find(const EFI_GUID &Protocol) const;
  size_t Count(const EFI_GUID &Protocol) const;
  // A handle counts as valid exactly when Lookup finds an entry for it.
  bool Valid(EFI_HANDLE Handle) const { return Lookup(Handle) != nullptr; }
  // Registrations of an event that closes go with it.
  void ForgetEvent(EFI_EVENT Event);
  void Clear();

 private:
  struct Installed {
    EFI_GUID Guid;
    VOID *Pointer;
  };
  struct Entry {
    uint64_t Serial = 0;
    // Each interface record has its own allocation, so a pointer from FindOn stays good when the
    // vector grows, but not once that record is erased.
    std::vector<std::unique_ptr<Installed>> Protocols;
  };
  struct Registration {
    EFI_GUID Guid;
    EFI_EVENT Event;
    std::deque<std::pair<Entry *, uint64_t>> Fresh;  // handles that got the protocol since
  };

  // Constness stops at the unique_ptr: even a const lookup hands out an Entry that can be changed.
  Entry *Lookup(EFI_HANDLE Handle) const;
  Installed *FindOn(const Entry *E, const EFI_GUID &Protocol) const;
  Entry *Create();
  void Remove(Entry *E);
  void Announce(Entry *E, const EFI_GUID &Protocol);
  Registration *RegistrationOf(VOID *Key) const;
  Entry *NextFresh(Registration &R);
  std::vector<EFI_HANDLE> Matching(EFI_LOCATE_SEARCH_TYPE Search, const EFI_GUID *Protocol, VOID *SearchKey);

  Events &Ev;
  Memory &Mem;
  // Growing or reordering this vector moves only the owning pointers; the Entry addresses held in
  // Fresh queues stay the same.
  std::vector<std::unique_ptr<Entry>> List;
  // Allocated one by one for the same reason: a Registration keeps its address while others come
  // and go.
  std::vector<std::unique_ptr<Registration>> Registrations;
  uint64_t NextSerial = 0;
};

}  // namespace host
