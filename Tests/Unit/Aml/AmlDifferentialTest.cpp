// The AML measure, walk and path search against plain reference versions written here: a
// recursive measure that follows the encoding rules item by item, a recursive walk that parses
// each term's items afresh, and a search that builds the whole namespace as a tree and resolves
// the name in it. Compiled tables, the same tables with bytes spoilt, deep nesting and random
// trees full of repeated names, carets and absolute names must give the same answers.
#include <Aml/AmlNamespace.h>
#include <Aml/AmlParse.h>
#include <Sdt/SdtHandles.h>

#include <AmlFixture.h>
#include <AmlTestBytes.h>
#include <Bench/GeneratedAsl.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using amltest::Bytes;
using amltest::Cat;
using amltest::Text;

namespace {

// A node of the reference namespace: children by NameSeg, the first non-Scope declaration.
struct RefNode {
  RefNode *Parent = nullptr;
  const UINT8 *Buffer = nullptr;
  std::map<std::string, std::unique_ptr<RefNode>> Children;
  std::vector<std::string> Order;  // children in creation order
};

class AmlDifferential : public AmlFixture {
 protected:
  bool Measure(const UINT8 *At, UINT64 Left, AML_TERM *Term) {
    return !EFI_ERROR(DRIVER(AmlMeasureTerm)(const_cast<UINT8 *>(At), Left, Term));
  }

  // The NameString a namespace term declares (its last NameString item), or nullptr.
  const UINT8 *DeclaredName(const AML_TERM &Term) {
    for (UINT32 Item = Term.Record->ItemCount; Item >= 1; Item--) {
      if (Term.Record->ItemFormat[Item - 1] != AML_ITEM_NAME) continue;
      EFI_ACPI_DATA_TYPE Type;
      const UINT8 *Name = nullptr;
      UINT64 Size = 0;
      if (EFI_ERROR(DRIVER(AmlParseTerm)(Term.Record, Term.Buffer, Term.Size, Item, &Type, &Name, &Size))) return nullptr;
      return Name;
    }
    return nullptr;
  }

  static std::vector<std::string> Segments(const UINT8 *Name) {
    std::vector<std::string> Segs;
    UINT32 Count = 1;
    if (*Name == 0x00) return Segs;
    if (*Name == 0x2E) {
      Count = 2;
      Name += 1;
    } else if (*Name == 0x2F) {
      Count = Name[1] == 0 ? 1 : Name[1];
      Name += 2;
    }
    for (UINT32 Seg = 0; Seg < Count; Seg++, Name += 4) Segs.emplace_back(reinterpret_cast<const char *>(Name), 4);
    return Segs;
  }

  static RefNode *Resolve(const UINT8 *Name, RefNode *Root, RefNode *Scope, bool Create) {
    RefNode *Node = Scope;
    if (*Name == 0x5C) {
      Node = Root;
      Name++;
    }
    for (; *Name == 0x5E; Name++) {
      if (Node->Parent != nullptr) Node = Node->Parent;
    }
    for (const std::string &Seg : Segments(Name)) {
      auto Found = Node->Children.find(Seg);
      if (Found == Node->Children.end()) {
        if (!Create) return nullptr;
        auto Child = std::make_unique<RefNode>();
        Child->Parent = Node;
        Node->Order.push_back(Seg);
        Found = Node->Children.emplace(Seg, std::move(Child)).first;
      }
      Node = Found->second.get();
    }
    return Node;
  }

  // Enters Term's declarations; "invalid" ends the enclosing list, "abort" the whole build.
  enum Result { OK, INVALID, ABORT };
  Result Build(const AML_TERM &Term, RefNode *Root, RefNode *Scope, UINT32 Depth) {
    if ((Term.Record->Attributes & AML_ATTR_NAMESPACE) == 0) return OK;
    if (Depth > AML_MAX_NESTING) return ABORT;
    const UINT8 *Name = DeclaredName(Term);
    if (Name == nullptr) return INVALID;
    RefNode *BodyScope = nullptr;
    if (Scope != nullptr || *Name == 0x5C) {
      RefNode *Node = Resolve(Name, Root, Scope == nullptr ? Root : Scope, true);
      bool IsScope = Term.Buffer[0] == AML_SCOPE_OP;
      if (Node->Buffer != nullptr) {
        BodyScope = IsScope ? Node : nullptr;
      } else {
        if (!IsScope && Node != Root) Node->Buffer = Term.Buffer;
        BodyScope = Node;
      }
    }
    if ((Term.Record->Attributes & AML_ATTR_CHILDREN) == 0) return OK;
    const UINT8 *Start;
    if (EFI_ERROR(DRIVER(AmlTermListStart)(Term.Record, Term.Buffer, Term.Size, &Start))) return INVALID;
    for (const UINT8 *At = Start, *End = Term.Buffer + Term.Size; At < End;) {
      AML_TERM Child;
      if (!Measure(At, End - At, &Child)) break;
      Result R = Build(Child, Root, BodyScope, Depth + 1);
      At += Child.Size;
      if (R == INVALID) break;
      if (R == ABORT) return ABORT;
    }
    return OK;
  }

