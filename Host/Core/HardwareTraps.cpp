#include <Host/Core/HardwareTraps.h>

#include <Host/Core/Hardware.h>
#include <Host/Core/Violations.h>

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace host {
namespace {

// The accessor block exactly as Hal/Firmware/Hal.S assembles it: read8, write8, read32,
// write32, the MSR read, then CPUID with its stores.
constexpr uint8_t kAccessorBlock[] = {
    0x0F, 0xB6, 0x01, 0xC3,                                      // movzx eax, byte [rcx]; ret
    0x88, 0x11, 0xC3,                                            // mov [rcx], dl; ret
    0x8B, 0x01, 0xC3,                                            // mov eax, [rcx]; ret
    0x89, 0x11, 0xC3,                                            // mov [rcx], edx; ret
    0x0F, 0x32, 0x48, 0xC1, 0xE2, 0x20, 0x48, 0x09, 0xD0, 0xC3,  // rdmsr; shl rdx, 32; or rax, rdx; ret
    0x53, 0x49, 0x89, 0xD2, 0x4C, 0x8B, 0x5C, 0x24, 0x30, 0x89, 0xC8, 0x31, 0xC9,  // push rbx; ...; xor ecx, ecx
    0x0F, 0xA2,                                                                      // cpuid
    0x4D, 0x85, 0xD2, 0x74, 0x03, 0x41, 0x89, 0x02, 0x4D, 0x85, 0xC0, 0x74, 0x03, 0x41, 0x89, 0x18,
    0x4D, 0x85, 0xC9, 0x74, 0x03, 0x41, 0x89, 0x09, 0x4D, 0x85, 0xDB, 0x74, 0x03, 0x41, 0x89, 0x13,
    0x5B, 0xC3};

enum class Access { Read8, Write8, Read32, Write32, Msr, Cpuid };

struct TrapPoint {
  size_t Offset;  // of the instruction in the block
  uint8_t Length;
  Access Kind;
};

constexpr TrapPoint kTrapPoints[] = {
    {0x00, 3, Access::Read8}, {0x04, 2, Access::Write8}, {0x07, 2, Access::Read32},
    {0x0A, 2, Access::Write32}, {0x0D, 2, Access::Msr}, {0x24, 2, Access::Cpuid},
};
constexpr uint8_t kUd2[] = {0x0F, 0x0B};
static_assert(kAccessorBlock[0x0D] == 0x0F && kAccessorBlock[0x0E] == 0x32, "RDMSR offset");
static_assert(kAccessorBlock[0x24] == 0x0F && kAccessorBlock[0x25] == 0xA2, "CPUID offset");

constexpr uintptr_t kPage = 4096;

struct Slot {
  std::atomic<uintptr_t> Base{0};  // 0: free; written last, so a handler that sees it sees the rest
  size_t Size = 0;
  uintptr_t Block = 0;
  Hardware *Hw = nullptr;
  char Name[64] = {};
};

// More images at once than any boot loads.
Slot gSlots[32];
std::mutex gRegistration;
bool gHandlersInstalled;
struct sigaction gPreviousSegv;
struct sigaction gPreviousIll;
std::vector<std::pair<uintptr_t, uintptr_t>> gReserved;  // inaccessible ranges already checked

const Slot *SlotAt(uintptr_t Rip) {
  for (const Slot &S : gSlots) {
    uintptr_t Base = S.Base.load(std::memory_order_acquire);
    if (Base != 0 && Rip >= Base && Rip - Base < S.Size) return &S;
  }
  return nullptr;
}

const TrapPoint *PointAt(const Slot &S, uintptr_t Rip) {
  if (S.Block == 0 || Rip < S.Block) return nullptr;
  for (const TrapPoint &P : kTrapPoints)
    if (Rip - S.Block == P.Offset) return &P;
  return nullptr;
}

// One served access: the instruction at Rip is the accessor's, the fault is the one that
// instruction raises, and an MMIO fault is at the very address the accessor was handed.
bool Serve(const Slot &S, int Signal, const siginfo_t *Info, greg_t *R) {
  const TrapPoint *P = PointAt(S, static_cast<uintptr_t>(R[REG_RIP]));
  if (P == nullptr) return false;
  auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  bool Mmio = Signal == SIGSEGV && Address == static_cast<uintptr_t>(R[REG_RCX]);
  Hardware &Hw = *S.Hw;
  switch (P->Kind) {
    case Access::Read8:
      if (!Mmio) return false;
      R[REG_RAX] = Hw.ReadMmio(Address, 8) & 0xFF;
      break;
    case Access::Write8:
      if (!Mmio) return false;
      Hw.WriteMmio(Address, 8, static_cast<uint32_t>(R[REG_RDX]) & 0xFF);
      break;
    case Access::Read32:
      if (!Mmio) return false;
      R[REG_RAX] = Hw.ReadMmio(Address, 32);
      break;
    case Access::Write32:
      if (!Mmio) return false;
      Hw.WriteMmio(Address, 32, static_cast<uint32_t>(R[REG_RDX]));
      break;
    case Access::Msr: {
      // A general-protection fault in user mode; some emulators report it as illegal instead.
      if (Signal != SIGSEGV && Signal != SIGILL) return false;
      uint64_t Value = Hw.ReadMsr(static_cast<uint32_t>(R[REG_RCX]));
      R[REG_RAX] = static_cast<uint32_t>(Value);
      R[REG_RDX] = static_cast<uint32_t>(Value >> 32);
      break;
    }
    case Access::Cpuid: {
      if (Signal != SIGILL) return false;
      uint32_t Regs[4];
      Hw.ReadCpuid(static_cast<uint32_t>(R[REG_RAX]), Regs);
      R[REG_RAX] = Regs[0];
      R[REG_RBX] = Regs[1];
      R[REG_RCX] = Regs[2];
      R[REG_RDX] = Regs[3];
      break;
    }
  }
  R[REG_RIP] += P->Length;
  return true;
}

// Formats into a fixed buffer: the handler allocates nothing, even when it reports.
struct Line {
  char Text[256];
  size_t Used = 0;
  void Add(const char *S) {
    while (*S != '\0' && Used < sizeof(Text) - 1) Text[Used++] = *S++;
  }
  void AddHex(uintptr_t Value) {
    char Digits[19] = "0x";
    int Count = 1;
    for (uintptr_t V = Value >> 4; V != 0; V >>= 4) Count++;
    for (int I = 0; I < Count; I++) Digits[2 + I] = "0123456789abcdef"[(Value >> (4 * (Count - 1 - I))) & 0xF];
    Digits[2 + Count] = '\0';
    Add(Digits);
  }
};

void ReportStray(const Slot &S, int Signal, const siginfo_t *Info, uintptr_t Rip) {
  Line L;
  L.Add("platform: ");
  L.Add(S.Name);
  L.Add(Signal == SIGILL ? " executed an illegal instruction" : " faulted");
  L.Add(" at image offset ");
  L.AddHex(Rip - S.Base.load(std::memory_order_relaxed));
  L.Add(" (address ");
  L.AddHex(reinterpret_cast<uintptr_t>(Info->si_addr));
  L.Add("): not a hardware accessor's access\n");
  ssize_t Ignored = write(STDERR_FILENO, L.Text, L.Used);
  (void)Ignored;
}

// Faults that are not ours go where they would have gone: a chained handler gets them, and a
// default action is restored so the instruction faults again into it.
void Forward(int Signal, siginfo_t *Info, void *Context) {
  const struct sigaction &Previous = Signal == SIGSEGV ? gPreviousSegv : gPreviousIll;
  if ((Previous.sa_flags & SA_SIGINFO) != 0 && Previous.sa_sigaction != nullptr) {
    Previous.sa_sigaction(Signal, Info, Context);
  } else if (Previous.sa_handler != SIG_DFL && Previous.sa_handler != SIG_IGN) {
    Previous.sa_handler(Signal);
  } else {
    sigaction(Signal, &Previous, nullptr);
  }
}

void OnTrap(int Signal, siginfo_t *Info, void *Raw) {
  greg_t *R = static_cast<ucontext_t *>(Raw)->uc_mcontext.gregs;
  auto Rip = static_cast<uintptr_t>(R[REG_RIP]);
  const Slot *S = SlotAt(Rip);
  if (S != nullptr && Serve(*S, Signal, Info, R)) return;
  if (S != nullptr) ReportStray(*S, Signal, Info, Rip);
  Forward(Signal, Info, Raw);
}

void InstallHandlers() {
  if (gHandlersInstalled) return;
  struct sigaction Action {};
  Action.sa_sigaction = OnTrap;
  Action.sa_flags = SA_SIGINFO;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGSEGV, &Action, &gPreviousSegv);
  sigaction(SIGILL, &Action, &gPreviousIll);
  gHandlersInstalled = true;
}

// True when no page of [Begin, End) is accessible in this process, per its memory map.
bool Inaccessible(uintptr_t Begin, uintptr_t End) {
  std::ifstream Maps("/proc/self/maps");
  std::string Entry;
  while (std::getline(Maps, Entry)) {
    std::istringstream Fields(Entry);
    std::string Range, Permissions;
    Fields >> Range >> Permissions;
    uintptr_t From = std::stoull(Range.substr(0, Range.find('-')), nullptr, 16);
    uintptr_t To = std::stoull(Range.substr(Range.find('-') + 1), nullptr, 16);
    if (From < End && Begin < To && Permissions.compare(0, 3, "---") != 0) return false;
  }
  return true;
}

// Keeps the window's pages inaccessible for the life of the process. Where something else
// already holds them (a sanitizer's protected gap), they must be inaccessible already.
bool ReserveWindow(uintptr_t Base, uintptr_t Length, std::string &Error) {
  uintptr_t Begin = Base & ~(kPage - 1);
  uintptr_t End = (Base + Length + kPage - 1) & ~(kPage - 1);
  for (const auto &[From, To] : gReserved)
    if (From <= Begin && End <= To) return true;
  void *Got = mmap(reinterpret_cast<void *>(Begin), End - Begin, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (Got != MAP_FAILED && Got != reinterpret_cast<void *>(Begin)) munmap(Got, End - Begin);
  if (Got != reinterpret_cast<void *>(Begin) && !Inaccessible(Begin, End)) {
    Error = "the MMIO window " + Hex(Begin) + "-" + Hex(End) + " is mapped in this process, so its accesses would not trap";
    return false;
  }
  gReserved.emplace_back(Begin, End);
  return true;
}

}  // namespace

size_t FindAccessors(std::span<const uint8_t> Code) {
  auto First = std::search(Code.begin(), Code.end(), std::begin(kAccessorBlock), std::end(kAccessorBlock));
  if (First == Code.end()) return kNoAccessors;
  auto Again = std::search(First + 1, Code.end(), std::begin(kAccessorBlock), std::end(kAccessorBlock));
  return Again == Code.end() ? static_cast<size_t>(First - Code.begin()) : kManyAccessors;
}

void MakeCpuidTrap(uint8_t *Block) {
  for (const TrapPoint &P : kTrapPoints)
    if (P.Kind == Access::Cpuid) std::memcpy(Block + P.Offset, kUd2, sizeof(kUd2));
}

bool RegisterTrappedImage(uintptr_t Base, size_t Size, uintptr_t Block, Hardware &Hw, const std::string &Name,
                          std::string &Error) {
  std::lock_guard<std::mutex> Guard(gRegistration);
  for (const MmioHandler &Window : Hw.Windows())
    if (!ReserveWindow(Window.Base, Window.Length, Error)) return false;
  for (Slot &S : gSlots) {
    if (S.Base.load(std::memory_order_relaxed) != 0) continue;
    S.Size = Size;
    S.Block = Block;
    S.Hw = &Hw;
    std::snprintf(S.Name, sizeof(S.Name), "%s", Name.c_str());
    InstallHandlers();
    S.Base.store(Base, std::memory_order_release);
    return true;
  }
  Error = "too many images loaded at once";
  return false;
}

void UnregisterTrappedImage(uintptr_t Base) {
  std::lock_guard<std::mutex> Guard(gRegistration);
  for (Slot &S : gSlots)
    if (S.Base.load(std::memory_order_relaxed) == Base) S.Base.store(0, std::memory_order_release);
}

}  // namespace host
