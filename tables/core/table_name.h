// Table names: a file name followed by bracket groups that carry the
// extension part (HDU number, EXTNAME, EXTVER, overwrite) and the selector
// groups. Every error here is code 1.
#ifndef KELM_TABLES_CORE_TABLE_NAME_H_
#define KELM_TABLES_CORE_TABLE_NAME_H_

#include <cstddef>
#include <string>

namespace tables {

struct TableName {
  std::string file;       // the name less its trailing bracket groups
  std::string extname;    // case kept
  std::string brackets;   // everything after the file name, as written
  std::string row_selector;
  std::string column_selector;
  int extver = -1;
  int hdu = -1;           // 0 = primary unit
  int overwrite = 0;
};

// tbnparse. Returns the number of characters of the name other than blanks,
// tabs and newlines; 0 (all parts empty, no error) for a blank name.
// `maxlen` bounds the file name, bracket part, EXTNAME and the bracket
// expression; `sellen` the two selector texts, a longer one being refused
// (never cut). HDU and EXTVER numbers outside the int range are refused as
// unreadable.
int ParseTableName(const std::string& name, std::size_t maxlen,
                   std::size_t sellen, TableName& out);

// tbparse: the narrower form (file name, bracket part cut to maxlen, HDU).
int ParseFileName(const std::string& name, std::size_t maxlen,
                  std::string& file, std::string& brackets, int& hdu);

// tbnexr: reads an extension expression (items separated by blanks) into
// EXTNAME, EXTVER, HDU and overwrite of `out`.
void ReadExtensionExpression(const std::string& expression, std::size_t maxlen,
                             TableName& out);

}  // namespace tables

#endif  // KELM_TABLES_CORE_TABLE_NAME_H_
