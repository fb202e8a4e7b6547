// One measured operation per run, for callgrind: each measured step is a function of its own
// (Measured*, Reference*) whose inclusive count callgrind_annotate reports; nothing is timed, so
// the counts repeat. Bench/ScaleCallgrind.sh runs the whole matrix.
//   ScaleOnce boot CPUS IOAPICS [DSDT.aml]   start-up, ReadyToBoot and MP table of a generated board
//   ScaleOnce install N                     N SSDTs of 1 KiB installed one by one after ReadyToBoot
//   ScaleOnce walk DSDT.aml                 a full GetChild walk of an installed definition block
//   ScaleOnce find DSDT.aml PATH            one FindPath from the block's root handle
//   ScaleOnce asl large | server BRIDGES CPUS | board CPUS BOARD.asl   prints generated ASL
// Each prints the pool allocations of its measured step.
#include <Bench/GeneratedAsl.h>
#include <Bench/SdtWalk.h>
#include <Host/Board/Board.h>
#include <Host/Machine.h>
#include <Uefi/Acpi/Fadt.h>
#include <Uefi/Guids.h>
#include <Uefi/Protocol/AcpiSdt.h>
#include <Uefi/Protocol/AcpiTable.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Picks a mode from the first argument, prepares its input and runs the counted work in
// out-of-line functions, so that set-up stays outside their counts. The asl mode returns before
// any machine exists, and boot builds its own machine so that the start-up itself can be measured.
// The other modes share a default machine that is already booted, because they need the driver's
// protocols. Their pool figures are differences between readings of the platform's counter taken
// right around the measured call. Any failed step ends the process through Fail.
#define MEASURED extern "C" __attribute__((noinline, used))

namespace {

// Being noreturn, it lets callers use a checked pointer or status straight afterwards without an
// else branch. std::exit does not destroy main's local objects, so a machine alive at that point
// is not torn down.
[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "ScaleOnce: %s\n", What);
  std::exit(1);
}

// Only a file that cannot be opened is an error here; an empty one yields an empty vector.
std::vector<uint8_t> ReadFile(const char *Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) Fail("cannot read the AML file");
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

// Sockets of 16 cores x 2 threads (or fewer when the board is smaller), APIC IDs packed per
// socket; x2APIC once the IDs reach the xAPIC broadcast ID.
host::Board GeneratedBoard(unsigned Cpus, unsigned IoApics) {
  // Starts from the default board and replaces only the processor and I/O APIC lists and the
  // fields that depend on them, so everything else matches the other benchmarks.
  host::Board B = host::DefaultBoard();
  unsigned PerSocket = Cpus < 32 ? Cpus : 32;
  B.Processors.clear();
  // IDs run from 0 to Cpus - 1: 255 processors end at ID 254, while 256 would need ID 255.
  B.X2Apic = Cpus > 255;
  B.Msr35 = (uint64_t{PerSocket / 2 == 0 ? 1 : PerSocket / 2} << 16) | (PerSocket < 2 ? PerSocket : 2);
  for (unsigned Index = 0; Index < Cpus; Index++) {
    host::ProcessorDesc P;
    P.ApicId = Index;
    P.Bsp = Index == 0;
    // With 32 per socket, index 37 is package 1, core 2, thread 1. A count that is not a multiple
    // of 32 leaves the last socket partly filled. For zero processors PerSocket is 0, but the loop
    // body, and so the division, is not reached.
    P.Package = Index / PerSocket;
    P.Core = (Index % PerSocket) / 2;
    P.Thread = Index % 2;
    P.Cpuid.Eax = 0x00050657;
    P.Cpuid.Ecx = 0x7FFEFBFF;
    P.Cpuid.Edx = 0xBFEBFBFF;
    // The top byte holds only the low 8 bits of the index: 300 is stored as 44, while ApicId above
    // keeps the full value.
    P.Cpuid.Ebx = ((Index & 0xFF) << 24) | ((PerSocket & 0xFF) << 16) | (8 << 8);
    B.Processors.push_back(P);
  }
  B.IoApics.clear();
  for (unsigned Index = 0; Index < IoApics; Index++) {
    host::IoApicDesc A;
    A.Address = 0xFEC00000u + Index * 0x1000u;
    A.Id = static_cast<uint8_t>(8 + Index);
    // This is the highest entry index, not a count: the first I/O APIC has 24 entries and the
    // others 32.
    A.MaxRedirEntry = Index == 0 ? 23 : 31;
    B.IoApics.push_back(A);
  }
  return B;
}

