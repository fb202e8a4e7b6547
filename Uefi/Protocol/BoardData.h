#pragma once

#include <Uefi/Base.h>

// Published by the board driver. Only Dsdt and the PCI routing table are read here; the other
// members are the board driver's own.
typedef struct {
  UINT8 Private0[40];
  VOID *Dsdt;                    // complete DSDT image: header with Length, then AML
  UINT8 Private1[48];
  VOID *PciRoutingTable;         // PCI_ROUTING_ENTRY array
  UINT64 PciRoutingTableSize;    // bytes; entries = size / sizeof(PCI_ROUTING_ENTRY)
} BOARD_DATA_PROTOCOL;
static_assert(offsetof(BOARD_DATA_PROTOCOL, Dsdt) == 40, "Dsdt");
static_assert(offsetof(BOARD_DATA_PROTOCOL, PciRoutingTable) == 96, "PciRoutingTable");
static_assert(offsetof(BOARD_DATA_PROTOCOL, PciRoutingTableSize) == 104, "PciRoutingTableSize");

#define PCI_ROUTING_ENTRY_SIZE 11

#pragma pack(push, 1)
typedef struct {
  UINT8 IoApicInput;  // INTIN#
  UINT8 IoApicId;     // 0/0 = pin not connected
} PCI_ROUTING_PIN;

typedef struct {
  UINT8 Bus;
  UINT8 Device;       // bits 0 to 4
  PCI_ROUTING_PIN Pin[4];  // INTA, INTB, INTC, INTD
  UINT8 Reserved;
} PCI_ROUTING_ENTRY;
#pragma pack(pop)
static_assert(sizeof(PCI_ROUTING_ENTRY) == PCI_ROUTING_ENTRY_SIZE, "routing entry");
static_assert(offsetof(PCI_ROUTING_ENTRY, Pin) == 2, "pins");
