/*
 * Routes every header-parameter call to the table's format through FormatOf, passing the public
 * routine's name for errors. The typed add, replace and get calls pick their names and data type
 * from the alternative the ElementValue holds. Writes run the shared checks before the format is
 * reached, and set `modified` only after the format returns, so a failing format call leaves the
 * flag as it was.
 */
#include "header_parameters.h"

#include <array>

#include "iraf_adapter.h"
#include "table_error.h"

namespace tables {
namespace {

using header::IsHistoryOrComment;

// The members of each family, in the order of ElementValue's types; a
// short has no member.
struct Member {
  const char* add;
  const char* put;
  const char* get;
  int type;
  const char* kind;  // in the history-or-comment refusal
};
// Indexed by ElementValue::index(): double 0, float 1, int32 2, int16 3, bool 4, string 5; for
// example, a value holding bool picks the tbhadb, tbhptb and tbhgtb entry.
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
  // The int16 entry has null names, so a short is refused here before any name is used.
  if (m.add == nullptr) Fail(kErrBadArgument, "header parameters have no short type");
  return m;
}

// Truncates to at most n bytes; a shorter text is returned unchanged.
std::string Cut(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

void CheckWritable(const Table& table) {
  if (table.readonly) Fail(kErrReadOnly, "can't write to table; it's readonly");
}

// The first steps of every add and replace, in their order: a read-only
// table, a number or boolean under a history-or-comment keyword
// (`refusal` begins the message).
void CheckValueToWrite(const Table& table, const std::string& keyword, const Member& m,
                       const std::string& refusal) {
  CheckWritable(table);
  // Text may go under a history-or-comment keyword. `kind` is null only for text, and this branch
  // never runs for text, so it is never concatenated as null.
  if (m.type != kOldCharacter && IsHistoryOrComment(keyword)) {
    Fail(kErrCommentNumber, refusal + " " + m.kind + " parameter as comment or history");
  }
}

}  // namespace

// ---- Records ---------------------------------------------------------------------

std::string ReadParameterRecord(Table& table, int n) {
  return FormatOf(table, "tbhrpr").ReadParameterRecord(table, n);
}

void WriteParameterRecord(Table& table, int n, const std::string& record) {
  FormatOf(table, "tbhwpr").WriteParameterRecord(table, n, record);
}

// ---- Lookup ----------------------------------------------------------------------

int FindHeaderKeyword(Table& table, const std::string& keyword) {
  return FormatOf(table, "tbhfkw").FindHeaderKeyword(table, keyword);
}

header::Parameter HeaderParameterNumber(Table& table, int n) {
  StorageFormat::HeaderParameter p = FormatOf(table, "tbhgnp").GetHeaderParameter(table, n);
  // The comment the format returns is dropped.
  return {p.keyword, p.type, p.value};
}

int FindHeaderParameter(Table& table, const std::string& keyword, header::Parameter& found) {
  const std::string key = header::SearchKey(keyword);
  // Linear search over the parameters in use, with one format call for each; the first match wins
  // when a keyword repeats, and `found` is emptied when none matches.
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
  // The range is the allocation, not the count in use, so any number up to `maxpar` reaches the
  // format.
  if (n < 1 || n > table.maxpar) Fail(kErrBadArgument, "tbhpnp:  parnum out of range");
  FormatOf(table, "tbhpnp").PutHeaderParameter(table, n, keyword, type, value);
  table.modified = true;
}

int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                          const std::string& value_text) {
  const int n = FormatOf(table, "tbhanp").AppendHeaderParameter(table, keyword, type, value_text);
  table.modified = true;
  return n;
}

// ---- Families ----------------------------------------------------------------------

void AddHeaderParameter(Table& table, const std::string& keyword, const ElementValue& value) {
  const Member& m = MemberFor(value);
  CheckValueToWrite(table, keyword, m, std::string(m.add) + ":  can't put");
  FormatOf(table, m.add).AddHeaderValue(table, keyword, m.type, value);
  table.modified = true;
}

void ReplaceHeaderParameter(Table& table, const std::string& keyword,
                            const ElementValue& value) {
  const Member& m = MemberFor(value);
  const std::string refusal = std::string(m.put) + ":  may not put";
  const bool text = m.type == kOldCharacter;
  const bool commentary = IsHistoryOrComment(keyword);
  CheckWritable(table);
  // Check order: read-only first, then text under history or comment.
  if (text && commentary) Fail(kErrCommentPut, "use tbhadt, not tbhptt, to add new comment or history");
  // In every format, nothing is written unless the parameter is there.
  const int n = commentary ? 0 : FindHeaderKeyword(table, keyword);
  if (n == 0 && !commentary) {
    // The message is capped at 1023 bytes, whatever the keyword's length.
    Fail(kErrParamNotFound, Cut(std::string(m.put) + ":  `" + keyword + "' not found; use " +
                                    m.add + " to add new parameter",
                                1023));
  }
  CheckValueToWrite(table, keyword, m, refusal);
  FormatOf(table, m.put).ReplaceHeaderValue(table, n, keyword, m.type, value);
  table.modified = true;
}

void GetHeaderParameter(Table& table, const std::string& keyword, ElementValue& value) {
  const Member& m = MemberFor(value);
  // The format writes the found value into `value`, in the type it already holds.
  FormatOf(table, m.get).GetHeaderValue(table, keyword, value, m.get);
}

// ---- Comments ------------------------------------------------------------------------

std::string HeaderComment(Table& table, const std::string& keyword) {
  return FormatOf(table, "tbhgcm").GetHeaderComment(table, keyword);
}

void PutHeaderComment(Table& table, const std::string& keyword, const std::string& comment) {
  // An empty comment returns at once: the format is not reached and the table is not marked
  // modified.
  if (comment.empty()) return;
  FormatOf(table, "tbhpcm").PutHeaderComment(table, keyword, comment);
}

// ---- Copy ------------------------------------------------------------------------------

void CopyHeaderParameters(Table& in, Table& out) {
  // Only the output table's state is checked here; the input is left to the format.
  if (!out.open) Fail(kErrBadArgument, "tbhcal:  output table is not open yet");
  if (out.readonly) Fail(kErrReadOnly, "tbhcal:  can't write to table; it's readonly");
  FormatOf(out, "tbhcal").CopyHeader(in, out);
  out.modified = true;
}

}  // namespace tables
