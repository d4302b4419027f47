// What a text table takes from the header of an ECSV file: the comment
// lines after "# %ECSV", in which a YAML document gives, among other
// things, each column's name and data type, in the columns' order, and a
// delimiter other than the blank where the file has one:
//
//   # datatype:
//   # - {name: flux, unit: Jy, datatype: float64}
//   # - name: id
//   #   datatype: int64
//   # delimiter: ','
#ifndef KELM_TABLES_TEXT_TEXT_ECSV_HEADER_H_
#define KELM_TABLES_TEXT_TEXT_ECSV_HEADER_H_

#include <string_view>
#include <vector>

#include "text_names_line.h"

namespace tables::text {

struct EcsvHeader {
  // False where the header names a delimiter other than the blank, which
  // a text table does not split values at.
  bool blank_delimited = true;
  // One per entry of the datatype list, in order: int8 to uint64 whole,
  // float16 to float128 floating, string text (whatever its subtype);
  // bool and any other type from the values.
  std::vector<DeclaredType> types;
};

// Reads the header from a table's comment lines, each "#" and its text.
EcsvHeader ReadEcsvHeader(std::string_view comments);

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_ECSV_HEADER_H_