  // The reference answer in the namespace Root built from Term: the declaring term or nullptr.
  const UINT8 *RefSearch(const AML_TERM &Term, RefNode *Root, const UINT8 *NameString, bool FromRoot) {
    RefNode *Start = Root;
    if (!FromRoot) {
      const UINT8 *Own = (Term.Record->Attributes & AML_ATTR_NAMESPACE) != 0 ? DeclaredName(Term) : nullptr;
      Start = Own == nullptr ? nullptr : Resolve(Own, Root, Root, false);
    }
    RefNode *Node = Start == nullptr ? nullptr : Resolve(NameString, Root, Start, false);
    return Node == nullptr ? nullptr : Node->Buffer;
  }

  // Every node's path below Node as an absolute NameString, the root's own "\" included.
  static void Paths(const RefNode &Node, const std::vector<std::string> &Prefix, std::vector<Bytes> *Out) {
    Bytes Name = {0x5C};
    if (Prefix.size() == 1) Name = Cat({Name, Text(Prefix[0])});
    if (Prefix.size() == 2) Name = Cat({Name, {0x2E}, Text(Prefix[0] + Prefix[1])});
    if (Prefix.size() > 2) {
      Name.insert(Name.end(), {0x2F, static_cast<UINT8>(Prefix.size())});
      for (const std::string &Seg : Prefix) Name = Cat({Name, Text(Seg)});
    }
    if (Prefix.empty()) Name.push_back(0x00);
    Out->push_back(Cat({Name, {0x00}}));
    for (const std::string &Seg : Node.Order) {
      std::vector<std::string> Longer = Prefix;
      Longer.push_back(Seg);
      if (Longer.size() < 255) Paths(*Node.Children.at(Seg), Longer, Out);
    }
  }

  // Both searches for every path the reference namespace of Term has, relative names of the
  // same and names that are nowhere, from the root and from the term's own object.
  void CompareSearches(const AML_TERM &Term, const std::string &What) {
    RefNode Root;
    if (Build(Term, &Root, &Root, 0) != OK) return;
    std::vector<Bytes> Names;
    Paths(Root, {}, &Names);
    size_t Absolute = Names.size();
    for (size_t Index = 1; Index < Absolute && Index < 64; Index++) {
      Names.push_back(Bytes(Names[Index].begin() + 1, Names[Index].end()));                 // relative
      Names.push_back(Cat({{0x5E}, Bytes(Names[Index].begin() + 1, Names[Index].end())}));  // one up
    }
    Names.push_back(Cat({{0x5C}, Text("NONE"), {0x00}}));
    Names.push_back(Cat({Text("NONE"), {0x00}}));
    Names.push_back({0x00});
    for (const Bytes &Name : Names) {
      for (bool FromRoot : {true, false}) {
        UINT8 *Object = nullptr;
        ASSERT_EQ(DRIVER(AmlSearchPath)(&Term, Name.data(), &Object, FromRoot), EFI_SUCCESS) << What;
        ASSERT_EQ(Object, RefSearch(Term, &Root, Name.data(), FromRoot))
            << What << ", name of " << Name.size() << " bytes, from root " << FromRoot;
      }
    }
  }