// Addresses are used directly as pointers, and address 0 becomes nullptr, which the callers test
// for.
const EFI_ACPI_DESCRIPTION_HEADER *TableAt(uint64_t Address) {
  return reinterpret_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(static_cast<uintptr_t>(Address));
}

// The root tables, their entries and the FADTs' DSDTs, each once.
std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> PublishedTables(const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *Rsdp) {
  std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> Tables;
  // Compares by address, so a table named by both root tables, or by both DSDT fields of a FADT,
  // is listed and later counted once.
  auto Add = [&Tables](const EFI_ACPI_DESCRIPTION_HEADER *Table) {
    if (Table != nullptr && std::find(Tables.begin(), Tables.end(), Table) == Tables.end()) Tables.push_back(Table);
  };
  const EFI_ACPI_DESCRIPTION_HEADER *Roots[] = {TableAt(Rsdp->RsdtAddress), TableAt(Rsdp->XsdtAddress)};
  for (size_t Root = 0; Root < 2; Root++) {
    if (Roots[Root] == nullptr) continue;
    Add(Roots[Root]);
    // RSDT entries are 4 bytes wide and XSDT entries 8.
    size_t EntrySize = Root == 0 ? 4 : 8;
    const uint8_t *Entries = reinterpret_cast<const uint8_t *>(Roots[Root] + 1);
    // Length has to cover at least the header, since the subtraction is unsigned. An XSDT of 60
    // bytes leaves 24 after its 36-byte header, which is three entries; a trailing partial entry
    // is ignored.
    for (size_t At = 0; At + EntrySize <= Roots[Root]->Length - sizeof(EFI_ACPI_DESCRIPTION_HEADER); At += EntrySize) {
      uint64_t Address = 0;
      // Entries follow a 36-byte header, so the 8-byte ones may be misaligned and are copied
      // instead of dereferenced. A 4-byte entry fills the low half of the zeroed variable on a
      // little-endian host.
      std::memcpy(&Address, Entries + At, EntrySize);
      Add(TableAt(Address));
    }
  }
  // Add appends to the vector during this loop and may reallocate it, which would invalidate
  // iterators but not an index.
  for (size_t Index = 0; Index < Tables.size(); Index++) {
    if (Tables[Index]->Signature != EFI_ACPI_FADT_SIGNATURE) continue;
    auto *Fadt = reinterpret_cast<const EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE *>(Tables[Index]);
    Add(TableAt(Fadt->Dsdt));
    // A shorter, older FADT ends before XDsdt, and reading the field there would pick up bytes
    // outside the table.
    if (Fadt->Header.Length >= offsetof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE, XDsdt) + sizeof(UINT64)) {
      Add(TableAt(Fadt->XDsdt));
    }
  }
  return Tables;
}

// The cast from the untyped pointer is unchecked, so Protocol must be the type that belongs to
// Guid. The machine must have booted first, because the driver's start-up provides these
// protocols.
template <typename Protocol>
Protocol *Find(host::Machine &M, const EFI_GUID &Guid) {
  auto *Found = static_cast<Protocol *>(M.platform().FindProtocol(Guid));
  if (Found == nullptr) Fail("a protocol of the driver is missing");
  return Found;
}

}  // namespace

MEASURED void MeasuredBoot(host::Machine *M) {
  if (M->Boot() != EFI_SUCCESS) Fail("the driver did not start");
  M->ReadyToBoot();
}

// Installs the same bytes again and again to fill the table store before the last install is
// measured. A Count of 0, which a run with N = 1 passes, does nothing.
MEASURED void MeasuredInstallRun(EFI_ACPI_TABLE_PROTOCOL *Tables, std::vector<uint8_t> *Ssdt, unsigned Count) {
  for (unsigned Index = 0; Index < Count; Index++) {
    UINTN Key = 0;
    if (Tables->InstallAcpiTable(Tables, Ssdt->data(), Ssdt->size(), &Key) != EFI_SUCCESS) Fail("install failed");
  }
}

// Kept apart from the run so that its count is the cost of a single install with N - 1 tables
// already present.
MEASURED void MeasuredInstallLast(EFI_ACPI_TABLE_PROTOCOL *Tables, std::vector<uint8_t> *Ssdt) {
  UINTN Key = 0;
  if (Tables->InstallAcpiTable(Tables, Ssdt->data(), Ssdt->size(), &Key) != EFI_SUCCESS) Fail("install failed");
}

