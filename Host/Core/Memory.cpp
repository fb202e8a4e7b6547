/*
 * Simulates firmware memory by carving pool and page allocations out of two mapped arenas, one
 * below 4 GiB and an optional one above. Blocks holds the live allocations and decides which
 * addresses are free. A free moves the record to Freed, so that a second free can be recognised,
 * and ExitBootServices moves boot-services blocks to Released. Pool blocks lie between guard bytes
 * that are checked on free, at ExitBootServices, on Reset and on destruction. Memory outside live
 * contents is marked off limits for ASan and memcheck, so the platform must lift the mark before
 * touching it.
 */
#include <Host/Core/Memory.h>

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// Clang answers through __has_feature, GCC through this macro. Should both apply, the second
// definition is identical and therefore allowed.
#define HOST_ASAN 1
#endif
#ifdef HOST_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
// The header being present is enough: outside valgrind its requests have no effect.
#define HOST_MEMCHECK 1
#endif

namespace host {
namespace {

constexpr uintptr_t k4G = 0x100000000ull;
constexpr uintptr_t kAbove4GHint = 0x300000000ull;
// Spans start on 16 bytes and the head guard is 24 bytes long, so every pool address is 8 modulo
// 16: UEFI promises pool 8-byte alignment only, and a driver that counts on more must fail here.
constexpr size_t kSpanAlign = 16;
constexpr size_t kGuard = 16;
constexpr size_t kHeadGuard = kGuard + 8;
constexpr uint8_t kGuardByte = 0xFD;
constexpr uint8_t kFreshByte = 0xAF;  // firmware pool is not zeroed; neither is ours
constexpr uint8_t kFreedByte = 0xDF;
constexpr uint8_t kReleasedByte = 0xEB;  // boot-services memory after ExitBootServices

// Align must be a power of two, since the mask relies on it: RoundUp(41, 16) is 56 & ~15, or 48.
size_t RoundUp(size_t Value, size_t Align) { return (Value + Align - 1) & ~(Align - 1); }

// The longest run of guard bytes a pool block has: the head guard, or the tail guard with the
// rounding before it.
constexpr size_t kLongestGuard = kHeadGuard > kGuard + kSpanAlign - 1 ? kHeadGuard : kGuard + kSpanAlign - 1;
// Holds 31 bytes, the larger of the 24-byte head guard and a 16-byte tail guard with up to 15
// bytes of rounding, so that one memcmp can check either guard whole.
struct GuardPattern {
  uint8_t Bytes[kLongestGuard];
  constexpr GuardPattern() : Bytes() {
    for (uint8_t &Byte : Bytes) Byte = kGuardByte;
  }
};
constexpr GuardPattern kGuardPattern;

// Redzones and freed blocks are off limits to ASan and memcheck; the platform itself lifts the
// mark for the moment it fills or checks them.
void MarkNoAccess(uintptr_t Start, size_t Length) {
#ifdef HOST_ASAN
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void *>(Start), Length);
#endif
#ifdef HOST_MEMCHECK
  VALGRIND_MAKE_MEM_NOACCESS(reinterpret_cast<void *>(Start), Length);
#endif
  (void)Start;
  (void)Length;
}

// Memcheck also takes the contents as initialised from here on, which is why fresh blocks are
// marked undefined again after they are filled.
void MarkAccessible(uintptr_t Start, size_t Length) {
#ifdef HOST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void *>(Start), Length);
#endif
#ifdef HOST_MEMCHECK
  VALGRIND_MAKE_MEM_DEFINED(reinterpret_cast<void *>(Start), Length);
#endif
  (void)Start;
  (void)Length;
}

// Contents of fresh pool and pages are garbage, as in firmware: memcheck reports their use.
void MarkUndefined(uintptr_t Start, size_t Length) {
#ifdef HOST_MEMCHECK
  VALGRIND_MAKE_MEM_UNDEFINED(reinterpret_cast<void *>(Start), Length);
#endif
  (void)Start;
  (void)Length;
}

// Returns 0 on failure, which the arenas use as "not there". Without a fixed-address flag the hint
// is only a wish, so the caller has to check where the mapping landed.
uintptr_t MapArena(void *Hint, size_t Length, int ExtraFlags) {
  void *P = mmap(Hint, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | ExtraFlags, -1, 0);
  return P == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(P);
}

// Refuses the types that describe memory nobody can allocate as such, and the values from
// EfiMaxMemoryType up to 0x6FFFFFFF.
bool ValidMemoryType(EFI_MEMORY_TYPE Type) {
  UINT32 Value = static_cast<UINT32>(Type);
  if (Value >= EfiMaxMemoryType) {
    return Value >= 0x70000000u;  // OEM and OS ranges
  }
  return Type != EfiConventionalMemory && Type != EfiPersistentMemory && Type != EfiUnacceptedMemoryType;
}

}  // namespace

