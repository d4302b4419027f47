/*
 * Carries out header-parameter operations over any RecordStore, which reads and writes text
 * records numbered from 1 up to table.npar. These operations find a keyword, get or put a
 * parameter by number, add or replace a typed value, read and rewrite a record's comment, and copy
 * all parameters between two tables. RecordKeepingFormat serves each of its header operations by
 * calling these functions with itself as the store. Add and the keyword-matching branch of Copy go
 * through the table-level header calls (AppendHeaderParameter, PutHeaderParameterNumber); the rest
 * read and write the store directly.
 */
#include "parameter_records.h"

#include <cstdint>
#include <variant>

#include "element_access.h"
#include "header_parameters.h"
#include "number_text.h"
#include "parameters.h"
#include "table_error.h"

namespace tables::records {
namespace {

using header::IsHistoryOrComment;
using header::SearchKey;

// The value as the text a record is built from, in its type's format; a
// number's text holds at most 80 characters, a text is taken whole. A
// double takes a 17th digit where 16 would not read back as itself.
std::string ValueText(const ElementValue& value) {
  // The cases follow the ElementValue alternatives by index: double, float, int32 and bool, each
  // as left-justified text in a fixed width, with bool written as 1 or 0. Any other index is taken
  // as a string.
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

std::string Cut(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// A parameter's value text as the caller's type, by the rule of every
// table format (element_access.h); a text is read whole.
void ParameterValue(const header::Parameter& p, ElementValue& value) {
  // The stored text is converted to whichever type the variant holds on entry, so the caller picks
  // the type by the alternative it passes.
  std::visit([&](auto& out) { out = ConvertValue<std::decay_t<decltype(out)>>(p.value); }, value);
}

}  // namespace

// A linear scan from 1 with the normalized search key, so the first match wins when keywords
// repeat. Returns 0 when npar is 0 or no record matches.
int Find(RecordStore& store, Table& table, const std::string& keyword) {
  const std::string key = SearchKey(keyword);
  for (int n = 1; n <= table.npar; ++n) {
    if (header::KeywordMatches(key, store.Read(table, n))) return n;
  }
  return 0;
}

StorageFormat::HeaderParameter Number(RecordStore& store, Table& table, int n) {
  // A number out of range gives a default HeaderParameter, not an error; the comment field is
  // always left empty.
  if (n < 1 || n > table.npar) return {};
  header::Parameter p = header::ParseRecord(store.Read(table, n));
  return {p.keyword, p.type, p.value, ""};
}

void PutNumber(RecordStore& store, Table& table, int n, const std::string& keyword, int type,
               const std::string& value) {
  // The refusal comes before any read or write, so a value too long for the store changes nothing.
  // An existing record is passed to BuildRecord only if it starts with the same key; one under
  // another keyword, or a number beyond npar, gives an empty old record.
  store.RefuseValueBeyondRecord(table, keyword, type, value);
  const std::string key = SearchKey(keyword);
  std::string old;
  if (n <= table.npar) {
    old = store.Read(table, n);
    if (old.compare(0, key.size(), key) != 0) old.clear();
  }
  store.Write(table, n, header::BuildRecord(key, type, value, old, store.Room()));
}

void Add(RecordStore& store, Table& table, const std::string& keyword, int type,
         const ElementValue& value) {
  // History and comment keywords are never looked up, so each one appends a new record. Only a new
  // text parameter that is not commentary is quoted.
  const bool text = type == kOldCharacter;
  const bool commentary = text && IsHistoryOrComment(keyword);
  const std::string formatted = ValueText(value);
  const int n = commentary ? 0 : Find(store, table, keyword);
  if (n == 0) {
    // A new parameter's text is quoted, so that it reads back as a text
    // whatever it holds.
    AppendHeaderParameter(table, keyword, type,
                          text && !commentary ? header::Quoted(formatted) : formatted);
  } else {
    PutHeaderParameterNumber(table, n, keyword, type, formatted);
  }
}

void Replace(RecordStore& store, Table& table, int n, const std::string& keyword, int type,
             const ElementValue& value) {
  PutNumber(store, table, n, keyword, type, ValueText(value));
}

void Get(RecordStore&, Table& table, const std::string& keyword, ElementValue& value,
         const char* operation) {
  header::Parameter p;
  // A miss fails with kErrParamNotFound, and the message, which names the operation, is cut to
  // 1023 characters.
  if (FindHeaderParameter(table, keyword, p) == 0) {
    Fail(kErrParamNotFound, Cut(std::string(operation) + ":  table header parameter `" + keyword +
                                    "' not found",
                                1023));
  }
  ParameterValue(p, value);
}

std::string Comment(RecordStore& store, Table& table, const std::string& keyword) {
  // History and comment keywords give an empty comment rather than an error.
  if (IsHistoryOrComment(keyword)) return "";
  const int n = Find(store, table, keyword);
  if (n == 0) {
    Fail(kErrBadArgument, Cut("tbhgcm:  keyword `" + keyword + "' not found in table `" +
                                  table.name + "'", 255));
  }
  const std::string record = store.Read(table, n);
  // CommentColumn is 1-based, with 0 meaning no comment. A comment at column 40 is
  // record.substr(39) with its trailing blanks stripped.
  const int column = header::CommentColumn(record);
  if (column == 0) return "";
  std::string comment = record.substr(column - 1);
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  return comment;
}

void PutComment(RecordStore& store, Table& table, const std::string& keyword,
                const std::string& comment) {
  // Ignored for history and comment keywords. A record the new comment leaves unchanged is not
  // rewritten and does not mark the table modified.
  if (IsHistoryOrComment(keyword)) return;
  const int n = Find(store, table, keyword);
  if (n == 0) {
    Fail(kErrBadArgument, Cut("tbhpcm:  keyword `" + keyword + "' not found in table `" +
                                  table.name + "'", 255));
  }
  const std::string record = store.Read(table, n);
  const std::string rebuilt = header::RecordWithComment(record, comment, store.Room());
  if (rebuilt == record) return;
  store.Write(table, n, rebuilt);
  table.modified = true;
}

void Copy(RecordStore& in_store, Table& in, RecordStore& out_store, Table& out) {
  // Comments are taken first. Room is then made for every incoming parameter plus 5 spare, but
  // only when the current maximum would be exceeded.
  out_store.TakeComments(in, out);
  const int count = in.npar;
  if (out.npar + count > out.maxpar) ChangeSizes(out, out.npar + count + 5, -1, -1, -1);

  // An empty destination takes the records as they are, in order, with no keyword matching.
  if (out.npar == 0) {
    for (int n = 1; n <= count; ++n) out_store.Write(out, n, in_store.Read(in, n));
    out.npar = count;
    return;
  }
  struct Entry {
    std::string keyword;
    int n;
  };
  // The destination's keywords, history and comment excluded, are listed once before the loop.
  // Keywords match on their first 8 characters, so parameters appended during the copy are never
  // matched by later incoming ones. A match is overwritten in place, anything else is appended,
  // and each then gets the source's comment.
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

// ---- RecordKeepingFormat ----------------------------------------------------------

void RecordKeepingFormat::AddHeaderValue(Table& table, const std::string& keyword, int type,
                                         const ElementValue& value) {
  Add(*this, table, keyword, type, value);
}

void RecordKeepingFormat::ReplaceHeaderValue(Table& table, int n, const std::string& keyword,
                                             int type, const ElementValue& value) {
  Replace(*this, table, n, keyword, type, value);
}

void RecordKeepingFormat::GetHeaderValue(Table& table, const std::string& keyword,
                                         ElementValue& value, const char* operation) {
  Get(*this, table, keyword, value, operation);
}

void RecordKeepingFormat::PutHeaderParameter(Table& table, int n, const std::string& keyword,
                                             int type, const std::string& value) {
  PutNumber(*this, table, n, keyword, type, value);
}

StorageFormat::HeaderParameter RecordKeepingFormat::GetHeaderParameter(Table& table, int n) {
  return Number(*this, table, n);
}

int RecordKeepingFormat::FindHeaderKeyword(Table& table, const std::string& keyword) {
  return Find(*this, table, keyword);
}

std::string RecordKeepingFormat::GetHeaderComment(Table& table, const std::string& keyword) {
  return Comment(*this, table, keyword);
}

void RecordKeepingFormat::PutHeaderComment(Table& table, const std::string& keyword,
                                           const std::string& comment) {
  PutComment(*this, table, keyword, comment);
}

void RecordKeepingFormat::CopyHeader(Table& in, Table& out) {
  StorageFormat& in_format = FormatOf(in, "tbhcal");
  RecordStore* in_records = in_format.ParameterRecords(in);
  // When the source format keeps no records, the copy is left to that format's own CopyHeader.
  if (in_records == nullptr) return in_format.CopyHeader(in, out);
  Copy(*in_records, in, *this, out);
}

std::string RecordKeepingFormat::ReadParameterRecord(Table& table, int n) { return Read(table, n); }

void RecordKeepingFormat::WriteParameterRecord(Table& table, int n, const std::string& record) {
  Write(table, n, record);
}

// The format is its own store, so two record-keeping formats copy record by record.
RecordStore* RecordKeepingFormat::ParameterRecords(const Table&) { return this; }

}  // namespace tables::records
