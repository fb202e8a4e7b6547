/*
 * Parses board JSON and ties each value to its source line, so that errors can name file, line and
 * JSON pointer. ParseJsonText checks nesting and lets nlohmann build the document; JsonLines scans
 * the same text again to record the line on which each value or its key starts. JsonNode pairs a
 * value with its pointer and the shared JsonLines; its accessors check type and range and throw
 * BoardError through Fail. JsonLines must be given only text that ParseJsonText has accepted.
 */
#include <Host/Board/JsonReader.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace host {
namespace {

// Escapes a key for use in a JSON pointer, where '/' separates segments: "A/B~" becomes "A~1B~0".
// UnescapeSegment undoes it.
std::string EscapeKey(const std::string &Key) {
  std::string Out;
  for (char C : Key) {
    if (C == '~') Out += "~0";
    else if (C == '/') Out += "~1";
    else Out += C;
  }
  return Out;
}

std::string At(const std::string &FileName, int Line) { return FileName + ":" + std::to_string(Line) + ": "; }

// Walks text that nlohmann has already accepted, so it only needs to follow the structure. It
// keeps its own stack rather than recursing: a board nested thousands deep must not end the
// process, and each key is stored once under its parent so memory stays linear in the text.
class LineScanner {
 public:
  LineScanner(const std::string &Text, const std::string &FileName, std::vector<int> &Lines,
              std::map<std::pair<size_t, std::string>, size_t> &Children)
      : T(Text), File(FileName), Lines(Lines), Children(Children) {}

  // Entry numbers index Lines, and Children maps a parent's entry and a key to the child's entry.
  // For {"A": [5]} the root is entry 0, A is entry 1 under 0, and the element "0" is entry 2 under
  // 1.
  void Run() {
    SkipSpace();
    Lines.push_back(Line);
    std::vector<Open> Stack;
    Value(Stack, 0);
    while (!Stack.empty()) {
      SkipSpace();
      Open &Top = Stack.back();
      if (Pos < T.size() && T[Pos] == ',') {
        Pos++;
        continue;
      }
      if (Pos >= T.size() || T[Pos] == '}' || T[Pos] == ']') {
        Pos++;
        Stack.pop_back();
        continue;
      }
      size_t Parent = Top.Entry;
      // Taken before the key is read, so a member is reported at its key even when its value
      // starts on a later line.
      int ChildLine = Line;
      std::string Key;
      if (Top.Array) {
        Key = std::to_string(Top.Next++);
      } else {
        Key = String();
        SkipSpace();
        Pos++;  // ':'
      }
      size_t Child = Lines.size();
      // nlohmann keeps one of two equal keys without complaint, so duplicates are refused here;
      // array indexes count up and cannot collide.
      if (!Children.emplace(std::make_pair(Parent, Key), Child).second)
        throw BoardError(At(File, ChildLine) + "duplicate key \"" + Key + "\"");
      Lines.push_back(ChildLine);
      // May push onto Stack and so invalidate Top, which must not be used after this call.
      Value(Stack, Child);
    }
  }

 private:
  struct Open {
    size_t Entry;
    bool Array;
    size_t Next = 0;
  };

  void SkipSpace() {
    while (Pos < T.size() && std::isspace(static_cast<unsigned char>(T[Pos]))) {
      if (T[Pos] == '\n') Line++;
      Pos++;
    }
  }

  std::string String() {
    std::string S;
    for (Pos++; Pos < T.size() && T[Pos] != '"'; Pos++) {
      if (T[Pos] == '\\') Pos++;  // the escaped character never ends the string
      if (Pos < T.size()) S += T[Pos];
    }
    Pos++;
    return S;
  }

  // A scalar is skipped; an object or array is opened for the loop in Run to fill.
  void Value(std::vector<Open> &Stack, size_t Entry) {
    SkipSpace();
    if (Pos >= T.size()) return;
    if (T[Pos] == '{' || T[Pos] == '[') {
      Stack.push_back({Entry, T[Pos] == '['});
      Pos++;
      return;
    }
    if (T[Pos] == '"') {
      String();
      return;
    }
    while (Pos < T.size() && !std::isspace(static_cast<unsigned char>(T[Pos])) && T[Pos] != ',' && T[Pos] != '}' &&
           T[Pos] != ']')
      Pos++;
  }

