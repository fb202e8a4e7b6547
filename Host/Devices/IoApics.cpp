/*
 * Models the board's I/O APICs behind one memory-mapped window. An access is mapped to a 4 KiB
 * slot and from there to a unit; a write to the index register selects which register the data
 * register then reaches. The slot table is fixed after construction and read without the lock,
 * while the register state is used under it.
 */
#include <Host/Devices/IoApics.h>

#include <algorithm>

namespace host {
namespace {

constexpr uintptr_t IoRegSel = 0x00;
constexpr uintptr_t IoWin = 0x10;
constexpr uint8_t RegisterId = 0x00;
constexpr uint8_t RegisterVersion = 0x01;
constexpr uint8_t RegisterArbitration = 0x02;
constexpr uint8_t RegisterRedirection = 0x10;
constexpr uint32_t RedirectionMasked = 0x00010000;

}  // namespace

IoApics::IoApics(const std::vector<IoApicDesc> &Descs) {
  // All units are added before the next loop takes their addresses, since growing the vector would
  // move them and leave the slot pointers dangling.
  for (const IoApicDesc &D : Descs) Units.push_back(Unit{D, 0, 0, {}});
  // The first unit listed at an address answers there.
  for (Unit &U : Units) {
    size_t Slot = SlotOf(U.Desc.Address);
    // A unit off a 4 KiB boundary or outside the window gets no slot, so Find never returns it.
    if ((U.Desc.Address & 0xFFF) == 0 && Slot < SlotCount && Slots[Slot] == nullptr) Slots[Slot] = &U;
  }
  Reset();
}

void IoApics::Attach(Platform &P) {
  MmioHandler Window;
  Window.Base = IoApicWindowStart;
  Window.Length = IoApicWindowLength;
  // The handlers capture this object, so it must outlive their use.
  Window.Read = [this](uintptr_t Address, unsigned Width) { return Read(Address, Width); };
  Window.Write = [this](uintptr_t Address, unsigned Width, uint32_t Value) { Write(Address, Width, Value); };
  P.AddMmio(Window);
}

void IoApics::Reset() {
  std::lock_guard<std::mutex> Guard(Lock);
  for (Unit &U : Units) {
    U.Select = 0;
    U.Id = U.Desc.Id;
    // MaxRedirEntry is the index of the last entry: 23 gives 2 * (23 + 1) = 48 halves. The even
    // ones are the low halves, which hold the mask bit.
    U.Redirection.assign(2 * (size_t{U.Desc.MaxRedirEntry} + 1), 0);
    for (size_t I = 0; I < U.Redirection.size(); I += 2) U.Redirection[I] = RedirectionMasked;
  }
}

inline size_t IoApics::SlotOf(uintptr_t Address) {
  if (Address < IoApicWindowStart) return SlotCount;
  // 0xFEC01000 gives slot 1; addresses past the end are clamped to SlotCount, which Find turns
  // into null.
  return std::min<uintptr_t>((Address - IoApicWindowStart) / 0x1000, SlotCount);
}

inline IoApics::Unit *IoApics::Find(uintptr_t Address) const {
  size_t Slot = SlotOf(Address);
  return Slot < SlotCount ? Slots[Slot] : nullptr;
}

uint32_t IoApics::ReadRegister(const Unit &U) const {
  if (U.Select == RegisterId || U.Select == RegisterArbitration) return static_cast<uint32_t>(U.Id) << 24;
  if (U.Select == RegisterVersion) return U.Desc.Version | (static_cast<uint32_t>(U.Desc.MaxRedirEntry) << 16);
  // The subtraction wraps for a Select below 0x10, so Select is tested before Index is trusted.
  // Select 0x13 gives index 3, the high half of entry 1.
  size_t Index = static_cast<size_t>(U.Select) - RegisterRedirection;
  if (U.Select >= RegisterRedirection && Index < U.Redirection.size()) return U.Redirection[Index];
  return 0;
}

// Writes to the version and arbitration registers match neither case and are dropped. The caller
// holds the lock.
void IoApics::WriteRegister(Unit &U, uint32_t Value) {
  if (U.Select == RegisterId) U.Id = static_cast<uint8_t>(Value >> 24);
  size_t Index = static_cast<size_t>(U.Select) - RegisterRedirection;
  if (U.Select >= RegisterRedirection && Index < U.Redirection.size()) U.Redirection[Index] = Value;
}

// Most reads are of empty slots, by the window scans: those return before anything else.
uint32_t IoApics::Read(uintptr_t Address, unsigned Width) {
  Unit *U = Find(Address);
  if (U == nullptr) return Width == 8 ? 0xFF : 0xFFFFFFFF;
  return ReadUnit(*U, Address & 0xFFF, Width);
}

uint32_t IoApics::ReadUnit(const Unit &U, uintptr_t Offset, unsigned Width) {
  uint32_t Ones = Width == 8 ? 0xFF : 0xFFFFFFFF;
  std::lock_guard<std::mutex> Guard(Lock);
  // Each register is one 32-bit location; byte reads see its bytes.
  uint32_t Register;
  if ((Offset & ~uintptr_t{3}) == IoRegSel) Register = U.Select;
  else if ((Offset & ~uintptr_t{3}) == IoWin) Register = ReadRegister(U);
  else return Ones;
  // A byte read at offset 0x11 returns bits 8 to 15 of the data register; a wider read must be
  // aligned, or it gets all ones.
  if (Width == 8) return (Register >> (8 * (Offset & 3))) & 0xFF;
  return (Offset & 3) == 0 ? Register : Ones;
}

void IoApics::Write(uintptr_t Address, unsigned Width, uint32_t Value) {
  Unit *U = Find(Address);
  uintptr_t Offset = Address & 0xFFF;
  if (U == nullptr) return;
  std::lock_guard<std::mutex> Guard(Lock);
  // The index register keeps the low 8 bits at any width, but the data register takes only a full
  // 32-bit write; other writes are ignored.
  if (Offset == IoRegSel) U->Select = static_cast<uint8_t>(Value);
  else if (Offset == IoWin && Width == 32) WriteRegister(*U, Value);
}

}  // namespace host