  // The reference walk: item children (nested objects) in order, then the term list without
  // bare NameStrings; as (offset, size) pairs in walk order.
  void RefWalk(const AML_TERM &Term, const UINT8 *Base, std::vector<std::pair<long, UINT64>> *Out) {
    std::vector<const UINT8 *> Children;
    bool ItemsParse = true;
    for (UINT32 Item = 1; Item <= Term.Record->ItemCount && ItemsParse; Item++) {
      EFI_ACPI_DATA_TYPE Type;
      const UINT8 *Data = nullptr;
      UINT64 Size = 0;
      ItemsParse = !EFI_ERROR(DRIVER(AmlParseTerm)(Term.Record, Term.Buffer, Term.Size, Item, &Type, &Data, &Size));
      if (ItemsParse && Type == EFI_ACPI_DATA_TYPE_NONE) break;
      if (ItemsParse && Type == EFI_ACPI_DATA_TYPE_CHILD) Children.push_back(Data);
    }
    const UINT8 *End = Term.Buffer + Term.Size, *Start = nullptr;
    if (ItemsParse && (Term.Record->Attributes & AML_ATTR_CHILDREN) != 0 &&
        !EFI_ERROR(DRIVER(AmlTermListStart)(Term.Record, Term.Buffer, Term.Size, &Start))) {
      for (const UINT8 *At = Start; At < End;) {
        const AML_OPCODE_RECORD *Record = DRIVER(AmlFindOpcodeRecord)(At, End - At);
        if (Record == nullptr) break;
        if ((Record->Attributes & AML_ATTR_NAME_CHAR) != 0) {
          UINT64 Length = 0;
          if (EFI_ERROR(DRIVER(AmlNameStringLength)(At, End - At, &Length))) break;
          At += Length;
          continue;
        }
        AML_TERM Child;
        if (!Measure(At, End - At, &Child)) break;
        Children.push_back(At);
        At += Child.Size;
      }
    }
    for (const UINT8 *At : Children) {
      AML_TERM Child;
      if (!Measure(At, End - At, &Child)) return;
      Out->emplace_back(At - Base, Child.Size);
      RefWalk(Child, Base, Out);
    }
  }

  // The driver's walk of the same term through GetChild. Stale: every handle is walked as after
  // a SetOption elsewhere, when what its measure found is no longer trusted.
  void Walk(EFI_ACPI_HANDLE Parent, const UINT8 *Base, std::vector<std::pair<long, UINT64>> *Out, bool Stale) {
    EFI_ACPI_HANDLE Child = nullptr;
    for (;;) {
      EFI_ACPI_HANDLE Previous = Child;
      EFI_STATUS Status = DRIVER(SdtGetChild)(Parent, &Child);
      if (Previous != nullptr) DRIVER(SdtClose)(Previous);
      if (EFI_ERROR(Status) || Child == nullptr) return;
      auto *Handle = static_cast<SDT_HANDLE *>(Child);
      Out->emplace_back(Handle->Buffer - Base, Handle->Size);
      if (Stale) (*DRIVER(gSdtAmlGeneration))++;
      Walk(Child, Base, Out, Stale);
    }
  }

  // The reference measure: the length of the NameString at Name within Left, 0 when invalid.
  static UINT64 RefName(const UINT8 *Name, UINT64 Left) {
    auto Lead = [](UINT8 C) { return C == '_' || (C >= 'A' && C <= 'Z'); };
    auto Char = [&](UINT8 C) { return Lead(C) || (C >= '0' && C <= '9'); };
    UINT64 At = 0;
    if (Left > 0 && Name[0] == 0x5C) {
      At = 1;
    } else {
      while (At < Left && Name[At] == 0x5E) At++;
    }
    if (At >= Left) return 0;
    UINT64 Segs = 1;
    if (Name[At] == 0x00) return At == 0 ? 0 : At + 1;
    if (Name[At] == 0x2E) {
      Segs = 2;
      At += 1;
    } else if (Name[At] == 0x2F) {
      if (At + 1 >= Left) return 0;
      Segs = Name[At + 1] == 0 ? 1 : Name[At + 1];
      At += 2;
    }
    for (UINT64 Seg = 0; Seg < Segs; Seg++, At += 4) {
      if (At + 4 > Left || !Lead(Name[At]) || !Char(Name[At + 1]) || !Char(Name[At + 2]) || !Char(Name[At + 3])) return 0;
    }
    return At;
  }

