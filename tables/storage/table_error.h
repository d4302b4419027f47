// Table errors: every failure inside the table library is a TableError that
// carries the code and message the caller will see. Entry points turn it into
// a posted IRAF error; internal callers catch it where the library must undo
// work ("errors caught, then raised again").
#ifndef KELM_TABLES_STORAGE_TABLE_ERROR_H_
#define KELM_TABLES_STORAGE_TABLE_ERROR_H_

#include <stdexcept>
#include <string>

namespace tables {

// The table library's error codes. Any other code is a FITS library status.
enum ErrorCode : int {
  kErrBadArgument = 1,      // names, arrays, end of file in reads, internal
  kErrOpenMode = 2,         // open mode not supported
  kErrReadOnly = 3,         // write to a read-only table
  kErrTypeAfterOpen = 31,   // table type set after the table was opened
  kErrNotOpen = 32,         // operation needs an open table
  kErrSetOption = 33,       // invalid option for setting a parameter
  kErrUnknownCode = 34,     // unknown information code
  kErrColumnType = 42,      // invalid column data type or text width
  kErrRowBeyondEnd = 51,
  kErrParamNotFound = 61,
  kErrCommentPut = 62,
  kErrCommentNumber = 63,
  kErrTableType = 81,       // table type unknown (table or memory corrupted)
  kErrDataType = 82,        // column data type unknown
  kErrEmptyFile = 83,       // binary table file empty
  kErrColumnEof = 84,       // end of file in the column records
};

class TableError : public std::runtime_error {
 public:
  TableError(int code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

[[noreturn]] inline void Fail(int code, const std::string& message) {
  throw TableError(code, message);
}

}  // namespace tables

#endif  // KELM_TABLES_STORAGE_TABLE_ERROR_H_
