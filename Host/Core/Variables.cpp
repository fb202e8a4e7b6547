/*
 * Implements the UEFI variable services over one ordered map keyed by name and vendor GUID, with
 * host-side calls that reach the same map directly. The service calls check their arguments first;
 * Get and Set then look for an injected failure before they touch the map. Set passes a checked
 * request to Store, which decides between deleting, creating, replacing and appending. Storage use
 * is not cached: Used adds it up from the map when a limit or the remaining space is needed.
 */
#include <Host/Core/Variables.h>

#include <cstring>

namespace host {
namespace {

// Storage limits chosen for a server's variable flash; QueryVariableInfo reports them.
constexpr size_t kStorageBytes = 256 * 1024;
constexpr size_t kMaxVariableBytes = 64 * 1024;  // name and data together

constexpr UINT32 kAccessBits = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kUnsupportedBits = EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                    0x10u;  // the deprecated authenticated-write bit
// Bits outside this mask are an invalid parameter, while the unsupported ones within it get
// EFI_UNSUPPORTED, so both groups must be listed here.
constexpr UINT32 kKnownBits = kAccessBits | kUnsupportedBits | EFI_VARIABLE_APPEND_WRITE;

// The name counts with its terminator: 4 characters and 10 data bytes take (4 + 1) * 2 + 10 = 20
// bytes.
size_t Footprint(const std::u16string &Name, size_t DataSize) { return (Name.size() + 1) * sizeof(CHAR16) + DataSize; }

}  // namespace

// GetNextName walks the map in this order. The GUID's raw bytes only break ties between equal
// names; their order has no meaning beyond being consistent.
bool VariableStore::Key::operator<(const Key &Other) const {
  if (Name != Other.Name) return Name < Other.Name;
  return std::memcmp(&Vendor, &Other.Vendor, sizeof(EFI_GUID)) < 0;
}

// A name is read up to its terminator, never further than a variable can be long.
std::optional<std::u16string> VariableStore::NameOf(const CHAR16 *Name, size_t MaxChars) const {
  std::u16string Result;
  for (size_t I = 0; I < MaxChars; I++) {
    if (Name[I] == 0) return Result;
    Result.push_back(Name[I]);
  }
  // No terminator among the first MaxChars characters, which is also the result when MaxChars is
  // 0.
  return std::nullopt;
}

// Failures are keyed by name alone, so one applies to that name under every vendor GUID.
EFI_STATUS VariableStore::InjectedFailure(const std::u16string &Name) const {
  auto It = Failures.find(Name);
  return It == Failures.end() ? EFI_SUCCESS : It->second;
}

size_t VariableStore::Used(bool NonVolatile) const {
  size_t Total = 0;
  for (const auto &[K, V] : Values) {
    if (((V.Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) == NonVolatile) Total += Footprint(K.Name, V.Data.size());
  }
  return Total;
}

EFI_STATUS VariableStore::Get(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 *Attributes, UINTN *DataSize,
                              VOID *Data) {
  if (Name == nullptr || Vendor == nullptr || DataSize == nullptr) return EFI_INVALID_PARAMETER;
  auto Text = NameOf(Name, kMaxVariableBytes / sizeof(CHAR16));
  if (!Text) return EFI_INVALID_PARAMETER;
  if (EFI_STATUS Injected = InjectedFailure(*Text); Injected != EFI_SUCCESS) return Injected;
  auto It = Values.find(Key{*Text, *Vendor});
  if (It == Values.end()) return EFI_NOT_FOUND;
  const VariableValue &V = It->second;
  // Attributes are filled in even when the buffer turns out too small.
  if (Attributes != nullptr) *Attributes = V.Attributes;
  // The size is checked before the null buffer, so a caller can pass size 0 and a null Data to
  // learn how much room a value needs.
  if (*DataSize < V.Data.size()) {
    *DataSize = V.Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(Data, V.Data.data(), V.Data.size());
  *DataSize = V.Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::GetNextName(UINTN *NameSize, CHAR16 *Name, EFI_GUID *Vendor) {
  if (NameSize == nullptr || Name == nullptr || Vendor == nullptr) return EFI_INVALID_PARAMETER;
  // NameSize is in bytes and bounds the read, so the name passed in must end within the caller's
  // own buffer.
  auto Text = NameOf(Name, *NameSize / sizeof(CHAR16));
  if (!Text) return EFI_INVALID_PARAMETER;
  auto It = Values.begin();
  // An empty name starts the walk. Otherwise the position is found again by lookup, so erasing the
  // variable just returned makes the next call fail with EFI_INVALID_PARAMETER.
  if (!Text->empty()) {
    It = Values.find(Key{*Text, *Vendor});
    if (It == Values.end()) return EFI_INVALID_PARAMETER;
    ++It;
  }
  if (It == Values.end()) return EFI_NOT_FOUND;
  UINTN Needed = (It->first.Name.size() + 1) * sizeof(CHAR16);
  // Name and Vendor stay as they were here, so the caller can repeat the call with a larger buffer
  // holding the same name.
  if (*NameSize < Needed) {
    *NameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Name, It->first.Name.c_str(), Needed);
  *Vendor = It->first.Vendor;
  *NameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::Set(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 Attributes, UINTN DataSize,
                              const VOID *Data) {
  if (Name == nullptr || Name[0] == 0 || Vendor == nullptr) return EFI_INVALID_PARAMETER;
  if (DataSize != 0 && Data == nullptr) return EFI_INVALID_PARAMETER;
  auto Text = NameOf(Name, kMaxVariableBytes / sizeof(CHAR16));
  if (!Text) return EFI_INVALID_PARAMETER;
  if (EFI_STATUS Injected = InjectedFailure(*Text); Injected != EFI_SUCCESS) return Injected;
  if ((Attributes & ~kKnownBits) != 0) return EFI_INVALID_PARAMETER;
  if ((Attributes & kUnsupportedBits) != 0) return EFI_UNSUPPORTED;
  // Runtime access and non-volatile storage both presume boot-service access, as UEFI requires.
  if ((Attributes & (EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_NON_VOLATILE)) &&
      !(Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS)) {
    return EFI_INVALID_PARAMETER;
  }
  bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // Append travels as a flag and is stripped from the attributes, because Store compares them with
  // the stored ones, which never carry that bit when written through Set.
  return Store(Key{*Text, *Vendor}, Attributes & kAccessBits, static_cast<const uint8_t *>(Data), DataSize, Append);
}

EFI_STATUS VariableStore::Store(const Key &K, UINT32 Attributes, const uint8_t *Data, size_t Size, bool Append) {
  auto It = Values.find(K);
  // Without append, either no data or no access bits means delete.
  bool Delete = !Append && (Size == 0 || (Attributes & kAccessBits) == 0);
  if (Delete) {
    if (It == Values.end()) return EFI_NOT_FOUND;
    Values.erase(It);
    return EFI_SUCCESS;
  }
  // Zero attributes get this far only with append. An existing variable keeps its attributes until
  // it is deleted, so a write with different ones is refused.
  if (Attributes == 0 || (It != Values.end() && It->second.Attributes != Attributes)) return EFI_INVALID_PARAMETER;
  // Appending nothing succeeds but does not create a missing variable.
  if (Append && Size == 0) return EFI_SUCCESS;
  size_t Old = It == Values.end() ? 0 : It->second.Data.size();
  size_t NewSize = Append ? Old + Size : Size;
  bool NonVolatile = (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0;
  // The old footprint is taken off the total because the new one replaces it. With 262000 bytes
  // used, rewriting a 1000-byte variable as 1100 gives 262100, within the 262144 limit; counting
  // both would refuse it.
  size_t OldFootprint = It == Values.end() ? 0 : Footprint(K.Name, Old);
  if (Footprint(K.Name, NewSize) > kMaxVariableBytes ||
      Used(NonVolatile) - OldFootprint + Footprint(K.Name, NewSize) > kStorageBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  // This creates the entry if it is missing, so it comes after the limit check: a refused write
  // leaves no empty variable behind and an old value intact.
  VariableValue &V = Values[K];
  V.Attributes = Attributes;
  if (!Append) V.Data.clear();
  V.Data.insert(V.Data.end(), Data, Data + Size);
  return EFI_SUCCESS;
}

EFI_STATUS VariableStore::QueryInfo(UINT32 Attributes, UINT64 *MaximumStorage, UINT64 *Remaining,
                                    UINT64 *MaximumSize) {
  if (MaximumStorage == nullptr || Remaining == nullptr || MaximumSize == nullptr) return EFI_INVALID_PARAMETER;
  if ((Attributes & kAccessBits) == 0 || (Attributes & ~kKnownBits) != 0) return EFI_INVALID_PARAMETER;
  if ((Attributes & kUnsupportedBits) != 0) return EFI_UNSUPPORTED;
  *MaximumStorage = kStorageBytes;
  *Remaining = kStorageBytes - Used((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0);
  *MaximumSize = kMaxVariableBytes;
  return EFI_SUCCESS;
}

// Replaces value and attributes together, without the size limits or the attribute match that
// Store applies.
void VariableStore::Put(const std::u16string &Name, const EFI_GUID &Vendor, UINT32 Attributes,
                        std::vector<uint8_t> Data) {
  Values[Key{Name, Vendor}] = VariableValue{Attributes, std::move(Data)};
}

std::optional<VariableValue> VariableStore::Read(const std::u16string &Name, const EFI_GUID &Vendor) const {
  auto It = Values.find(Key{Name, Vendor});
  if (It == Values.end()) return std::nullopt;
  return It->second;
}

void VariableStore::Erase(const std::u16string &Name, const EFI_GUID &Vendor) { Values.erase(Key{Name, Vendor}); }

// EFI_SUCCESS removes the injection, so the map holds only real failures and InjectedFailure can
// use EFI_SUCCESS to mean none.
void VariableStore::Fail(const std::u16string &Name, EFI_STATUS Status) {
  if (Status == EFI_SUCCESS) {
    Failures.erase(Name);
  } else {
    Failures[Name] = Status;
  }
}

void VariableStore::DropVolatile() {
  for (auto It = Values.begin(); It != Values.end();) {
    // Erasing invalidates the iterator, so the loop continues from the one erase returns.
    It = (It->second.Attributes & EFI_VARIABLE_NON_VOLATILE) ? std::next(It) : Values.erase(It);
  }
}

}  // namespace host
