// The I/O Interrupt Assignment entries: the ISA IRQs that "IsaIrqMask" names, routed through the
// same overrides as the MADT, then the board's PCI interrupt routing.
#include <MpTable/MpInterrupts.h>

#include <Library/DriverServices.h>
#include <MpTable/MpBuses.h>
#include <MpTable/MpIoApics.h>
#include <MpTable/MpTableBuilder.h>
#include <Tables/DsdtBuilder.h>
#include <Tables/MadtBuilder.h>
#include <Uefi/Guids.h>

namespace {

constexpr UINT8 MP_ISA_CASCADE_IRQ = 2;
constexpr UINT8 MP_PCI_PINS = 4;
// Every ISA IRQ: an OS given no ISA entries would have no timer or keyboard at all.
constexpr UINT16 MP_ISA_IRQ_MASK_DEFAULT = 0xFFFF;

CHAR16 mIsaIrqMaskName[] = u"IsaIrqMask";

// A mask that cannot be read, or is not the 16-bit value it should be, lists every ISA IRQ.
UINT16 ReadIsaIrqMask(VOID) {
  UINT16 Mask = 0;
  UINTN Size = sizeof(Mask);
  EFI_STATUS Status = gRT->GetVariable(mIsaIrqMaskName, &gIsaIrqMaskGuid, nullptr, &Size, &Mask);
  if (EFI_ERROR(Status) || Size != sizeof(Mask)) {
    return MP_ISA_IRQ_MASK_DEFAULT;
  }
  return Mask;
}

// The board's PCI routing entries, as many as the table has room for. The interface is located
// here rather than taken from start-up, which may not have reached it; without it there are none.
CONST PCI_ROUTING_ENTRY *BoardRouting(UINTN *Count) {
  *Count = 0;
  if (EFI_ERROR(LocateBoardData()) || gBoardData->PciRoutingTable == nullptr) {
    return nullptr;
  }
  UINTN Entries = gBoardData->PciRoutingTableSize / sizeof(PCI_ROUTING_ENTRY);
  *Count = Entries < MP_MAX_ROUTING_ENTRIES ? Entries : MP_MAX_ROUTING_ENTRIES;
  return static_cast<CONST PCI_ROUTING_ENTRY *>(gBoardData->PciRoutingTable);
}

VOID WriteMpIoInterrupt(MP_IO_INTERRUPT_ENTRY *Entry, UINT16 Flags, UINT8 Bus, UINT8 Irq, UINT8 IoApicId,
                        UINT8 Input) {
  Entry->EntryType = MP_ENTRY_IO_INTERRUPT;
  Entry->InterruptType = MP_INTERRUPT_TYPE_INT;
  Entry->InterruptFlags = Flags;
  Entry->SourceBusId = Bus;
  Entry->SourceBusIrq = Irq;
  Entry->DestIoApicId = IoApicId;
  Entry->DestIoApicIntin = Input;
}

// An ISA IRQ whose global interrupt no I/O APIC covers gets no entry: an entry naming an I/O
// APIC that does not exist would mislead the OS.
UINT16 AddMpIsaInterrupts(MP_IO_INTERRUPT_ENTRY *Entry) {
  if (!gMpIsaBusListed) {
    return 0;
  }
  UINT16 Mask = ReadIsaIrqMask();
  UINT16 Count = 0;
  for (UINT8 Irq = 0; Irq < ISA_IRQ_COUNT; Irq++) {
    UINT8 IoApicId;
    UINT8 Input;
    if ((Mask & (1U << Irq)) == 0 || Irq == MP_ISA_CASCADE_IRQ ||
        !GlobalToIoApicInput(gIsaIrqOverrideTable[Irq].GlobalIrq, &IoApicId, &Input)) {
      continue;
    }
    WriteMpIoInterrupt(&Entry[Count++], gIsaIrqOverrideTable[Irq].Flags, gMpIsaBusId, Irq, IoApicId, Input);
  }
  return Count;
}

// Whether one of the first Count entries already has this source bus and IRQ.
BOOLEAN MpSourceRouted(CONST MP_IO_INTERRUPT_ENTRY *Entry, UINT16 Count, UINT8 Bus, UINT8 Irq) {
  for (UINT16 Index = 0; Index < Count; Index++) {
    if (Entry[Index].SourceBusId == Bus && Entry[Index].SourceBusIrq == Irq) {
      return TRUE;
    }
  }
  return FALSE;
}

// A pin the board routes twice keeps its first route: an operating system cannot follow one
// source to two destinations. A pin on a bus the table does not list gets no entry: its source
// would name no bus the operating system knows. Start is where the PCI entries begin among Entry.
UINT16 AddMpPciInterrupts(MP_IO_INTERRUPT_ENTRY *Entry, UINT16 Start) {
  UINTN RoutingCount;
  CONST PCI_ROUTING_ENTRY *Routing = BoardRouting(&RoutingCount);
  UINT16 Count = Start;
  for (UINTN Index = 0; Index < RoutingCount; Index++) {
    if (!IsMpPciBusListed(Routing[Index].Bus)) {
      continue;
    }
    for (UINT8 Pin = 0; Pin < MP_PCI_PINS; Pin++) {
      CONST PCI_ROUTING_PIN *Wire = &Routing[Index].Pin[Pin];
      UINT8 SourceIrq = static_cast<UINT8>(((Routing[Index].Device & 0x1F) << 2) | Pin);
      if ((Wire->IoApicInput == 0 && Wire->IoApicId == 0) || MpSourceRouted(Entry, Count, Routing[Index].Bus, SourceIrq)) {
        continue;
      }
      WriteMpIoInterrupt(&Entry[Count++], 0, Routing[Index].Bus, SourceIrq, Wire->IoApicId, Wire->IoApicInput);
    }
  }
  return static_cast<UINT16>(Count - Start);
}

}  // namespace

extern "C" {

UINTN MaxMpInterruptEntries(VOID) {
  UINTN RoutingCount;
  BoardRouting(&RoutingCount);
  return ISA_IRQ_COUNT + MP_PCI_PINS * RoutingCount;
}

UINT16 AddMpInterruptEntries(VOID) {
  MP_IO_INTERRUPT_ENTRY *Entry = reinterpret_cast<MP_IO_INTERRUPT_ENTRY *>(gMpCursor);
  UINT16 Count = AddMpIsaInterrupts(Entry);
  return static_cast<UINT16>(Count + AddMpPciInterrupts(Entry, Count));
}
}