const char *MemoryTypeName(EFI_MEMORY_TYPE Type) {
  // Indexed by the enum's value, so the order must follow EFI_MEMORY_TYPE and every value below
  // EfiMaxMemoryType needs a name.
  static const char *const Names[] = {
      "EfiReservedMemoryType", "EfiLoaderCode", "EfiLoaderData", "EfiBootServicesCode",
      "EfiBootServicesData", "EfiRuntimeServicesCode", "EfiRuntimeServicesData",
      "EfiConventionalMemory", "EfiUnusableMemory", "EfiACPIReclaimMemory", "EfiACPIMemoryNVS",
      "EfiMemoryMappedIO", "EfiMemoryMappedIOPortSpace", "EfiPalCode", "EfiPersistentMemory",
      "EfiUnacceptedMemoryType"};
  UINT32 Value = static_cast<UINT32>(Type);
  return Value < EfiMaxMemoryType ? Names[Value] : "OemMemoryType";
}

Memory::Memory(size_t Below4GBytes, size_t Above4GBytes, ViolationLog &Log) : Log(Log) {
  Low.Length = RoundUp(Below4GBytes, EFI_PAGE_SIZE);
  Low.Base = MapArena(nullptr, Low.Length, MAP_32BIT);
  // The low arena is required, so failure throws. The high one may be missing and then keeps Base
  // 0.
  if (Low.Base == 0 || Low.End() > k4G) {
    if (Low.Base != 0) munmap(reinterpret_cast<void *>(Low.Base), Low.Length);
    throw std::runtime_error("platform: no memory below 4 GiB for the simulated arena");
  }
  High.Length = RoundUp(Above4GBytes, EFI_PAGE_SIZE);
  High.Base = MapArena(reinterpret_cast<void *>(kAbove4GHint), High.Length, 0);
  // The kernel may ignore the hint; an arena that starts below 4 GiB would defeat its purpose and
  // is given back.
  if (High.Base != 0 && High.Base < k4G) {
    munmap(reinterpret_cast<void *>(High.Base), High.Length);
    High.Base = 0;
  }
  // Also sets up a new object: it marks both arenas off limits and puts each Rover at its arena's
  // base.
  Reset();
}

Memory::~Memory() {
  // Has to come before the unmapping, because the guards are read from the arenas.
  CheckGuards("when the platform was destroyed");
  for (Arena *A : {&Low, &High}) {
    if (A->Base != 0) {
      MarkAccessible(A->Base, A->Length);
      munmap(reinterpret_cast<void *>(A->Base), A->Length);
    }
  }
  for (auto &[Address, Length] : Fixed) {
    munmap(Address, Length);
  }
}

bool Memory::SetPlacement(PoolPlacement Placement) {
  if (Placement == PoolPlacement::Above4G && !Above4GAvailable()) {
    // A refused request still changes the setting: placement falls back to the low arena.
    Where = PoolPlacement::Below4G;
    return false;
  }
  Where = Placement;
  return true;
}

// Counts from now: with 5 attempts made, Nth 2 sets FailAt to 7, so the second allocation from
// here fails. Zero disarms.
void Memory::FailAllocation(size_t Nth) { FailAt = Nth == 0 ? 0 : Attempts + Nth; }

// Fires once, then disarms itself. Requests refused before this call do not count as attempts.
bool Memory::ShouldFail() {
  Attempts++;
  if (FailAt != 0 && Attempts == FailAt) {
    FailAt = 0;
    return true;
  }
  return false;
}

