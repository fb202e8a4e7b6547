// The I/O APIC window from 0xFEC00000 up to 0xFED00000. Each I/O APIC has its 8-bit index
// register IOREGSEL at its base and its 32-bit data register IOWIN at base + 0x10; every other
// address in the window reads all ones, as an empty slot does.
#pragma once

#include <Host/Board/Board.h>
#include <Host/Platform.h>

#include <array>
#include <mutex>

namespace host {

constexpr uintptr_t IoApicWindowStart = 0xFEC00000;
constexpr uintptr_t IoApicWindowLength = 0x100000;

class IoApics {
 public:
  explicit IoApics(const std::vector<IoApicDesc> &Descs);
  IoApics(const IoApics &) = delete;
  IoApics &operator=(const IoApics &) = delete;

  void Attach(Platform &P);
  void Reset();  // power-on register values
  uint32_t Read(uintptr_t Address, unsigned Width);
  void Write(uintptr_t Address, unsigned Width, uint32_t Value);

 private:
  struct Unit {
    IoApicDesc Desc;
    uint8_t Select = 0;
    uint8_t Id = 0;
    std::vector<uint32_t> Redirection;  // two 32-bit halves per entry
  };
  // The 4 KiB slot of the window Address falls in, or SlotCount outside the window.
  static size_t SlotOf(uintptr_t Address);
  Unit *Find(uintptr_t Address) const;
  uint32_t ReadUnit(const Unit &U, uintptr_t Offset, unsigned Width);
  uint32_t ReadRegister(const Unit &U) const;
  void WriteRegister(Unit &U, uint32_t Value);

  static constexpr size_t SlotCount = IoApicWindowLength / 0x1000;
  std::vector<Unit> Units;
  // The unit at each 4 KiB slot of the window, or null: set at construction and only read after,
  // so that a scan of empty slots takes no lock.
  std::array<Unit *, SlotCount> Slots{};
  std::mutex Lock;
};

}  // namespace host