  // The reference whole size of the term of Record at Term within Left, 0 when it cannot be
  // measured; every nested term is measured by a call of its own.
  UINT64 RefMeasure(const AML_OPCODE_RECORD *Record, const UINT8 *Term, UINT64 Left, unsigned Depth) {
    if (Depth > AML_MAX_NESTING) return 0;
    if ((Record->Attributes & AML_ATTR_NAME_CHAR) != 0) return RefName(Term, Left);
    UINT64 OpSize = Term[0] == 0x5B ? 2 : 1;
    if (OpSize > Left) return 0;
    UINT64 At = OpSize, End = Left;
    if ((Record->Attributes & AML_ATTR_PKG_LENGTH) != 0) {
      if (OpSize == Left) return 0;
      UINT8 Lead = Term[OpSize];
      UINT64 Follow = Lead >> 6, Length = Lead & 0x3F;
      if (OpSize + 1 + Follow > Left) return 0;
      if (Follow > 0) {
        Length = Lead & 0x0F;
        for (UINT64 Byte = 0; Byte < Follow; Byte++) Length |= UINT64{Term[OpSize + 1 + Byte]} << (4 + 8 * Byte);
      }
      if (Length > Left - OpSize) return 0;
      End = OpSize + Length;
      At = OpSize + 1 + Follow;
    }
    for (UINT32 Item = 0; Item < Record->ItemCount && At < End; Item++) {
      const UINT8 *Bytes = Term + At;
      UINT64 Room = End - At, Size = 0;
      switch (Record->ItemFormat[Item]) {
        case AML_ITEM_UINT8: Size = Room >= 1 ? 1 : 0; break;
        case AML_ITEM_UINT16: Size = Room >= 2 ? 2 : 0; break;
        case AML_ITEM_UINT32: Size = Room >= 4 ? 4 : 0; break;
        case AML_ITEM_UINT64: Size = Room >= 8 ? 8 : 0; break;
        case AML_ITEM_NAME: Size = RefName(Bytes, Room); break;
        case AML_ITEM_STRING:
          for (UINT64 Nul = 0; Nul < Room && Size == 0; Nul++) Size = Bytes[Nul] == 0 ? Nul + 1 : 0;
          break;
        case AML_ITEM_OBJECT: {
          const AML_OPCODE_RECORD *Nested = DRIVER(AmlFindOpcodeRecord)(Bytes, Room);
          if (Nested != nullptr) {
            Size = (Nested->Attributes & AML_ATTR_NAME_CHAR) != 0 ? RefName(Bytes, Room)
                                                                   : RefMeasure(Nested, Bytes, Room, Depth + 1);
          }
          break;
        }
        default: break;
      }
      if (Size == 0) return 0;
      At += Size;
    }
    if (At > End) return 0;
    return (Record->Attributes & AML_ATTR_PKG_LENGTH) != 0 ? End : At;
  }

  // The driver's measure against the reference at every byte of Body, with the rest of the body
  // and with a few bytes less, and where it finds a term list against AmlTermListStart.
  void CompareMeasures(const Bytes &Body, const std::string &What) {
    for (size_t Offset = 0; Offset < Body.size(); Offset++) {
      const UINT8 *Term = Body.data() + Offset;
      UINT64 Rest = Body.size() - Offset;
      for (UINT64 Left : {Rest, Rest > 3 ? Rest - 3 : Rest}) {
        const AML_OPCODE_RECORD *Record = DRIVER(AmlFindOpcodeRecord)(Term, Left);
        if (Record == nullptr) continue;
        UINT64 Expected = RefMeasure(Record, Term, Left, 0), Size = 0;
        EFI_STATUS Status = DRIVER(AmlParseTerm)(Record, Term, Left, AML_WHOLE_TERM, nullptr, nullptr, &Size);
        ASSERT_EQ(Status, Expected == 0 ? EFI_INVALID_PARAMETER : EFI_SUCCESS) << What << " at " << Offset;
        if (Expected == 0) continue;
        ASSERT_EQ(Size, Expected) << What << " at " << Offset;
        AML_TERM Measured;
        if ((Record->Attributes & (AML_ATTR_NAME_CHAR | AML_ATTR_CHILDREN)) != AML_ATTR_CHILDREN) continue;
        ASSERT_EQ(DRIVER(AmlMeasureTerm)(const_cast<UINT8 *>(Term), Left, &Measured), EFI_SUCCESS) << What;
        const UINT8 *Start = nullptr;
        bool HasList = !EFI_ERROR(DRIVER(AmlTermListStart)(Record, Term, Size, &Start));
        ASSERT_EQ(Measured.ItemsEnd, HasList ? Start : nullptr) << What << " at " << Offset;
      }
    }
  }

