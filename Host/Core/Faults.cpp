/*
 * Turns calls to firmware services into one-shot errors: Fail arms a point, Hit counts every call
 * against it, and Reset carries a still armed point over into a fresh count.
 */
#include <Host/Core/Faults.h>

namespace host {

const char *ServiceName(Service S) {
  switch (S) {
    case Service::CreateEvent: return "CreateEvent";
    case Service::SignalEvent: return "SignalEvent";
    case Service::InstallProtocol: return "InstallProtocol";
    case Service::LocateProtocol: return "LocateProtocol";
    case Service::RegisterProtocolNotify: return "RegisterProtocolNotify";
    case Service::InstallConfigurationTable: return "InstallConfigurationTable";
    case Service::AllocatePages: return "AllocatePages";
    case Service::ReadSection: return "ReadSection";
  }
  return "?";
}

void Faults::Fail(Service S, size_t Nth, EFI_STATUS Status) {
  Point &P = Points[Index(S)];
  // After 3 calls, Nth 2 gives FailAt 5, the second call from now; Nth 0 disarms.
  P.FailAt = Nth == 0 ? 0 : P.Calls + Nth;
  P.Status = Status;
}

EFI_STATUS Faults::Hit(Service S, EFI_STATUS Usual) {
  Point &P = Points[Index(S)];
  P.Calls++;
  if (P.FailAt == 0 || P.Calls != P.FailAt) return EFI_SUCCESS;
  // Disarming before answering makes the failure happen only once.
  P.FailAt = 0;
  return P.Status != EFI_SUCCESS ? P.Status : Usual;
}

void Faults::Reset() {
  for (Point &P : Points) {
    // FailAt 5 after 4 calls becomes 1, so the next call still fails.
    if (P.FailAt != 0) P.FailAt -= P.Calls;
    P.Calls = 0;
  }
}

}  // namespace host
