#include <Driver/Entry.h>

#include <Core/AcpiSupportProtocol.h>
#include <Core/AcpiTableProtocol.h>
#include <Core/SdtTables.h>
#include <Library/DriverServices.h>
#include <Library/StatusReport.h>
#include <MpTable/MpTableBuilder.h>
#include <ReadyToBoot/ReadyToBoot.h>
#include <Sdt/SdtFindPath.h>
#include <Sdt/SdtHandles.h>
#include <Sdt/SdtOptions.h>
#include <Tables/FpdtBuilder.h>
#include <Tables/StartupTables.h>
#include <Uefi/Guids.h>

extern "C" {

EFI_HANDLE gAcpiDriverHandle;
EFI_EVENT gMpTableReadyToBootEvent;

// The finalisation handler's event and context; kept only to undo a failed start-up.
static EFI_EVENT mFinalisationEvent;
static READY_TO_BOOT_CONTEXT *mReadyToBootContext;

static EFI_STATUS CreateReadyToBootEvent(EFI_EVENT_NOTIFY Handler, VOID *Context, EFI_EVENT *Event) {
  EFI_STATUS Status =
      gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Handler, Context, &gEfiEventReadyToBootGuid, Event);
  if (EFI_ERROR(Status)) {
    *Event = nullptr;
  }
  return Status;
}

static EFI_STATUS ArmFinalisation(VOID) {
  if (EFI_ERROR(AllocateZeroPool(EfiBootServicesData, sizeof(READY_TO_BOOT_CONTEXT),
                                 reinterpret_cast<VOID **>(&mReadyToBootContext)))) {
    return EFI_OUT_OF_RESOURCES;
  }
  return CreateReadyToBootEvent(AcpiReadyToBootHandler, mReadyToBootContext, &mFinalisationEvent);
}

static EFI_STATUS InstallProtocols(VOID) {
  gAcpiDriverHandle = nullptr;
  gAcpiSupportInstance = {GetAcpiTable, SetAcpiTable, PublishTables};
  gAcpiTableInstance = {InstallAcpiTable, UninstallAcpiTable};
  gAcpiSdtInstance = {SDT_ACPI_VERSION, SdtGetAcpiTable, SdtRegisterNotify, SdtOpen,     OpenSdt,
                      SdtClose,         SdtGetChild,     SdtGetOption,      SdtSetOption, SdtFindPath};
  return gBS->InstallMultipleProtocolInterfaces(&gAcpiDriverHandle, &gEfiAcpiSupportProtocolGuid,
                                                &gAcpiSupportInstance, &gEfiAcpiTableProtocolGuid,
                                                &gAcpiTableInstance, &gEfiAcpiSdtProtocolGuid, &gAcpiSdtInstance,
                                                nullptr);
}

// A driver whose entry point fails is unloaded, so no event may go on naming its handlers.
static VOID CloseDriverEvents(VOID) {
  CancelCpuTimerNotification();
  if (gMpTableReadyToBootEvent != nullptr) {
    gBS->CloseEvent(gMpTableReadyToBootEvent);
    gMpTableReadyToBootEvent = nullptr;
  }
  if (mFinalisationEvent != nullptr) {
    gBS->CloseEvent(mFinalisationEvent);
    mFinalisationEvent = nullptr;
  }
  if (mReadyToBootContext != nullptr) {
    FreePool(mReadyToBootContext);
    mReadyToBootContext = nullptr;
  }
}

static EFI_STATUS StartAcpiDriver(VOID) {
  VOID *Installed;
  if (!EFI_ERROR(gBS->LocateProtocol(&gEfiAcpiSupportProtocolGuid, nullptr, &Installed))) {
    return EFI_ALREADY_STARTED;
  }
  EFI_STATUS Status = BuildStartupTables();
  if (EFI_ERROR(Status)) {
    CloseDriverEvents();
    ReleaseStartupTables();
    return Status;
  }
  // The MP table is optional: without its event the tables are still served.
  CreateReadyToBootEvent(MpTableReadyToBootHandler, nullptr, &gMpTableReadyToBootEvent);
  Status = ArmFinalisation();
  if (!EFI_ERROR(Status)) {
    Status = InstallProtocols();
  }
  if (EFI_ERROR(Status)) {
    CloseDriverEvents();
    ReleaseStartupTables();
  }
  return Status;
}

EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  RecordServiceTables(ImageHandle, SystemTable);
  ReportProgressCode(ACPI_DRIVER_PROGRESS_CODE);
  return StartAcpiDriver();
}
}