  const std::string &T;
  const std::string &File;
  std::vector<int> &Lines;
  std::map<std::pair<size_t, std::string>, size_t> &Children;
  size_t Pos = 0;
  int Line = 1;
};

std::string UnescapeSegment(const std::string &Segment) {
  std::string Out;
  for (size_t I = 0; I < Segment.size(); I++) {
    // Taking both characters of an escape at once turns "~01" into "~1"; two successive
    // replacements could make it "/".
    if (Segment[I] == '~' && I + 1 < Segment.size() && (Segment[I + 1] == '0' || Segment[I + 1] == '1')) {
      Out += Segment[++I] == '0' ? '~' : '/';
    } else {
      Out += Segment[I];
    }
  }
  return Out;
}

// The line, from 1, of the byte at Offset in Text: line 1 for npos, the last line for an offset
// past the end.
int LineAt(const std::string &Text, size_t Offset) {
  if (Offset == std::string::npos) return 1;
  return 1 + static_cast<int>(std::count(Text.begin(), Text.begin() + std::min(Offset, Text.size()), '\n'));
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// A board's deepest value sits a few levels down; far deeper text is refused before the parser
// builds a document for it, which would cost a hundred times the text in memory.
constexpr int kMaxJsonNesting = 64;

void CheckNesting(const std::string &Text, const std::string &FileName) {
  int Depth = 0, Line = 1;
  bool InString = false;
  for (size_t Pos = 0; Pos < Text.size(); Pos++) {
    char C = Text[Pos];
    if (C == '\n') Line++;
    if (InString) {
      // Skips the escaped character, so an escaped quote does not end the string and brackets
      // inside strings stay uncounted.
      if (C == '\\') Pos++;
      else if (C == '"') InString = false;
    } else if (C == '"') {
      InString = true;
    } else if (C == '[' || C == '{') {
      if (++Depth > kMaxJsonNesting)
        throw BoardError(At(FileName, Line) + "JSON nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    } else if (C == ']' || C == '}') {
      Depth--;
    }
  }
}

}  // namespace

bool ParseUnsigned(const std::string &Text, uint64_t Max, uint64_t &Value) {
  bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  size_t Start = Hex ? 2 : 0;
  unsigned Base = Hex ? 16 : 10;
  // Stops only the empty string: a bare "0x" is not taken as hex and fails at its x. Value is left
  // alone on every failure.
  if (Text.size() == Start) return false;
  uint64_t V = 0;
  for (size_t I = Start; I < Text.size(); I++) {
    int D = HexDigit(Text[I]);
    if (D < 0 || static_cast<unsigned>(D) >= Base) return false;
    // Tested by division before multiplying, since V * Base + D could wrap. With Max 255, "255"
    // passes because 25 is not above (255 - 5) / 10 = 25, and "256" stops because 25 is above (255
    // - 6) / 10 = 24.
    if (V > (Max - static_cast<unsigned>(D)) / Base) return false;
    V = V * Base + static_cast<unsigned>(D);
  }
  Value = V;
  return true;
}

JsonLines::JsonLines(const std::string &Text, const std::string &FileName) {
  LineScanner(Text, FileName, Lines, Children).Run();
}

// Follows the pointer one segment at a time from the root: "/A/0" looks up "A" under entry 0, then
// "0" under the entry found. A segment with no entry ends the walk, so the line is that of the
// nearest known ancestor; an empty pointer gives the root's line.
int JsonLines::LineOf(const std::string &Pointer) const {
  size_t Entry = 0;
  for (size_t Start = 0; Start < Pointer.size();) {
    size_t End = Pointer.find('/', Start + 1);
    if (End == std::string::npos) End = Pointer.size();
    auto It = Children.find({Entry, UnescapeSegment(Pointer.substr(Start + 1, End - Start - 1))});
    if (It == Children.end()) break;
    Entry = It->second;
    Start = End;
  }
  return Lines[Entry];
}

nlohmann::json ParseJsonText(const std::string &Text, const std::string &FileName) {
  CheckNesting(Text, FileName);
  try {
    return nlohmann::json::parse(Text);
  } catch (const nlohmann::json::parse_error &E) {
    int Line = LineAt(Text, E.byte == 0 ? 0 : static_cast<size_t>(E.byte - 1));
    // nlohmann's text reads "[json.exception.parse_error.101] parse error at line L, column C: what".
    std::string What = E.what();
    size_t Column = What.find("column ");
    size_t Colon = Column == std::string::npos ? std::string::npos : What.find(": ", Column);
    if (Colon != std::string::npos) What = What.substr(Colon + 2);
    throw BoardError(At(FileName, Line) + "JSON syntax error: " + What);
  } catch (const nlohmann::json::out_of_range &E) {
    // A number too large for any type ("1E400"); nlohmann names the token but not its place, so
    // the line is that of the token's first occurrence.
    std::string What = E.what();
    size_t Open = What.find('\'');
    size_t Close = Open == std::string::npos ? std::string::npos : What.find('\'', Open + 1);
    std::string Token = Close == std::string::npos ? std::string() : What.substr(Open + 1, Close - Open - 1);
    int Line = LineAt(Text, Token.empty() ? std::string::npos : Text.find(Token));
    throw BoardError(At(FileName, Line) + "JSON number out of range: " + (Token.empty() ? What : Token));
  }
}

JsonNode::JsonNode(const nlohmann::json &Value, std::string Pointer, std::shared_ptr<const JsonLines> Lines,
                   std::string FileName)
    : Value(Value), Ptr(std::move(Pointer)), Lines(std::move(Lines)), File(std::move(FileName)) {}

// Always throws, and the checks in the other methods rely on that: they go on to use the value as
// if Fail cannot return.
void JsonNode::Fail(const std::string &What) const {
  std::string Where = Ptr.empty() ? std::string("the board") : "\"" + Ptr + "\"";
  throw BoardError(At(File, Lines->LineOf(Ptr)) + Where + ": " + What);
}

void JsonNode::ExpectKeys(std::initializer_list<const char *> Allowed) const {
  if (!Value.is_object()) Fail("expected an object");
  for (auto It = Value.begin(); It != Value.end(); ++It) {
    bool Known = false;
    for (const char *Key : Allowed) Known = Known || It.key() == Key;
    if (Known) continue;
    std::string List;
    for (const char *Key : Allowed) List += (List.empty() ? "" : ", ") + std::string(Key);
    // Fails on the child's node, so the message carries the unknown key's own line and pointer.
    JsonNode(It.value(), Ptr + "/" + EscapeKey(It.key()), Lines, File)
        .Fail("unknown key (expected one of: " + List + ")");
  }
}

bool JsonNode::Has(const char *Key) const { return Value.is_object() && Value.contains(Key); }

JsonNode JsonNode::operator[](const char *Key) const {
  if (!Value.is_object()) Fail("expected an object");
  // A missing key has no line, so the error points at the object that lacks it.
  if (!Value.contains(Key)) Fail(std::string("missing key \"") + Key + "\"");
  return JsonNode(Value.at(Key), Ptr + "/" + EscapeKey(Key), Lines, File);
}

std::vector<JsonNode> JsonNode::Items() const {
  if (!Value.is_array()) Fail("expected an array");
  std::vector<JsonNode> Out;
  // The index as a segment matches the keys LineScanner gives array elements.
  for (size_t I = 0; I < Value.size(); I++) Out.emplace_back(Value[I], Ptr + "/" + std::to_string(I), Lines, File);
  return Out;
}

std::vector<std::pair<std::string, JsonNode>> JsonNode::Members() const {
  if (!Value.is_object()) Fail("expected an object");
  std::vector<std::pair<std::string, JsonNode>> Out;
  for (auto It = Value.begin(); It != Value.end(); ++It)
    Out.emplace_back(It.key(), JsonNode(It.value(), Ptr + "/" + EscapeKey(It.key()), Lines, File));
  return Out;
}

// Takes a non-negative JSON integer or a string in decimal or 0x hex. Negative numbers and
// fractions are not unsigned to nlohmann and are refused.
uint64_t JsonNode::Uint(uint64_t Max) const {
  uint64_t V = 0;
  if (Value.is_number_unsigned()) {
    V = Value.get<uint64_t>();
  } else if (Value.is_string()) {
    // Parsed against the full 64 bits, so a number merely above Max gets the range message below.
    if (!ParseUnsigned(Value.get<std::string>(), ~0ULL, V)) Fail("expected a decimal or 0x hex number");
  } else {
    Fail("expected a non-negative integer");
  }
  if (V > Max) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "0x%llX", static_cast<unsigned long long>(Max));
    Fail("value out of range (at most " + std::string(Buffer) + ")");
  }
  return V;
}