  // Every top-level term of Body: its walk both ways, and its searches.
  void CompareBody(Bytes Body, const std::string &What) {
    const UINT8 *Base = Body.data();
    for (const UINT8 *At = Base, *End = Base + Body.size(); At < End;) {
      AML_TERM Term;
      if (!Measure(At, End - At, &Term)) break;
      std::vector<std::pair<long, UINT64>> Expected;
      RefWalk(Term, Base, &Expected);
      SDT_HANDLE Handle{};
      Handle.Signature = SDT_TERM_HANDLE_SIGNATURE;
      Handle.Buffer = Term.Buffer;
      Handle.Size = Term.Size;
      Handle.Record = Term.Record;
      for (bool Stale : {false, true}) {
        std::vector<std::pair<long, UINT64>> Walked;
        Walk(&Handle, Base, &Walked, Stale);
        EXPECT_EQ(Walked, Expected) << What << " term at " << (At - Base) << (Stale ? ", handles stale" : "");
      }
      CompareSearches(Term, What + " term at " + std::to_string(At - Base));
      if (::testing::Test::HasFatalFailure()) return;
      At += Term.Size;
    }
  }
};

// The body of a compiled table.
Bytes CompiledBody(const std::string &Asl) {
  std::vector<uint8_t> Table = bench::CompileAsl(Asl);
  return Bytes(Table.begin() + 36, Table.end());
}

Bytes DefaultDsdtBody() {
  std::ifstream In(std::string(ACPI_SOURCE_DIR) + "/Boards/Default/Dsdt.asl");
  return CompiledBody(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()));
}

// The compiled tables the differential tests read.
std::vector<std::pair<std::string, Bytes>> CompiledBodies() {
  std::string Large = bench::LargeBlockAsl();
  return {{"default DSDT", DefaultDsdtBody()},
          {"server DSDT", CompiledBody(bench::ServerAsl(3, 8))},
          {"large block", CompiledBody(Large.substr(0, Large.find("    Device (D010)")) + "  }\n}\n")}};
}

TEST_F(AmlDifferential, CompiledTables) {
  for (const auto &[What, Body] : CompiledBodies()) {
    CompareMeasures(Body, What);
    CompareBody(Body, What);
    if (HasFatalFailure()) return;
  }
}

// Spoilt bytes make terms that cannot be measured, names that are no names and PkgLengths that
// reach past their term, at every depth of the tree.
TEST_F(AmlDifferential, CompiledTablesWithSpoiltBytes) {
  std::mt19937 Random(15);
  Bytes Body = DefaultDsdtBody();
  for (unsigned Round = 0; Round < 24; Round++) {
    Bytes Spoilt = Body;
    for (unsigned Flip = 0; Flip < 3; Flip++) {
      size_t At = std::uniform_int_distribution<size_t>(0, Spoilt.size() - 1)(Random);
      Spoilt[At] = static_cast<UINT8>(std::uniform_int_distribution<unsigned>(0, 255)(Random));
    }
    std::string What = "spoilt round " + std::to_string(Round);
    CompareMeasures(Spoilt, What);
    CompareBody(Spoilt, What);
    if (HasFatalFailure()) return;
  }
}

// Increment (... (Local0)) and Package (Package (...)) nested around the nesting bound.
TEST_F(AmlDifferential, DeepNesting) {
  for (size_t Levels : {AML_MAX_NESTING - 1, AML_MAX_NESTING, AML_MAX_NESTING + 1, AML_MAX_NESTING + 2}) {
    Bytes Increments(Levels, 0x75);
    Increments.push_back(0x60);
    Bytes Packages = {0x01};
    for (size_t Level = 0; Level < Levels; Level++) Packages = amltest::Block({0x12}, Cat({{0x01}, Packages}));
    Bytes Body = amltest::Method(Text("DEEP"), Cat({Increments, Packages, amltest::NameZero("LAST")}));
    std::string What = std::to_string(Levels) + " levels";
    CompareMeasures(Body, What);
    CompareBody(Body, What);
    if (HasFatalFailure()) return;
  }
}

// Random trees over a few names, so that repeated declarations, reopened scopes, carets and
// absolute names inside other bodies meet in every way.
class RandomTree {
 public:
  // Mixed: bodies also hold terms that declare nothing, now and then one that cannot be
  // measured, so that the search steps over them and sometimes stops at them.
  // Plain: only one name in Plain may be absolute or climb, the rest are one or two plain
  // segments, so that most bodies off the way to a name hold no way back to it and are stepped
  // over whole.
  explicit RandomTree(unsigned Seed, bool Mixed = false, unsigned Plain = 1) : Random(Seed), Mixed(Mixed), Plain(Plain) {}