Memory::Arena *Memory::PlacementArena() { return Where == PoolPlacement::Above4G ? &High : &Low; }

Memory::Arena *Memory::ArenaOf(uintptr_t Start, size_t Span) {
  for (Arena *A : {&Low, &High}) {
    // Compares by subtraction, so a huge Start or Span cannot wrap around and appear to fit.
    if (A->Base != 0 && Start >= A->Base && Span <= A->Length && Start - A->Base <= A->Length - Span) {
      return A;
    }
  }
  return nullptr;
}

// First gap of Span bytes in [Lo, Hi), the lowest one or (TopDown) the highest one.
std::optional<uintptr_t> Memory::FindGap(uintptr_t Lo, uintptr_t Hi, size_t Span, size_t Align, bool TopDown) const {
  if (Hi < Lo || Hi - Lo < Span) return std::nullopt;
  if (!TopDown) {
    uintptr_t Cursor = RoundUp(Lo, Align);
    // Steps back one block, as the one that starts at or before Cursor may reach past it.
    auto It = Blocks.upper_bound(Cursor);
    if (It != Blocks.begin()) --It;
    for (; It != Blocks.end() && It->first < Hi; ++It) {
      uintptr_t End = It->first + It->second.Span;
      if (End <= Cursor) continue;
      if (It->first >= Cursor && It->first - Cursor >= Span) break;
      // For example, with Lo 0x1000, Span and Align 0x1000 and a block covering 0x1000 to 0x2800,
      // Cursor moves to 0x3000, the first aligned address after the block.
      Cursor = RoundUp(End, Align);
    }
    if (Cursor <= Hi && Hi - Cursor >= Span) return Cursor;
    return std::nullopt;
  }
  uintptr_t Candidate = (Hi - Span) & ~(Align - 1);
  auto It = Blocks.lower_bound(Hi);
  while (It != Blocks.begin()) {
    --It;
    uintptr_t End = It->first + It->second.Span;
    // Blocks are sorted and do not overlap, so once one ends at or below Candidate, all lower ones
    // do too and the gap is free.
    if (End <= Candidate) break;
    // Stops before the subtraction below could land under Lo or wrap past zero.
    if (It->first < Lo + Span) return std::nullopt;
    Candidate = (It->first - Span) & ~(Align - 1);
  }
  if (Candidate >= Lo) return Candidate;
  return std::nullopt;
}

// Searches on from the end of the last allocation found this way, which puts off the reuse of
// freed memory. Only when nothing fits there does it search the whole arena, including a gap that
// straddles Rover.
std::optional<uintptr_t> Memory::FindNextFit(Arena &A, size_t Span, size_t Align) {
  auto Found = FindGap(A.Rover, A.End(), Span, Align, false);
  if (!Found) Found = FindGap(A.Base, A.End(), Span, Align, false);
  if (Found) A.Rover = *Found + Span;
  return Found;
}

// Live blocks do not overlap, so the last one that starts before the range's end is the only one
// that needs checking.
bool Memory::RangeFree(uintptr_t Start, size_t Span) const {
  auto It = Blocks.lower_bound(Start + Span);
  if (It == Blocks.begin()) return true;
  --It;
  return It->first + It->second.Span <= Start;
}

// The records of freed blocks inside the new span are dropped; the node of one of them is
// reused for the new block.
void Memory::Insert(const Block &B) {
  auto First = Freed.lower_bound(B.Start);
  auto Last = Freed.lower_bound(B.Start + B.Span);
  if (First == Last) {
    Blocks.emplace(B.Start, B);
    return;
  }
  // The increment happens before extract invalidates the old iterator. A node's key can be changed
  // only while it is outside a map.
  auto Node = Freed.extract(First++);
  Freed.erase(First, Last);
  Node.key() = B.Start;
  Node.mapped() = B;
  Blocks.insert(std::move(Node));
}

