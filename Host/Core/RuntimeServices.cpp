// The runtime-services table and the status-code protocol.
#include <Host/Core/Crc32.h>
#include <Host/Core/State.h>

namespace host {
namespace {

// UEFI calls carry no context argument, so each service looks up the running platform anew. With
// none alive this aborts.
Platform::State &P() { return Active(); }

// These six stubs neither look up the platform nor log anything, and they leave the caller's
// output arguments untouched.
EFI_STATUS EFIAPI GetTime(EFI_TIME *, EFI_TIME_CAPABILITIES *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetTime(EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI GetWakeupTime(BOOLEAN *, BOOLEAN *, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetWakeupTime(BOOLEAN, EFI_TIME *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI SetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI ConvertPointer(UINTN, VOID **) { return EFI_UNSUPPORTED; }

// The variable services share one pattern: Callable logs a refused call itself, so the wrapper
// just returns, and the variable store is not reached.
EFI_STATUS EFIAPI GetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  if (!P().Callable("GetVariable", TPL_CALLBACK)) return EFI_UNSUPPORTED;
  return P().Variables.Get(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  if (!P().Callable("GetNextVariableName", TPL_CALLBACK)) return EFI_UNSUPPORTED;
  return P().Variables.GetNextName(VariableNameSize, VariableName, VendorGuid);
}

// TPL_CALLBACK is 8, so a caller that has raised the level to TPL_NOTIFY, 16, is refused and
// nothing is stored.
EFI_STATUS EFIAPI SetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              VOID *Data) {
  if (!P().Callable("SetVariable", TPL_CALLBACK)) return EFI_UNSUPPORTED;
  return P().Variables.Set(VariableName, VendorGuid, Attributes, DataSize, Data);
}

// TPL_HIGH_LEVEL is the top level, so in practice only the processor and boot-phase checks can
// refuse this call.
EFI_STATUS EFIAPI GetNextHighMonotonicCount(UINT32 *HighCount) {
  if (!P().Callable("GetNextHighMonotonicCount", TPL_HIGH_LEVEL)) return EFI_UNSUPPORTED;
  if (HighCount == nullptr) return EFI_INVALID_PARAMETER;
  Platform::State &S = P();
  // The two halves form one 64-bit count. From high 4 and low 17 the next value is high 5 and low
  // 0, which is larger, so the count does not step back.
  S.MonotonicLow = 0;
  *HighCount = ++S.MonotonicHigh;
  return EFI_SUCCESS;
}

// A reset would end the boot; a driver has no business asking for one, so it is recorded.
VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN, VOID *) {
  // Unlike a real reset this returns, and the caller carries on with the platform state unchanged
  // apart from the log entry.
  P().Log.Report("ResetSystem(" + std::to_string(ResetType) + ", " + Hex(ResetStatus) + ") called during the boot");
}

EFI_STATUS EFIAPI UpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI QueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *, EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI QueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                    UINT64 *RemainingVariableStorageSize, UINT64 *MaximumVariableSize) {
  if (!P().Callable("QueryVariableInfo", TPL_CALLBACK)) return EFI_UNSUPPORTED;
  return P().Variables.QueryInfo(Attributes, MaximumVariableStorageSize, RemainingVariableStorageSize,
                                 MaximumVariableSize);
}

}  // namespace

// Outside the unnamed namespace because the State constructor puts it into the status-code
// protocol. It checks the processor but not the TPL, so code at a raised level may report. The
// caller's GUID and extra data are dropped.
EFI_STATUS EFIAPI ReportStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   EFI_GUID *, EFI_STATUS_CODE_DATA *) {
  if (!P().OnBootProcessor("ReportStatusCode")) return EFI_UNSUPPORTED;
  P().Codes.push_back(StatusCodeReport{Type, Value, Instance});
  return EFI_SUCCESS;
}

// Can be run again on a used table, since it rebuilds every field.
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Rt) {
  // Zeroes the whole table first: a service not assigned below stays null, and the CRC32 field is
  // zero while the checksum is computed, as UEFI requires.
  Rt = EFI_RUNTIME_SERVICES{};
  Rt.Hdr.Signature = EFI_RUNTIME_SERVICES_SIGNATURE;
  Rt.Hdr.Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  Rt.Hdr.HeaderSize = sizeof(EFI_RUNTIME_SERVICES);
  Rt.GetTime = GetTime;
  Rt.SetTime = SetTime;
  Rt.GetWakeupTime = GetWakeupTime;
  Rt.SetWakeupTime = SetWakeupTime;
  Rt.SetVirtualAddressMap = SetVirtualAddressMap;
  Rt.ConvertPointer = ConvertPointer;
  Rt.GetVariable = GetVariable;
  Rt.GetNextVariableName = GetNextVariableName;
  Rt.SetVariable = SetVariable;
  Rt.GetNextHighMonotonicCount = GetNextHighMonotonicCount;
  Rt.ResetSystem = ResetSystem;
  Rt.UpdateCapsule = UpdateCapsule;
  Rt.QueryCapsuleCapabilities = QueryCapsuleCapabilities;
  Rt.QueryVariableInfo = QueryVariableInfo;
  // Has to stay last, because the checksum covers the header and every pointer set above.
  Rt.Hdr.CRC32 = Crc32(&Rt, sizeof(Rt));
}

}  // namespace host
