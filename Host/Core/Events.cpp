#include <Host/Core/Events.h>

#include <Uefi/Guids.h>

#include <algorithm>
#include <vector>

namespace host {
namespace {

constexpr UINT32 kFlagTypes = EVT_TIMER | EVT_RUNTIME | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;

// The two signal types are whole values; other types are combinations of the flag bits.
bool KnownType(UINT32 Type) {
  return Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE || (Type & ~kFlagTypes) == 0;
}

bool IsNotifyType(UINT32 Type) { return (Type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0; }

}  // namespace

EFI_STATUS Events::Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                          const EFI_GUID *Group, EFI_EVENT *Event) {
  if (Event == nullptr || !KnownType(Type)) return EFI_INVALID_PARAMETER;
  if ((Type & EVT_NOTIFY_WAIT) && (Type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  // UEFI gives notifications exactly two levels to run at.
  if (IsNotifyType(Type) && (Notify == nullptr || (NotifyTpl != TPL_CALLBACK && NotifyTpl != TPL_NOTIFY))) {
    return EFI_INVALID_PARAMETER;
  }
  // These two types name their own groups; a second group is a contradiction.
  if (Group != nullptr && (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE)) {
    return EFI_INVALID_PARAMETER;
  }
  auto E = std::make_unique<Item>();
  E->Serial = ++NextSerial;
  E->Type = Type;
  E->NotifyTpl = IsNotifyType(Type) ? NotifyTpl : 0;
  E->Notify = IsNotifyType(Type) ? Notify : nullptr;
  E->Context = const_cast<VOID *>(Context);
  if (Group != nullptr) E->Group = *Group;
  // Such an event is notified with the group ExitBootServices signals, whichever way it was made.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES) E->Group = gEfiEventExitBootServicesGuid;
  *Event = E.get();
  Live.emplace(E.get(), std::move(E));
  return EFI_SUCCESS;
}

void Events::SignalOne(Item &E) {
  if (E.Signaled) return;
  E.Signaled = true;
  if (E.Type & EVT_NOTIFY_SIGNAL) {
    Queue[E.NotifyTpl].push_back({&E, E.Serial});
  }
}

// Signalling a member of a group signals every event of the group.
EFI_STATUS Events::Signal(EFI_EVENT Event) {
  auto It = Live.find(static_cast<Item *>(Event));
  if (It == Live.end()) return EFI_INVALID_PARAMETER;
  if (It->second->Group) {
    SignalGroup(*It->second->Group);
    return EFI_SUCCESS;
  }
  SignalOne(*It->second);
  DispatchAbove(Tpl);
  return EFI_SUCCESS;
}

void Events::SignalGroup(const EFI_GUID &Group) {
  std::vector<Item *> Members;
  for (auto &[Key, E] : Live) {
    if (E->Group && CompareGuid(&*E->Group, &Group)) Members.push_back(E.get());
  }
  std::sort(Members.begin(), Members.end(), [this](const Item *A, const Item *B) {
    return GroupOrderReversed ? A->Serial > B->Serial : A->Serial < B->Serial;
  });
  for (Item *E : Members) SignalOne(*E);
  DispatchAbove(Tpl);
}

EFI_STATUS Events::Close(EFI_EVENT Event) {
  auto It = Live.find(static_cast<Item *>(Event));
  if (It == Live.end()) return EFI_INVALID_PARAMETER;
  if (OnClose) OnClose(Event);
  Live.erase(It);  // a queued notification finds its serial gone and does not run
  return EFI_SUCCESS;
}

EFI_STATUS Events::Check(EFI_EVENT Event) {
  auto It = Live.find(static_cast<Item *>(Event));
  if (It == Live.end() || (It->second->Type & EVT_NOTIFY_SIGNAL)) return EFI_INVALID_PARAMETER;
  Item &E = *It->second;
  if (!E.Signaled && (E.Type & EVT_NOTIFY_WAIT)) {
    E.Notify(&E, E.Context);
  }
  auto Again = Live.find(&E);
  if (Again == Live.end() || !E.Signaled) return EFI_NOT_READY;
  E.Signaled = false;
  return EFI_SUCCESS;
}

bool Events::TakeNext(EFI_TPL Level, Item *&Event) {
  for (EFI_TPL L = TPL_HIGH_LEVEL; L > Level; L--) {
    while (!Queue[L].empty()) {
      Pending P = Queue[L].front();
      Queue[L].pop_front();
      auto It = Live.find(P.Event);
      if (It != Live.end() && It->second->Serial == P.Serial) {
        Event = P.Event;
        return true;
      }
    }
  }
  return false;
}

// Runs the queued notifications above Level, each at its own TPL, and leaves the TPL at Level.
void Events::DispatchAbove(EFI_TPL Level) {
  Item *E = nullptr;
  while (TakeNext(Level, E)) {
    Tpl = E->NotifyTpl;
    E->Signaled = false;  // a notify-signal event is unsignalled as its notification runs
    E->Notify(E, E->Context);
  }
  Tpl = Level;
}

EFI_TPL Events::Raise(EFI_TPL NewTpl) {
  EFI_TPL Old = Tpl;
  if (NewTpl < Old || NewTpl > TPL_HIGH_LEVEL) {
    Log.Report("RaiseTPL(" + std::to_string(NewTpl) + ") at TPL " + std::to_string(Old) + " would lower it");
    return Old;
  }
  Tpl = NewTpl;
  return Old;
}

void Events::Restore(EFI_TPL OldTpl) {
  if (OldTpl > Tpl) {
    Log.Report("RestoreTPL(" + std::to_string(OldTpl) + ") at TPL " + std::to_string(Tpl) + " would raise it");
    return;
  }
  DispatchAbove(OldTpl);
}

void Events::CloseAll() {
  while (!Live.empty()) {
    Close(Live.begin()->first);
  }
  for (auto &Q : Queue) Q.clear();
  Tpl = TPL_APPLICATION;
}

}  // namespace host