const Memory::Block *Memory::Containing(const BlockMap &Map, uintptr_t Address) {
  auto It = Map.upper_bound(Address);
  if (It == Map.begin()) return nullptr;
  --It;
  const Block &I = It->second;
  // The second test lets a zero-size block be found at its own address. Addresses in the guards
  // belong to no block.
  bool Inside = Address >= I.Address && (Address - I.Address < I.Size || Address == I.Address);
  return Inside ? &It->second : nullptr;
}

EFI_STATUS Memory::AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer, const char *Owner) {
  if (Buffer == nullptr || !ValidMemoryType(Type)) return EFI_INVALID_PARAMETER;
  *Buffer = nullptr;
  Arena *A = PlacementArena();
  // The size test comes first and also keeps the Span sum below from overflowing.
  if (Size > A->Length || ShouldFail()) return EFI_OUT_OF_RESOURCES;
  // For Size 100 the sum 24 + 100 + 16 = 140 rounds up to 144; the caller gets Start + 24 and the
  // tail guard takes the remaining 20 bytes.
  size_t Span = RoundUp(kHeadGuard + Size + kGuard, kSpanAlign);
  auto Start = FindNextFit(*A, Span, kSpanAlign);
  if (!Start) return EFI_OUT_OF_RESOURCES;

  Block B{*Start, Span, *Start + kHeadGuard, Size, Type, false, Owner, ++Serial};
  uintptr_t Tail = B.Address + Size;
  MarkAccessible(B.Start, Span);
  std::memset(reinterpret_cast<void *>(B.Start), kGuardByte, kHeadGuard);
  std::memset(reinterpret_cast<void *>(B.Address), kFreshByte, Size);
  std::memset(reinterpret_cast<void *>(Tail), kGuardByte, B.Start + Span - Tail);
  MarkNoAccess(B.Start, kHeadGuard);
  MarkNoAccess(Tail, B.Start + Span - Tail);
  // Must follow the memset, which would otherwise leave the bytes counted as initialised.
  MarkUndefined(B.Address, Size);
  Insert(B);

  PoolBytes += Size;
  if (PoolBytes > PeakPool) PeakPool = PoolBytes;
  *Buffer = reinterpret_cast<VOID *>(B.Address);
  return EFI_SUCCESS;
}

// Only the guards are unmarked for the check, so memcheck keeps what it knows of the contents.
bool Memory::GuardsIntact(const Block &B) const {
  if (B.Pages) return true;
  uintptr_t Tail = B.Address + B.Size;
  size_t TailLength = B.Start + B.Span - Tail;
  MarkAccessible(B.Start, kHeadGuard);
  MarkAccessible(Tail, TailLength);
  bool Intact = std::memcmp(reinterpret_cast<const void *>(B.Start), kGuardPattern.Bytes, kHeadGuard) == 0 &&
                std::memcmp(reinterpret_cast<const void *>(Tail), kGuardPattern.Bytes, TailLength) == 0;
  MarkNoAccess(B.Start, kHeadGuard);
  MarkNoAccess(Tail, TailLength);
  return Intact;
}

// Tells the two cases apart by the Freed record, in which Owner names the call that freed the
// block. Once a new block covers that address the record is gone, and a late second free is
// reported as foreign.
void Memory::ReportBadFree(uintptr_t Address, const char *Call) {
  auto It = Freed.find(Address);
  if (It != Freed.end()) {
    Log.Report(std::string("double free: ") + Call + "(" + Hex(Address) + ") of a block already freed by " +
               It->second.Owner);
  } else {
    Log.Report(std::string("foreign free: ") + Call + "(" + Hex(Address) + ") of memory that was never allocated");
  }
}

void Memory::Retire(const Block &B, uint8_t Fill) {
  if (!B.Pages) PoolBytes -= B.Size;
  MarkAccessible(B.Start, B.Span);
  std::memset(reinterpret_cast<void *>(B.Start), Fill, B.Span);
  MarkNoAccess(B.Start, B.Span);
}

