// Selector groups of a table name ([row:...] and [column:...]) and the
// column selector: the list of columns, with wildcards, negation, list files
// and array sections, that an open table shows its callers.
#ifndef KELM_TABLES_SELECTOR_SELECTORS_H_
#define KELM_TABLES_SELECTOR_SELECTORS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "descriptor.h"

namespace tables {

struct SelectorParts {
  std::string file;    // the name less its selector groups
  std::string row;     // row-selector text
  std::string column;  // column-selector text
};

// Splits the selector groups off a table name (rdselt). One maximum length
// bounds the file part and both selector texts.
SelectorParts SplitSelectors(const std::string& name, std::size_t maxlen);

// Reads the bracket group that starts at `pos` (nextbk). False, with an
// empty group, when no "[" stands there; otherwise `pos` ends just after the
// group's closing bracket. The group's text is cut to maxlen characters.
bool NextBracketGroup(const std::string& text, std::size_t& pos,
                      std::string& group, std::size_t maxlen);

using SelectorList = std::vector<std::unique_ptr<ColumnSelector>>;

// Parses a column list over the table's columns into `out` (tcsopn), at most
// `capacity` descriptors.
void OpenColumnSelection(Table& table, const std::string& list,
                         SelectorList& out, int capacity);

// Appends a whole-column descriptor for a column defined later (tcsadl);
// error when the list is at capacity.
void AppendColumnSelector(Table& table, Column& column, SelectorList& list,
                          int capacity);

// Column of a descriptor (tcscon).
inline Column* SelectedColumn(const ColumnSelector& selector) {
  return selector.column;
}

}  // namespace tables

#endif  // KELM_TABLES_SELECTOR_SELECTORS_H_
