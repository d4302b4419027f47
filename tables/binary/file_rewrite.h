// Replacing a binary table's file by a rewritten one.
//
// The new file is built beside the table's file (same directory, so the
// final rename stays on one file system) while the table stays open on its
// old file. Commit gives the new file its real size record, flushes and
// closes it, opens it again read-write, and only then renames it over the
// table's name and makes it the table's file. Until that rename every
// failure leaves the table's file, name and handle as they were and removes
// the new file; the rename itself replaces the name in one step, so there is
// no moment without a table file.
#ifndef KELM_TABLES_BINARY_FILE_REWRITE_H_
#define KELM_TABLES_BINARY_FILE_REWRITE_H_

#include <string>

#include "descriptor.h"

namespace tables {

class FileRewrite {
 public:
  // Creates the new, empty file.
  explicit FileRewrite(Table& table);
  // Without a commit: closes and deletes the new file.
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  long old_file() const { return old_file_; }
  long new_file() const { return new_file_; }

  // The descriptor already holds the new sizes. The new file keeps the old
  // file's buffer size. A table open as a new or temporary file (modes 5 and
  // 6) continues read-write: opening by those modes again would refuse or
  // empty the file just written.
  void Commit();

 private:
  Table& table_;
  long old_file_;
  long new_file_ = 0;
  std::string name_;
  bool committed_ = false;
};

}  // namespace tables

#endif  // KELM_TABLES_BINARY_FILE_REWRITE_H_