void Memory::Release(BlockMap::iterator It, const char *Call) {
  Block &B = It->second;
  // Checked before Retire, which overwrites the guards along with the contents.
  if (!GuardsIntact(B)) {
    Log.Report("overrun: guard bytes around pool block " + Hex(B.Address) + " (" + std::to_string(B.Size) +
               " bytes by " + B.Owner + ") overwritten, found at " + Call);
  }
  Retire(B, kFreedByte);
  auto Node = Blocks.extract(It);
  // Blocks is keyed by Start but Freed by the address the caller held, since that is what a
  // repeated free passes in.
  Node.key() = Node.mapped().Address;
  Node.mapped().Owner = Call;
  Freed.insert(std::move(Node));  // Insert cleared the span of older records
}

EFI_STATUS Memory::FreePool(VOID *Buffer, const char *Call) {
  uintptr_t Address = reinterpret_cast<uintptr_t>(Buffer);
  // A pool block starts 24 bytes before the caller's pointer. A pointer into the middle of a
  // block, or to pages, fails the tests below and is reported without freeing anything.
  auto It = Blocks.find(Address - kHeadGuard);
  if (Buffer == nullptr || It == Blocks.end() || It->second.Pages || It->second.Address != Address) {
    ReportBadFree(Address, Call);
    return EFI_INVALID_PARAMETER;
  }
  Release(It, Call);
  return EFI_SUCCESS;
}

