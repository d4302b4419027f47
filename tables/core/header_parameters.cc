#include "header_parameters.h"

#include <array>
#include <cstdint>
#include <vector>

#include "element_access.h"
#include "head_codec.h"
#include "iraf_adapter.h"
#include "parameters.h"
#include "table_error.h"
#include "text_words.h"
#include "unit_io.h"

namespace tables {
namespace {

using header::IsHistoryOrComment;
using header::SearchKey;

// The members of each family, in the order of ElementValue's types; a
// short has no member.
struct Member {
  const char* add;
  const char* put;
  const char* get;
  int type;
  const char* kind;  // in the history-or-comment refusal
};
constexpr std::array<Member, 6> kMembers = {{
    {"tbhadd", "tbhptd", "tbhgtd", kDouble, "numeric"},
    {"tbhadr", "tbhptr", "tbhgtr", kReal, "numeric"},
    {"tbhadi", "tbhpti", "tbhgti", kInt, "numeric"},
    {nullptr, nullptr, nullptr, kShort, nullptr},
    {"tbhadb", "tbhptb", "tbhgtb", kBoolean, "Boolean"},
    {"tbhadt", "tbhptt", "tbhgtt", kOldCharacter, nullptr},
}};

const Member& MemberFor(const ElementValue& value) {
  const Member& m = kMembers[value.index()];
  if (m.add == nullptr) Fail(kErrBadArgument, "header parameters have no short type");
  return m;
}

bool IsFits(const Table& table) { return table.type == kFitsTable; }
bool IsText(const Table& table) { return table.type == kTextTable; }

// The most a parameter record holds: a text table's keyword line holds a
// record of any length.
std::size_t RecordRoom(const Table& table) {
  return IsText(table) ? header::kWholeRecord : header::kRecordLength;
}

void CheckWritable(const Table& table) {
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
}

// The first steps of every add and replace, in their order: a read-only
// table, a number or boolean under a history-or-comment keyword
// (`refusal` begins the message), a FITS table, which takes the value
// itself (true is returned then).
bool TakenBeforeRecords(Table& table, const std::string& keyword, const ElementValue& value,
                        const std::string& refusal) {
  const Member& m = MemberFor(value);
  CheckWritable(table);
  if (m.type != kOldCharacter && IsHistoryOrComment(keyword)) {
    Fail(kErrCommentNumber, refusal + " " + m.kind + " parameter as comment or history");
  }
  if (!IsFits(table)) return false;
  FormatFor(kFitsTable).PutHeaderValue(table, keyword, value);
  table.modified = true;
  return true;
}

std::string Cut(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// The value as the text a record is built from, in the member's format; a
// number's text holds at most 80 characters, a text is taken whole. A
// double takes a 17th digit where 16 would not read back as itself.
std::string ValueText(const ElementValue& value) {
  constexpr long kNumberText = 80;
  switch (value.index()) {
    case 0:
      return numbers::FormatDoubleToReadBack("%-25.16g", std::get<double>(value), kNumberText);
    case 1: return numbers::FormatRealToReadBack("%-15.7g", std::get<float>(value), kNumberText);
    case 2: return numbers::FormatInt("%-11d", std::get<std::int32_t>(value), kNumberText);
    case 4: return numbers::FormatInt("%-11d", std::get<bool>(value) ? 1 : 0, kNumberText);
    default: return std::get<std::string>(value);
  }
}

// A binary table's parameter record holds a value of at most
// kRecordValueRoom characters: a longer one is refused before anything
// changes, naming the parameter, never cut.
void RefuseValueBeyondRecord(const Table& table, const std::string& keyword, int type,
                             const std::string& value) {
  if (IsText(table)) return;  // a keyword line holds a value of any length
  const std::size_t length = header::RecordValueLength(keyword, type, value);
  if (length <= header::kRecordValueRoom) return;
  Fail(kErrBadArgument, "header parameter `" + keyword + "' of table " + table.name +
                            ": its value of " + std::to_string(length) +
                            " characters is longer than the " +
                            std::to_string(header::kRecordValueRoom) +
                            " a binary table's parameter holds");
}

// The record's first unit in the file; a number outside the allocation
// would reach the column records, so it is refused.
long RecordUnit(const Table& table, int n, const char* operation) {
  if (n < 1 || n > table.maxpar) {
    Fail(kErrBadArgument, std::string(operation) + ":  parnum out of range");
  }
  return head::ParameterRecordUnit(n);
}

// A parameter's value text as the caller's type, by the rule of every
// table format (element_access.h); a text is read whole.
void ParameterValue(const header::Parameter& p, ElementValue& value) {
  std::visit([&](auto& out) { out = ConvertValue<std::decay_t<decltype(out)>>(p.value); }, value);
}

}  // namespace

// ---- Records ---------------------------------------------------------------------

std::string ReadParameterRecord(Table& table, int n) {
  if (IsText(table)) {
    if (n < 1 || n > table.npar || n > static_cast<int>(table.keyword_lines.size())) return "";
    return header::RecordFromKeywordLine(table.keyword_lines[n - 1]);
  }
  if (n < 1 || n > table.maxpar) return "";
  std::vector<std::uint8_t> bytes(header::kRecordLength, 0);
  unit_io::ReadAt(table.file, RecordUnit(table, n, "tbhrpr"), bytes.data(),
                  header::kRecordLength / 2, "tbhrpr");
  return head::GetText(bytes.data(), header::kRecordLength);
}

void WriteParameterRecord(Table& table, int n, const std::string& record) {
  if (IsText(table)) {
    FormatFor(kTextTable).StoreKeywordLine(table, n, header::KeywordLineFromRecord(record));
    return;
  }
  // A record made elsewhere that is longer than the file's (a text table's
  // keyword line, copied) is laid out again: its comment takes the room
  // the value leaves, and a value the record cannot hold is refused, never
  // cut.
  std::string stored = record;
  if (stored.size() > header::kRecordLength) {
    const header::Parameter p = header::ParseRecord(record);
    RefuseValueBeyondRecord(table, p.keyword, p.type, p.value);
    stored = header::BuildRecord(p.keyword, p.type, p.value, record);
  }
  std::vector<std::uint8_t> bytes(header::kRecordLength, 0);
  head::PutText(bytes.data(), bytes.size(), stored);
  unit_io::WriteAt(table.file, RecordUnit(table, n, "tbhwpr"), bytes.data(),
                   header::kRecordLength / 2);
}

// ---- Lookup ----------------------------------------------------------------------

int FindHeaderKeyword(Table& table, const std::string& keyword) {
  if (IsFits(table)) return FormatFor(kFitsTable).FindHeaderKeyword(table, keyword);
  const std::string key = SearchKey(keyword);
  for (int n = 1; n <= table.npar; ++n) {
    if (header::KeywordMatches(key, ReadParameterRecord(table, n))) return n;
  }
  return 0;
}

header::Parameter HeaderParameterNumber(Table& table, int n) {
  if (IsFits(table)) {
    StorageFormat::HeaderParameter p = FormatFor(kFitsTable).GetHeaderParameter(table, n);
    return {p.keyword, p.type, p.value};
  }
  if (n < 1 || n > table.npar) return {};
  return header::ParseRecord(ReadParameterRecord(table, n));
}

int FindHeaderParameter(Table& table, const std::string& keyword, header::Parameter& found) {
  const std::string key = SearchKey(keyword);
  for (int n = 1; n <= table.npar; ++n) {
    header::Parameter p = HeaderParameterNumber(table, n);
    if (p.keyword == key) {
      found = p;
      return n;
    }
  }
  found = {};
  return 0;
}

// ---- Writing by number -----------------------------------------------------------

void PutHeaderParameterNumber(Table& table, int n, const std::string& keyword, int type,
                              const std::string& value) {
  if (n < 1 || n > table.maxpar) Fail(kErrBadArgument, "tbhpnp:  parnum out of range");
  if (IsFits(table)) {
    FormatFor(kFitsTable).PutHeaderParameter(table, n, keyword, type, value);
    table.modified = true;
    return;
  }
  RefuseValueBeyondRecord(table, keyword, type, value);
  const std::string key = SearchKey(keyword);
  std::string old;
  if (n <= table.npar) {
    old = ReadParameterRecord(table, n);
    if (old.compare(0, key.size(), key) != 0) old.clear();
  }
  WriteParameterRecord(table, n, header::BuildRecord(key, type, value, old, RecordRoom(table)));
  table.modified = true;
}

int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                          const std::string& value_text) {
  int n = 0;
  if (IsText(table)) {
    FormatFor(kTextTable).StoreKeywordLine(table, 0, header::NewKeywordLine(keyword, value_text));
    n = table.npar;
  } else if (IsFits(table)) {
    n = FormatFor(kFitsTable).AppendHeaderParameter(table, keyword, type, value_text);
  } else {
    std::string value, comment;
    header::SplitValueAndComment(type, value_text, value, comment);
    RefuseValueBeyondRecord(table, keyword, type, value);
    if (table.npar >= table.maxpar) ChangeSizes(table, table.maxpar + 5, -1, -1, -1);
    CheckWritable(table);  // a read-only table keeps its allocation
    n = ++table.npar;
    table.modified = true;  // the count went up, whatever follows
    WriteParameterRecord(table, n, std::string(header::kRecordLength, ' '));
    PutHeaderParameterNumber(table, n, keyword, type, value);
    PutHeaderComment(table, keyword, comment);
  }
  table.modified = true;
  return n;
}

// ---- Families ----------------------------------------------------------------------

void AddHeaderParameter(Table& table, const std::string& keyword, const ElementValue& value) {
  const Member& m = MemberFor(value);
  if (TakenBeforeRecords(table, keyword, value, std::string(m.add) + ":  can't put")) return;
  const bool text = m.type == kOldCharacter;
  const bool commentary = text && IsHistoryOrComment(keyword);
  const std::string formatted = ValueText(value);
  const int n = commentary ? 0 : FindHeaderKeyword(table, keyword);
  if (n == 0) {
    // A new parameter's text is quoted, so that it reads back as a text
    // whatever it holds.
    AppendHeaderParameter(table, keyword, m.type,
                          text && !commentary ? header::Quoted(formatted) : formatted);
  } else {
    PutHeaderParameterNumber(table, n, keyword, m.type, formatted);
  }
  table.modified = true;
}

void ReplaceHeaderParameter(Table& table, const std::string& keyword,
                            const ElementValue& value) {
  const Member& m = MemberFor(value);
  const std::string refusal = std::string(m.put) + ":  may not put";
  const bool text = m.type == kOldCharacter;
  const bool commentary = IsHistoryOrComment(keyword);
  CheckWritable(table);
  if (text && commentary) Fail(kErrCommentPut, "use tbhadt, not tbhptt, to add new comment or history");
  // In every format, nothing is written unless the parameter is there.
  const int n = commentary ? 0 : FindHeaderKeyword(table, keyword);
  if (n == 0 && !commentary) {
    Fail(kErrParamNotFound, Cut(std::string(m.put) + ":  `" + keyword + "' not found; use " +
                                    m.add + " to add new parameter",
                                1023));
  }
  if (TakenBeforeRecords(table, keyword, value, refusal)) return;
  PutHeaderParameterNumber(table, n, keyword, m.type, ValueText(value));
  table.modified = true;
}

void GetHeaderParameter(Table& table, const std::string& keyword, ElementValue& value) {
  const Member& m = MemberFor(value);
  if (IsFits(table)) {
    FormatFor(kFitsTable).GetHeaderValue(table, keyword, value);
    return;
  }
  header::Parameter p;
  if (FindHeaderParameter(table, keyword, p) == 0) {
    Fail(kErrParamNotFound,
         Cut(std::string(m.get) + ":  table header parameter `" + keyword + "' not found", 1023));
  }
  ParameterValue(p, value);
}

// ---- Comments ------------------------------------------------------------------------

std::string HeaderComment(Table& table, const std::string& keyword) {
  if (IsFits(table)) return FormatFor(kFitsTable).GetHeaderComment(table, keyword);
  if (IsHistoryOrComment(keyword)) return "";
  const int n = FindHeaderKeyword(table, keyword);
  if (n == 0) {
    Fail(kErrBadArgument, Cut("tbhgcm:  keyword `" + keyword + "' not found in table `" +
                                  table.name + "'", 255));
  }
  const std::string record = ReadParameterRecord(table, n);
  const int column = header::CommentColumn(record);
  if (column == 0) return "";
  std::string comment = record.substr(column - 1);
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  return comment;
}

void PutHeaderComment(Table& table, const std::string& keyword, const std::string& comment) {
  if (comment.empty()) return;
  if (IsFits(table)) {
    FormatFor(kFitsTable).PutHeaderComment(table, keyword, comment);
    table.modified = true;
    return;
  }
  if (IsHistoryOrComment(keyword)) return;
  const int n = FindHeaderKeyword(table, keyword);
  if (n == 0) {
    Fail(kErrBadArgument, Cut("tbhpcm:  keyword `" + keyword + "' not found in table `" +
                                  table.name + "'", 255));
  }
  const std::string record = ReadParameterRecord(table, n);
  const std::string rebuilt = header::RecordWithComment(record, comment, RecordRoom(table));
  if (rebuilt == record) return;
  WriteParameterRecord(table, n, rebuilt);
  table.modified = true;
}

// ---- Copy ------------------------------------------------------------------------------

void CopyHeaderParameters(Table& in, Table& out) {
  if (!out.open) Fail(kErrBadArgument, "tbhcal:  output table is not open yet");
  if (out.readonly) Fail(kErrReadOnly, "tbhcal:  can't write to table; it's readonly");
  if (IsFits(in) || IsFits(out)) {
    FormatFor(kFitsTable).CopyHeader(in, out);
    out.modified = true;
    return;
  }
  if (IsText(out) && !in.comment_buffer.empty()) AppendComment(out, in.comment_buffer);
  const int count = in.npar;
  if (out.npar + count > out.maxpar) ChangeSizes(out, out.npar + count + 5, -1, -1, -1);

  if (out.npar == 0) {
    for (int n = 1; n <= count; ++n) WriteParameterRecord(out, n, ReadParameterRecord(in, n));
    out.npar = count;
  } else {
    struct Entry {
      std::string keyword;
      int n;
    };
    std::vector<Entry> existing;
    for (int n = 1; n <= out.npar; ++n) {
      header::Parameter p = HeaderParameterNumber(out, n);
      if (!IsHistoryOrComment(p.keyword)) existing.push_back({p.keyword, n});
    }
    for (int i = 1; i <= count; ++i) {
      const header::Parameter p = HeaderParameterNumber(in, i);
      const std::string comment = HeaderComment(in, p.keyword);
      int target = 0;
      for (const Entry& e : existing) {
        if (e.keyword.compare(0, 8, p.keyword, 0, 8) == 0) {
          target = e.n;
          break;
        }
      }
      if (target > 0) {
        PutHeaderParameterNumber(out, target, p.keyword, p.type, p.value);
      } else {
        AppendHeaderParameter(out, p.keyword, p.type, p.value);
      }
      PutHeaderComment(out, p.keyword, comment);
    }
  }
  out.modified = true;
}

}  // namespace tables