  Bytes Term(unsigned Depth) {
    static const char *const Segs[] = {"AAAA", "BBBB", "CCCC"};
    Bytes Name = Text(Segs[Pick(3)]);
    switch (Plain == 1 || Pick(Plain) == 0 ? Pick(8) : 3 + Pick(2) * 2) {
      case 0: Name = Cat({{0x5C}, Name}); break;
      case 1: Name = Cat({{0x5E}, Name}); break;
      case 2: Name = Cat({{0x5E, 0x5E}, Name}); break;
      case 3: Name = Cat({{0x2E}, Name, Text(Segs[Pick(3)])}); break;
      case 4: Name = Cat({{0x5C, 0x2E}, Name, Text(Segs[Pick(3)])}); break;
      default: break;
    }
    if (Depth >= 4 || Pick(3) == 0) return Cat({{0x08}, Name, {0x00}});  // Name (X, Zero)
    Bytes Body;
    for (unsigned Count = Pick(4); Count > 0; Count--) {
      if (Mixed) Body = Cat({Body, Other()});
      Body = Cat({Body, Term(Depth + 1)});
    }
    switch (Pick(4)) {
      case 0: return amltest::Scope(Name, Body);
      case 1: return amltest::Method(Name, Body);
      default: return amltest::Device(Name, Body);
    }
  }

 private:
  // A term that declares nothing the search enters: a Name inside an If belongs to no body it
  // searches. An If whose predicate is an undefined opcode cannot be measured and ends its
  // list; its bytes from the second on read as BytePrefix 3, a Name and Zeros, so a search that
  // stepped over it by less than its whole would find a declaration there.
  Bytes Other() {
    switch (Pick(12)) {
      case 0: return {0x75, 0x60};                                // Increment (Local0)
      case 1: return {0x70, 0x72, 0x68, 0x69, 0x00, 0x60};      // Store (Add (Arg0, Arg1), Local0)
      case 2: return amltest::If(Cat({{0x93}, Text("AAAA"), {0x00}}), amltest::NameZero("BBBB"));
      case 3: return Cat({{0xA0, 0x0A, 0x03}, amltest::NameZero("CCCC"), {0x00, 0x00}});
      default: return {};
    }
  }

  unsigned Pick(unsigned Choices) { return std::uniform_int_distribution<unsigned>(0, Choices - 1)(Random); }
  std::mt19937 Random;
  bool Mixed;
  unsigned Plain;
};

// Three random trees of a seed in the root scope.
Bytes RandomBody(unsigned Seed, bool Mixed, unsigned Plain) {
  RandomTree Tree(Seed, Mixed, Plain);
  return amltest::Scope({0x5C, 0x00}, Cat({Tree.Term(1), Tree.Term(1), Tree.Term(1)}));
}

TEST_F(AmlDifferential, RandomTrees) {
  for (unsigned Seed = 1; Seed <= 300 && !HasFatalFailure(); Seed++) {
    CompareBody(RandomBody(Seed, false, 1), "seed " + std::to_string(Seed));
  }
}

TEST_F(AmlDifferential, RandomTreesAmongOtherTerms) {
  for (unsigned Seed = 1; Seed <= 300 && !HasFatalFailure(); Seed++) {
    CompareBody(RandomBody(Seed, true, 1), "mixed seed " + std::to_string(Seed));
  }
}

TEST_F(AmlDifferential, RandomTreesWithFewWaysBack) {
  for (unsigned Seed = 1; Seed <= 300 && !HasFatalFailure(); Seed++) {
    CompareBody(RandomBody(Seed, true, 12), "sparse seed " + std::to_string(Seed));
  }
}