EFI_STATUS Memory::AllocatePages(EFI_ALLOCATE_TYPE AllocType, EFI_MEMORY_TYPE Type, UINTN Pages,
                                 EFI_PHYSICAL_ADDRESS *Address) {
  if (Address == nullptr || AllocType < AllocateAnyPages || AllocType >= MaxAllocateType || !ValidMemoryType(Type)) {
    return EFI_INVALID_PARAMETER;
  }
  // Zero pages is no allocation at all; firmware has no answer for it, so refuse it plainly.
  if (Pages == 0) return EFI_INVALID_PARAMETER;
  if (AllocType == AllocateAddress && (*Address & EFI_PAGE_MASK) != 0) return EFI_INVALID_PARAMETER;
  // Compared in pages, so the multiplication into Span cannot overflow.
  if (Pages > (High.Length > Low.Length ? High.Length : Low.Length) / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  if (ShouldFail()) return EFI_OUT_OF_RESOURCES;

  size_t Span = Pages * EFI_PAGE_SIZE;
  std::optional<uintptr_t> Start;
  if (AllocType == AllocateAnyPages) {
    Start = FindNextFit(*PlacementArena(), Span, EFI_PAGE_SIZE);
  } else if (AllocType == AllocateMaxAddress) {
    // The highest pages that end at or below the limit, as firmware hands them out.
    for (Arena *A : {&High, &Low}) {
      if (A->Base == 0 || *Address < A->Base) continue;
      // The limit is the last usable byte: 0x7FFFFFFF gives Hi 0x80000000, while 0x7FFFF000 rounds
      // down to itself. A limit at or past the arena's end takes End() instead, so adding 1 never
      // wraps.
      uintptr_t Hi = *Address - A->Base >= A->Length ? A->End() : ((*Address + 1) & ~uintptr_t{EFI_PAGE_MASK});
      Start = FindGap(A->Base, Hi, Span, EFI_PAGE_SIZE, true);
      if (Start) break;
    }
  } else if (ArenaOf(*Address, Span) != nullptr && RangeFree(*Address, Span)) {
    Start = *Address;
  } else {
    // A fixed address that is taken or outside the arenas is "not found"; the other two kinds of
    // request run out of resources.
    return EFI_NOT_FOUND;
  }
  if (!Start) return EFI_OUT_OF_RESOURCES;

  Block B{*Start, Span, *Start, Span, Type, true, "AllocatePages", ++Serial};
  MarkAccessible(B.Start, Span);
  std::memset(reinterpret_cast<void *>(B.Start), kFreshByte, Span);
  MarkUndefined(B.Start, Span);
  Insert(B);
  *Address = *Start;
  return EFI_SUCCESS;
}

EFI_STATUS Memory::FreePages(EFI_PHYSICAL_ADDRESS Address, UINTN Pages) {
  auto It = Blocks.find(Address);
  if (It == Blocks.end() || !It->second.Pages) {
    ReportBadFree(Address, "FreePages");
    return EFI_NOT_FOUND;
  }
  // Pages are freed only as a whole allocation; on a mismatch the block stays live.
  if (It->second.Span != Pages * EFI_PAGE_SIZE) {
    Log.Report("FreePages(" + Hex(Address) + ", " + std::to_string(Pages) + ") does not match the allocation of " +
               std::to_string(It->second.Span / EFI_PAGE_SIZE) + " pages");
    return EFI_NOT_FOUND;
  }
  Release(It, "FreePages");
  return EFI_SUCCESS;
}

std::optional<BlockInfo> Memory::Find(uintptr_t Address) const {
  const Block *B = Containing(Blocks, Address);
  if (B == nullptr) return std::nullopt;
  return B->Info();
}

void Memory::ReleaseBootServicesMemory() {
  CheckGuards("at ExitBootServices");
  for (auto It = Blocks.begin(); It != Blocks.end();) {
    Block &B = It->second;
    if (B.Type != EfiBootServicesCode && B.Type != EfiBootServicesData) {
      ++It;
      continue;
    }
    Retire(B, kReleasedByte);
    // Moves the iterator on before its node leaves the map. The node keeps Start as its key, as
    // Containing needs.
    Released.insert(Blocks.extract(It++));
  }
}

std::optional<BlockInfo> Memory::FindReleased(uintptr_t Address) const {
  const Block *B = Containing(Released, Address);
  if (B == nullptr) return std::nullopt;
  return B->Info();
}

std::vector<BlockInfo> Memory::ReleasedBlocks() const {
  std::vector<BlockInfo> Result;
  for (const auto &[Start, B] : Released) Result.push_back(B.Info());
  return Result;
}

std::vector<BlockInfo> Memory::Live() const {
  std::vector<BlockInfo> Result;
  for (const auto &[Start, B] : Blocks) {
    Result.push_back(B.Info());
  }
  return Result;
}

// Goes through every live block instead of stopping at the first damaged one. Nothing is repaired,
// so the same damage is reported again at the next check.
bool Memory::CheckGuards(const char *Moment) {
  bool Intact = true;
  for (const auto &[Start, B] : Blocks) {
    if (!GuardsIntact(B)) {
      Intact = false;
      Log.Report("overrun: guard bytes around pool block " + Hex(B.Address) + " (" + std::to_string(B.Size) +
                 " bytes by " + B.Owner + ") overwritten, found " + Moment);
    }
  }
  return Intact;
}

void Memory::Reset() {
  CheckGuards("at the end of the boot");
  Blocks.clear();
  Freed.clear();
  Released.clear();
  for (Arena *A : {&Low, &High}) {
    if (A->Base == 0) continue;
    MarkAccessible(A->Base, A->Length);
    madvise(reinterpret_cast<void *>(A->Base), A->Length, MADV_DONTNEED);  // reads zero again
    MarkNoAccess(A->Base, A->Length);
    // Back to the base, so that the next boot's searches start from the same place.
    A->Rover = A->Base;
  }
  // FailAt is above Attempts while armed, so this cannot reach zero: 7 with 5 attempts made
  // becomes 2.
  if (FailAt != 0) FailAt -= Attempts;  // an armed failure still counts from when it was armed
  Attempts = 0;
  Serial = 0;
  PoolBytes = 0;
  PeakPool = 0;
}

void *Memory::MapFixed(uintptr_t Address, size_t Length) {
  if ((Address & EFI_PAGE_MASK) != 0 || Length == 0) return nullptr;
  size_t Span = RoundUp(Length, EFI_PAGE_SIZE);
  void *Want = reinterpret_cast<void *>(Address);
  // MAP_FIXED_NOREPLACE makes the call fail where something is already mapped, instead of
  // replacing it.
  void *Got = mmap(Want, Span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (Got == MAP_FAILED) return nullptr;
  // Older kernels and valgrind take the flag as a mere hint.
  if (Got != Want) {
    munmap(Got, Span);
    return nullptr;
  }
  // Recorded for the destructor to unmap; Reset leaves these ranges and their contents alone.
  Fixed.emplace_back(Got, Span);
  return Got;
}

}  // namespace host
