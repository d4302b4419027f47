// Header parameters of a table: keyword, data type, value and comment,
// numbered from 1 in the order added. The checks every format shares are
// here; the table's storage format keeps the parameters its way (records in
// a binary file's head, read and written at each call; keyword lines of a
// text table in memory; header cards of a FITS table).
//
// Values are given and read as ElementValue; the families take double,
// real, int, boolean and text (a short is refused). Parameters are never
// removed.
#ifndef KELM_TABLES_CORE_HEADER_PARAMETERS_H_
#define KELM_TABLES_CORE_HEADER_PARAMETERS_H_

#include <string>

#include "descriptor.h"
#include "formats.h"
#include "header_record.h"

namespace tables {

// tbhad?: adds the parameter or replaces the value of the existing one
// (text under HISTORY, COMMENT or a blank keyword is always added).
void AddHeaderParameter(Table& table, const std::string& keyword, const ElementValue& value);
// tbhpt?: replaces the value of an existing parameter (error 61 if none).
void ReplaceHeaderParameter(Table& table, const std::string& keyword,
                            const ElementValue& value);
// tbhgt?: the value in the type `value` holds (error 61 if none).
void GetHeaderParameter(Table& table, const std::string& keyword, ElementValue& value);

// tbhgnp: parameter n; empty with type 0 when there is none.
header::Parameter HeaderParameterNumber(Table& table, int n);
// tbhpnp: writes parameter n (1 to the parameters allocated).
void PutHeaderParameterNumber(Table& table, int n, const std::string& keyword, int type,
                              const std::string& value);
// tbhanp: appends a parameter; returns its number.
int AppendHeaderParameter(Table& table, const std::string& keyword, int type,
                          const std::string& value);
// tbhfkw: the first parameter whose record matches the keyword, 0 if none.
int FindHeaderKeyword(Table& table, const std::string& keyword);
// tbhfkr: the first parameter whose keyword equals it; n = 0 if none.
int FindHeaderParameter(Table& table, const std::string& keyword, header::Parameter& found);

// tbhgcm / tbhpcm.
std::string HeaderComment(Table& table, const std::string& keyword);
void PutHeaderComment(Table& table, const std::string& keyword, const std::string& comment);

// tbhcal: copies every parameter of `in` to `out`.
void CopyHeaderParameters(Table& in, Table& out);

// tbhrpr / tbhwpr: record n as stored.
std::string ReadParameterRecord(Table& table, int n);
void WriteParameterRecord(Table& table, int n, const std::string& record);

}  // namespace tables

#endif  // KELM_TABLES_CORE_HEADER_PARAMETERS_H_