// Devices nested around the nesting bound, each body with a Name beside the next Device and at
// the bottom relative, caret and absolute Names: a declaration one level too deep fails the
// search, however plainly it could not match.
TEST_F(AmlDifferential, DeepDeclarations) {
  Bytes Relative = amltest::NameZero("LEAF");
  Bytes Mixed = Cat({Relative, {0x08, 0x5E}, Text("UPUP"), {0x00, 0x08, 0x5C}, Text("ROOT"), {0x00}});
  for (auto [Levels, Bottom] : {std::pair<size_t, Bytes>{AML_MAX_NESTING - 1, Mixed}, {AML_MAX_NESTING, Mixed},
                                {AML_MAX_NESTING + 1, Mixed}, {AML_MAX_NESTING, Relative},
                                {AML_MAX_NESTING + 1, Relative}}) {
    Bytes Body = Bottom;
    for (size_t Level = 0; Level < Levels; Level++) Body = amltest::Device(Text("DDDD"), Cat({amltest::NameZero("NNNN"), Body}));
    std::string What = std::to_string(Levels) + " levels of devices over " + std::to_string(Bottom.size()) + " bytes";
    CompareBody(Body, What);
    AML_TERM Term;
    ASSERT_TRUE(Measure(Body.data(), Body.size(), &Term)) << What;
    RefNode Root;
    Bytes None = Cat({{0x5C}, Text("NONE"), {0x00}});
    UINT8 *Object = nullptr;
    EXPECT_EQ(DRIVER(AmlSearchPath)(&Term, None.data(), &Object, TRUE),
              Build(Term, &Root, &Root, 0) == ABORT ? EFI_INVALID_PARAMETER : EFI_SUCCESS) << What;
    if (HasFatalFailure()) return;
  }
}

// A search steps over a body off the way to the name without measuring its terms when no byte
// could start a declaration named from the root or a parent scope. Every declaring opcode with
// such a name, in a body off the way, after Noops that move it against word boundaries, with
// PkgLengths of one to three bytes for the declaration and for the body around it, must still
// be found where the reference namespace puts it.
TEST_F(AmlDifferential, UpwardNamesInBodiesOffTheWay) {
  auto Declarations = [](const Bytes &Name, size_t Filler) {
    Bytes Noops(Filler, 0xA3);
    return std::vector<std::pair<std::string, Bytes>>{
        {"Name", Cat({{0x08}, Name, {0x00}})},
        {"Alias", Cat({{0x06, 0x5C}, Text("SRCE"), Name})},
        {"Alias after a caret", Cat({{0x06, 0x5E}, Text("SRCE"), Name})},
        {"Alias after a dual name", Cat({{0x06, 0x2E}, Text("SRCESRCE"), Name})},
        {"Mutex", Cat({{0x5B, 0x01}, Name, {0x00}})},
        {"Event", Cat({{0x5B, 0x02}, Name})},
        {"OperationRegion", Cat({{0x5B, 0x80}, Name, {0x00, 0x0A, 0x10, 0x0A, 0x10}})},
        {"DataTableRegion", Cat({{0x5B, 0x88}, Name, {0x0D, 'D', 0x00, 0x0D, 0x00, 0x0D, 0x00}})},
        {"Scope", amltest::Scope(Name, Noops)},
        {"Method", amltest::Method(Name, Noops)},
        {"Device", amltest::Device(Name, Noops)},
        {"Processor", amltest::Block({0x5B, 0x83}, Cat({Name, {0x00, 0, 0, 0, 0, 0x00}, Noops}))},
        {"PowerResource", amltest::Block({0x5B, 0x84}, Cat({Name, {0x00, 0, 0}, Noops}))},
        {"ThermalZone", amltest::Block({0x5B, 0x85}, Cat({Name, Noops}))},
    };
  };
  for (const Bytes &Prefix : {Bytes{0x5E}, Bytes{0x5E, 0x5E}, Bytes{0x5C}, Bytes{0x5C, 0x2E, 'A', 'A', 'A', 'A'}}) {
    for (size_t Filler : {size_t{0}, size_t{70}}) {
      for (const auto &[Form, Declaration] : Declarations(Cat({Prefix, Text("UPUP")}), Filler)) {
        for (size_t Before : {0, 1, 2, 3, 5, 7, 8, 70, 4100}) {
          Bytes Inner = amltest::Device(Text("BBBB"), Cat({Bytes(Before, 0xA3), Declaration, amltest::NameZero("LAST")}));
          Bytes Body = amltest::Scope({0x5C, 0x00}, amltest::Device(Text("AAAA"), Cat({Inner, amltest::NameZero("CCCC")})));
          CompareBody(Body, Form + " after " + std::to_string(Before) + " Noops, prefix of " +
                                std::to_string(Prefix.size()) + ", filler " + std::to_string(Filler));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
