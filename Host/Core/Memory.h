// Simulated physical memory: two arenas of real addresses (below and above 4 GiB) from which
// pool blocks and pages are carved, every block typed and owned, with guard bytes, poisoning
// of redzones and freed blocks, fault injection and leak accounting.
#pragma once

#include <Host/Core/Violations.h>
#include <Host/Platform.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {

class Memory {
 public:
  Memory(size_t Below4GBytes, size_t Above4GBytes, ViolationLog &Log);
  ~Memory();
  Memory(const Memory &) = delete;
  Memory &operator=(const Memory &) = delete;

  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer, const char *Owner);
  EFI_STATUS FreePool(VOID *Buffer, const char *Call);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE AllocType, EFI_MEMORY_TYPE Type, UINTN Pages,
                           EFI_PHYSICAL_ADDRESS *Address);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Address, UINTN Pages);

  bool SetPlacement(PoolPlacement Placement);
  PoolPlacement Placement() const { return Where; }
  bool Above4GAvailable() const { return High.Base != 0; }

  std::optional<BlockInfo> Find(uintptr_t Address) const;
  std::vector<BlockInfo> Live() const;
  size_t PeakPoolBytes() const { return PeakPool; }
  void FailAllocation(size_t Nth);
  size_t AllocationCount() const { return Attempts; }
  uint64_t LastSerial() const { return Serial; }

  // ExitBootServices: the boot-services code and data blocks still allocated go to the operating
  // system. Their bytes are overwritten with a pattern (0xEB), as the OS soon reuses them, and kept
  // off limits; FindReleased and ReleasedBlocks tell them afterwards. Other blocks stay.
  void ReleaseBootServicesMemory();
  std::optional<BlockInfo> FindReleased(uintptr_t Address) const;
  std::vector<BlockInfo> ReleasedBlocks() const;

  // Guard bytes of every live pool block; Moment names the check in the report.
  bool CheckGuards(const char *Moment);
  // Power-off: checks the guards and forgets every block; the arenas read zero again.
  void Reset();
  void *MapFixed(uintptr_t Address, size_t Length);

 private:
  struct Arena {
    uintptr_t Base = 0;
    size_t Length = 0;
    uintptr_t Rover = 0;  // next-fit cursor, so a freed block is not handed out again at once
    uintptr_t End() const { return Base + Length; }
  };
  // A live or freed block. Owner is a literal: the allocating service while the block lives,
  // the freeing one once freed. Kept small and free of heap text so that a call costs a few map
  // steps; BlockInfo is made only when asked for.
  struct Block {
    uintptr_t Start = 0;  // the whole span, guards included
    size_t Span = 0;
    uintptr_t Address = 0;
    size_t Size = 0;
    EFI_MEMORY_TYPE Type = EfiReservedMemoryType;
    bool Pages = false;
    const char *Owner = "";
    uint64_t Serial = 0;
    BlockInfo Info() const { return BlockInfo{Address, Size, Type, Pages, Owner, Serial}; }
  };
  using BlockMap = std::map<uintptr_t, Block>;

  bool ShouldFail();
  Arena *PlacementArena();
  Arena *ArenaOf(uintptr_t Start, size_t Span);
  std::optional<uintptr_t> FindNextFit(Arena &A, size_t Span, size_t Align);
  std::optional<uintptr_t> FindGap(uintptr_t Lo, uintptr_t Hi, size_t Span, size_t Align, bool TopDown) const;
  bool RangeFree(uintptr_t Start, size_t Span) const;
  void Insert(const Block &B);
  static const Block *Containing(const BlockMap &Map, uintptr_t Address);
  bool GuardsIntact(const Block &B) const;
  void ReportBadFree(uintptr_t Address, const char *Call);
  void Release(BlockMap::iterator It, const char *Call);
  // Takes B's bytes out of use: no longer counted as pool, filled with Fill, off limits.
  void Retire(const Block &B, uint8_t Fill);

  ViolationLog &Log;
  Arena Low;
  Arena High;
  PoolPlacement Where = PoolPlacement::Below4G;
  BlockMap Blocks;  // live blocks by Start
  // Freed blocks by user address, until memory is handed out over them again. A block's map
  // node moves between the two maps, so freeing allocates nothing.
  BlockMap Freed;
  BlockMap Released;  // by Start, from ExitBootServices to the next power-on
  std::vector<std::pair<void *, size_t>> Fixed;
  size_t Attempts = 0;
  size_t FailAt = 0;
  uint64_t Serial = 0;
  size_t PoolBytes = 0;
  size_t PeakPool = 0;
};

const char *MemoryTypeName(EFI_MEMORY_TYPE Type);

}  // namespace host