// What any republication must do at least: copy the published bytes and sum them.
MEASURED uint8_t ReferenceCopyChecksum(const uint8_t *Bytes, size_t Size, uint8_t *Into) {
  std::memcpy(Into, Bytes, Size);
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) Sum = static_cast<uint8_t>(Sum + Into[Index]);
  return Sum;
}

MEASURED uint8_t ReferenceLinearPass(const uint8_t *Bytes, size_t Size) {
  uint8_t Sum = 0;
  for (size_t Index = 0; Index < Size; Index++) {
    Sum = static_cast<uint8_t>(Sum + Bytes[Index]);
    // Being volatile, the statement also keeps the whole call alive although main ignores the
    // returned sum.
    asm volatile("" : "+r"(Sum));  // one byte at a time, as a walk reads them
  }
  return Sum;
}

MEASURED size_t MeasuredWalk(EFI_ACPI_SDT_PROTOCOL *Sdt, EFI_ACPI_HANDLE Root) { return bench::WalkBelow(Sdt, Root); }

// Closing the found handle is part of the measured count. A success status that comes with no
// handle is reported as EFI_NOT_FOUND, so the printed status cannot hide a miss.
MEASURED EFI_STATUS MeasuredFindPath(EFI_ACPI_SDT_PROTOCOL *Sdt, EFI_ACPI_HANDLE Root, char *Path) {
  EFI_ACPI_HANDLE Found = nullptr;
  EFI_STATUS Status = Sdt->FindPath(Root, Path, &Found);
  if (Status == EFI_SUCCESS && Found != nullptr) Sdt->Close(Found);
  return Found == nullptr ? EFI_NOT_FOUND : Status;
}