bool JsonNode::Bool() const {
  if (!Value.is_boolean()) Fail("expected true or false");
  return Value.get<bool>();
}

std::string JsonNode::String() const {
  if (!Value.is_string()) Fail("expected a string");
  return Value.get<std::string>();
}

EFI_GUID JsonNode::Guid() const {
  std::string S = String();
  static const size_t Dashes[] = {8, 13, 18, 23};
  bool Ok = S.size() == 36;
  // A wrong length leaves Ok false and skips the loop; otherwise positions 8, 13, 18 and 23 must
  // be dashes and the other 32 hex digits.
  for (size_t I = 0; Ok && I < S.size(); I++) {
    bool Dash = I == Dashes[0] || I == Dashes[1] || I == Dashes[2] || I == Dashes[3];
    Ok = Dash ? S[I] == '-' : HexDigit(S[I]) >= 0;
  }
  if (!Ok) Fail("expected a GUID such as 3FD1D3A2-99F7-420B-BC69-8BB1D492A332");
  auto Hex = [&](size_t From, size_t Count) {
    uint64_t V = 0;
    for (size_t I = From; I < From + Count; I++) V = V * 16 + static_cast<unsigned>(HexDigit(S[I]));
    return V;
  };
  EFI_GUID G;
  // The GUID in the message above gives Data1 0x3FD1D3A2, Data2 0x99F7, Data3 0x420B and Data4 BC
  // 69 8B B1 D4 92 A3 32; the bytes of Data4 keep their text order.
  G.Data1 = static_cast<UINT32>(Hex(0, 8));
  G.Data2 = static_cast<UINT16>(Hex(9, 4));
  G.Data3 = static_cast<UINT16>(Hex(14, 4));
  G.Data4[0] = static_cast<UINT8>(Hex(19, 2));
  G.Data4[1] = static_cast<UINT8>(Hex(21, 2));
  for (size_t I = 0; I < 6; I++) G.Data4[2 + I] = static_cast<UINT8>(Hex(24 + 2 * I, 2));
  return G;
}

}  // namespace host
