// When a simple text table's first data line is a line of column names.
//
// Files written by other programs often begin with a line of names before
// the values. The reader takes the first data line of a simple table for
// names only where it plainly is one, so that no file that opened as data
// before opens otherwise:
// - after a first line "# %ECSV ..." (a self-describing file whose header,
//   in comment lines, types the columns), the first data line is names;
// - a line of names followed by a line of rdb type words ("N", "S", "10N",
//   one per name) is names, and the type line is dropped;
// - otherwise a first line of texts only is names when more lines follow
//   and at least one of its columns holds numbers on every later line (a
//   column's own values cannot be texts above numbers).
// In every case the words must be names columns may have (AreColumnNames);
// where they are not, the line is data.
//
// The writer keeps its own files out of these rules: a simple table whose
// first row they would take for names is written with column definitions.
#ifndef KELM_TABLES_TEXT_TEXT_NAMES_LINE_H_
#define KELM_TABLES_TEXT_TEXT_NAMES_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace tables::text {

// Whether `words` may name a table's columns, one each: none empty, longer
// than a column name holds, beginning or ending with a blank, holding a
// control character or made of digits only (a text table finds such a
// name as a column number); no two the same, ignoring case; no more than
// a table's columns.
bool AreColumnNames(const std::vector<std::string>& words);

// An rdb type word: digits, then N or S in either case.
bool IsRdbTypeWord(std::string_view word);

// Whether `types` is the type line of an rdb file under the names `names`:
// one type word per name, where the names are not all type words too (a
// column of "N" and "S" values is data).
bool IsRdbTypeLine(const std::vector<std::string>& names, const std::vector<std::string>& types);

// Whether a file's first line marks it as ECSV: "# %ECSV".
bool IsEcsvFirstLine(std::string_view line);

// The type a file's header gives a column, as far as a text table uses it:
// none (typed from its values as any column), text, whole numbers or
// floating numbers.
enum class DeclaredType { kFromValues, kText, kWhole, kFloating };

// The type an rdb type word gives: S text, N from the values.
DeclaredType RdbDeclaredType(std::string_view word);

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_NAMES_LINE_H_
