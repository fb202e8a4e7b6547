// The FPDT with the performance tables it points at, and the FIDT's firmware-ID record.
#include "CheckSteps.h"
#include "Layouts.h"

#include <algorithm>

namespace osview {
namespace {

// The two FPDT record types that carry an address. kS3Pointer is also the highest of them, so the
// reserved range checked in CheckFpdt starts just above it.
constexpr uint16_t kBootPointer = 0, kS3Pointer = 1;

// Walks records of the form {Type (2), Length (1), Revision (1), ...} over Bytes from Offset,
// checking each known type's exact length; ExactLength answers 0 for types it does not know.
template <typename Known>
void WalkRecords(std::span<const uint8_t> Bytes, size_t Offset, const std::string &Owner, Known ExactLength,
                 Findings &Out, std::vector<uint16_t> *Types = nullptr) {
  while (Offset < Bytes.size()) {
    auto Record = ReadAt<RawPerformanceRecord>(Bytes, Offset);
    // A record header must fit, the length must cover that header, and the record must end within
    // Bytes. A length of 0 would otherwise loop forever; with 10 bytes left, a length of 16 ends
    // the walk.
    if (!Record || Record->Length < sizeof(RawPerformanceRecord) || Record->Length > Bytes.size() - Offset) {
      AddError(Out, "FPDTRecordLength", Owner,
               "the record at offset " + std::to_string(Offset) + " runs past the table or cannot move on");
      return;
    }
    size_t Exact = ExactLength(Record->Type);
    // A wrong length for a known type is reported, but the walk goes on by the stated length,
    // which still leads to a next record.
    if (Exact != 0 && Record->Length != Exact)
      AddError(Out, "FPDTRecordLength", Owner,
               "the type " + std::to_string(Record->Type) + " record at offset " + std::to_string(Offset) +
                   " has Length " + std::to_string(Record->Length) + ", not " + std::to_string(Exact));
    // Types are noted even when the length was wrong, so the counts in CheckFpdt include such
    // records.
    if (Types != nullptr) Types->push_back(Record->Type);
    Offset += Record->Length;
  }
}

// Reads the header first for its signature and length, then the whole table, and walks the records
// only when both reads succeed.
void CheckPointedTable(const PhysicalMemory &Memory, uint64_t Address, const char *Signature, Findings &Out) {
  auto Header = Memory.Read(Address, sizeof(RawPerformanceTableHeader));
  std::string What = std::string("the ") + Signature + " pointer " + Hex(Address);
  if (!Header || std::memcmp(Header->data(), Signature, 4) != 0) {
    AddError(Out, "FPDTPointerInvalid", "FPDT", What + (Header ? " does not lead to its signature" : " is not readable"));
    return;
  }
  uint32_t Length = ReadAt<RawPerformanceTableHeader>(*Header, 0)->Length;
  // The upper limit keeps a garbage length from asking for a huge buffer; the lower one ensures
  // that the walk can start after the header.
  auto Bytes = Length >= sizeof(RawPerformanceTableHeader) && Length <= kMaxTableLength ? Memory.Read(Address, Length)
                                                                                          : std::nullopt;
  if (!Bytes) {
    AddError(Out, "FPDTPointerInvalid", "FPDT", What + ": its Length " + std::to_string(Length) + " runs past readable memory");
    return;
  }
  // The two tables number their records separately: type 2 must be 48 bytes in the FBPT but is
  // unknown in the S3PT. Building a string compares characters rather than pointers.
  bool Boot = std::string(Signature) == "FBPT";
  WalkRecords(*Bytes, sizeof(RawPerformanceTableHeader), Signature,
              [Boot](uint16_t Type) -> size_t {
                if (Boot) return Type == 2 ? 48 : 0;  // firmware basic boot performance data
                return Type == 0 ? 24 : Type == 1 ? 32 : 0;  // basic S3 resume, basic S3 suspend
              },
              Out);
}

void CheckFpdt(const Table &Fpdt, const PhysicalMemory *Memory, Findings &Out) {
  if (Fpdt.Bytes[8] != 1) AddWarning(Out, "FPDTRevision", "FPDT", "Revision " + std::to_string(Fpdt.Bytes[8]) + " is not 1");
  std::vector<uint16_t> Types;
  WalkRecords(Fpdt.Bytes, sizeof(RawHeader), "FPDT",
              [](uint16_t Type) -> size_t { return Type == kBootPointer || Type == kS3Pointer ? 16 : 0; }, Out, &Types);
  // A boot record of the wrong length counts here, yet FpdtPointerRecords leaves it out, so it is
  // not followed below.
  size_t Boot = std::count(Types.begin(), Types.end(), kBootPointer);
  size_t S3 = std::count(Types.begin(), Types.end(), kS3Pointer);
  if (Boot != 1)
    AddError(Out, "FPDTBootPointerCount", "FPDT",
             std::to_string(Boot) + " basic boot performance pointer records, not exactly one");
  // The S3 record is optional, unlike the boot record, so only a second one is an error.
  if (S3 > 1) AddError(Out, "FPDTS3PointerCount", "FPDT", std::to_string(S3) + " S3 performance pointer records");
  for (uint16_t Type : Types)
    if (Type > kS3Pointer && Type < 0x1000)
      AddWarning(Out, "FPDTRecordType", "FPDT", "record type " + std::to_string(Type) + " is reserved");
  // Without memory to read, the FPDT is judged by its own bytes alone.
  if (Memory == nullptr) return;
  for (const auto &Pointer : FpdtPointerRecords(Fpdt))
    CheckPointedTable(*Memory, Pointer.second.Address, Pointer.second.Type == kBootPointer ? "FBPT" : "S3PT", Out);
}

void CheckFidt(const Table &Fidt, Findings &Out) {
  auto Record = ReadAt<RawFirmwareIdHeader>(Fidt.Bytes, sizeof(RawHeader));
  if (!Record) {
    AddError(Out, "FIDTRecordLength", "FIDT", "the table ends before its firmware-ID record");
    return;
  }
  // A wrong signature does not end the check, so one record can yield a finding for its signature
  // and another for its size.
  if (std::memcmp(Record->Signature, "$FID", 4) != 0)
    AddError(Out, "FIDTRecordSignature", "FIDT", "the record does not start with \"$FID\"");
  // Cannot wrap, since a record was just read from behind the header. With a 36-byte header, a
  // 100-byte table leaves room for 64.
  size_t Room = Fidt.Bytes.size() - sizeof(RawHeader);
  if (Record->RecordSize < sizeof(RawFirmwareIdHeader) || Record->RecordSize > Room)
    AddError(Out, "FIDTRecordLength", "FIDT",
             "the record size " + std::to_string(Record->RecordSize) + " does not fit the " + std::to_string(Room) +
                 " bytes after the header");
}

}  // namespace

// Skips unusable records without a finding, since WalkRecords reports them. Each offset is kept so
// that a caller can name the record.
std::vector<std::pair<size_t, RawPerformancePointer>> FpdtPointerRecords(const Table &Fpdt) {
  std::vector<std::pair<size_t, RawPerformancePointer>> Pointers;
  for (size_t Offset = sizeof(RawHeader); auto Record = ReadAt<RawPerformancePointer>(Fpdt.Bytes, Offset);) {
    if (Record->Length < sizeof(RawPerformanceRecord)) break;
    // The exact size ensures that the address belongs to this record: a type 0 record of length 8
    // is stepped over, as its address would come from the bytes after it.
    if ((Record->Type == kBootPointer || Record->Type == kS3Pointer) && Record->Length == sizeof(RawPerformancePointer))
      Pointers.emplace_back(Offset, *Record);
    Offset += Record->Length;
  }
  return Pointers;
}

// Repeated tables are each checked, and an absent one gives no finding.
void CheckPerformanceTables(const AcpiTables &View, const PhysicalMemory *Memory, Findings &Out) {
  for (const Table &Item : View.Tables) {
    if (Item.Signature == "FPDT") CheckFpdt(Item, Memory, Out);
    if (Item.Signature == "FIDT") CheckFidt(Item, Out);
  }
}

}  // namespace osview
