// Events, event groups and task priority levels as UEFI defines them: notifications queue per
// TPL and run, highest TPL first, whenever the current TPL falls below theirs.
#pragma once

#include <Host/Core/Violations.h>
#include <Uefi/Base.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace host {

class Events {
 public:
  explicit Events(ViolationLog &Log) : Log(Log) {}

  EFI_STATUS Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                    const EFI_GUID *Group, EFI_EVENT *Event);
  EFI_STATUS Signal(EFI_EVENT Event);
  EFI_STATUS Close(EFI_EVENT Event);
  EFI_STATUS Check(EFI_EVENT Event);
  EFI_TPL Raise(EFI_TPL NewTpl);
  void Restore(EFI_TPL OldTpl);
  EFI_TPL Current() const { return Tpl; }

  void SignalGroup(const EFI_GUID &Group);
  // Members of a group at one TPL run in an order UEFI leaves open: the order they were created
  // in, or (Reversed) the opposite one, so a suite can be run both ways.
  void SetGroupOrderReversed(bool Reversed) { GroupOrderReversed = Reversed; }
  bool Valid(EFI_EVENT Event) const { return Live.count(static_cast<Item *>(Event)) != 0; }
  size_t LiveCount() const { return Live.size(); }
  // Power-off: every event goes, no pending notification runs.
  void CloseAll();
  // Called for every event that closes, so protocol-notify registrations on it go too.
  std::function<void(EFI_EVENT)> OnClose;

 private:
  struct Item {
    uint64_t Serial = 0;
    UINT32 Type = 0;
    EFI_TPL NotifyTpl = 0;
    EFI_EVENT_NOTIFY Notify = nullptr;
    VOID *Context = nullptr;
    std::optional<EFI_GUID> Group;
    bool Signaled = false;
  };
  struct Pending {
    Item *Event;
    uint64_t Serial;  // tells a closed event from a new one at the same address
  };

  void SignalOne(Item &E);
  void DispatchAbove(EFI_TPL Level);
  bool TakeNext(EFI_TPL Level, Item *&Event);

  ViolationLog &Log;
  std::map<Item *, std::unique_ptr<Item>> Live;
  std::deque<Pending> Queue[TPL_HIGH_LEVEL + 1];
  EFI_TPL Tpl = TPL_APPLICATION;
  uint64_t NextSerial = 0;
  bool GroupOrderReversed = false;
};

}  // namespace host