int main(int argc, char **argv) {
  std::string Mode = argc > 1 ? argv[1] : "";
  if (Mode == "asl" && argc >= 3) {
    std::string Kind = argv[2];
    if (Kind == "large") {
      std::fputs(bench::LargeBlockAsl().c_str(), stdout);
    } else if (Kind == "server" && argc >= 5) {
      std::fputs(bench::ServerAsl(static_cast<unsigned>(std::atoi(argv[3])), static_cast<unsigned>(std::atoi(argv[4]))).c_str(), stdout);
    } else if (Kind == "board" && argc >= 5) {
      std::ifstream In(argv[4]);
      std::string Asl((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
      // Covers both a file that could not be opened and one without content, as either leaves the
      // string empty.
      if (Asl.empty()) Fail("cannot read the board's ASL");
      std::fputs(bench::WithProcessorDevices(Asl, static_cast<unsigned>(std::atoi(argv[3]))).c_str(), stdout);
    } else {
      Fail("asl large | server BRIDGES CPUS | board CPUS FILE");
    }
    return 0;
  }
  if (Mode == "boot" && argc >= 4) {
    host::Board B = GeneratedBoard(static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])));
    if (argc > 4) B.Dsdt = ReadFile(argv[4]);
    // Read before B is moved into the machine, after which its contents should not be relied on.
    // The matching setting has to be applied before the boot that is to use it.
    bool X2Apic = B.X2Apic;
    host::Machine M(std::move(B));
    if (X2Apic) M.ApplySetting("IntelSetup.X2ApicMode", "1");
    MeasuredBoot(&M);
    std::printf("pool allocations %zu, peak pool bytes %zu\n", M.platform().AllocationCount(),
                M.platform().PeakPoolBytes());
    return 0;
  }
  host::Machine M(host::DefaultBoard());
  if (M.Boot() != EFI_SUCCESS) Fail("the driver did not start");
  if (Mode == "install" && argc >= 3) {
    unsigned Count = static_cast<unsigned>(std::atoi(argv[2]));
    // Zero would make Count - 1 below wrap around to 4294967295 installs.
    if (Count == 0) Fail("install at least one table");
    M.ReadyToBoot();
    auto *Tables = Find<EFI_ACPI_TABLE_PROTOCOL>(M, gEfiAcpiTableProtocolGuid);
    std::vector<uint8_t> Ssdt(1024, 0);
    std::memcpy(Ssdt.data(), "SSDT", 4);
    uint32_t Length = static_cast<uint32_t>(Ssdt.size());
    std::memcpy(Ssdt.data() + 4, &Length, 4);
    Ssdt[8] = 2;
    uint8_t Sum = 0;
    // Summed while the checksum byte is still 0. The signature, length 0x400 and revision 2 add up
    // to 0x144, so the low byte is 0x44 and the checksum becomes 0xBC, bringing the total to 0
    // modulo 256.
    for (uint8_t Byte : Ssdt) Sum = static_cast<uint8_t>(Sum + Byte);
    Ssdt[9] = static_cast<uint8_t>(0 - Sum);
    size_t Before = M.platform().AllocationCount();
    MeasuredInstallRun(Tables, &Ssdt, Count - 1);
    size_t Middle = M.platform().AllocationCount();
    MeasuredInstallLast(Tables, &Ssdt);
    size_t After = M.platform().AllocationCount();
    // What a rebuild of the publication would copy: the root tables and every table they name,
    // the DSDTs the FADTs name included (the FACS is not copied).
    auto *Rsdp = static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(
        M.platform().FindConfigurationTable(gEfiAcpi20TableGuid));
    if (Rsdp == nullptr) Fail("nothing published");
    std::vector<const EFI_ACPI_DESCRIPTION_HEADER *> Published = PublishedTables(Rsdp);
    size_t Bytes = sizeof(*Rsdp);
    for (const EFI_ACPI_DESCRIPTION_HEADER *Table : Published) Bytes += Table->Length;
    // One buffer holds the RSDP and then each table in its own slice. Sizing and copying go
    // through the same list, so At ends exactly at Bytes.
    std::vector<uint8_t> Into(Bytes);
    size_t At = 0;
    ReferenceCopyChecksum(reinterpret_cast<const uint8_t *>(Rsdp), sizeof(*Rsdp), Into.data());
    At += sizeof(*Rsdp);
    for (const EFI_ACPI_DESCRIPTION_HEADER *Table : Published) {
      ReferenceCopyChecksum(reinterpret_cast<const uint8_t *>(Table), Table->Length, Into.data() + At);
      At += Table->Length;
    }
    std::printf("pool allocations: run %zu, last install %zu; published bytes %zu\n", Middle - Before,
                After - Middle, Bytes);
    return 0;
  }
  if ((Mode == "walk" && argc >= 3) || (Mode == "find" && argc >= 4)) {
    std::vector<uint8_t> Aml = ReadFile(argv[2]);
    auto *Tables = Find<EFI_ACPI_TABLE_PROTOCOL>(M, gEfiAcpiTableProtocolGuid);
    auto *Sdt = Find<EFI_ACPI_SDT_PROTOCOL>(M, gEfiAcpiSdtProtocolGuid);
    UINTN Key = 0;
    EFI_ACPI_HANDLE Root = nullptr;
    if (Tables->InstallAcpiTable(Tables, Aml.data(), Aml.size(), &Key) != EFI_SUCCESS) Fail("install failed");
    if (Sdt->OpenSdt(Key, &Root) != EFI_SUCCESS) Fail("OpenSdt failed");
    // The key returned by the install is used as the address of the stored table, so the reference
    // pass reads the same memory as the walk or lookup.
    const auto *Stored = reinterpret_cast<const uint8_t *>(Key);
    ReferenceLinearPass(Stored, Aml.size());
    // Read after the install and OpenSdt, so their allocations are left out of the printed
    // difference.
    size_t Before = M.platform().AllocationCount();
    if (Mode == "walk") {
      size_t Terms = MeasuredWalk(Sdt, Root);
      std::printf("terms %zu, bytes %zu, pool allocations %zu\n", Terms, Aml.size(),
                  M.platform().AllocationCount() - Before);
    } else {
      // FindPath takes a writable char pointer, hence the copy of the argument. A failed lookup is
      // printed as a status and does not change the exit code.
      std::string Path = argv[3];
      EFI_STATUS Status = MeasuredFindPath(Sdt, Root, Path.data());
      std::printf("FindPath %s: status 0x%llx, pool allocations %zu\n", argv[3], static_cast<unsigned long long>(Status),
                  M.platform().AllocationCount() - Before);
    }
    Sdt->Close(Root);
    return 0;
  }
  // Reached for an unknown mode or too few arguments, after the default machine has already
  // booted.
  std::fprintf(stderr, "usage: ScaleOnce boot CPUS IOAPICS [DSDT.aml] | install N | walk AML | find AML PATH | asl ...\n");
  return 2;
}
