// Replacing a binary table's file by a rewritten one.
//
// The new file is built beside the table's file (through symbolic links,
// in the directory of the file they lead to) while the table stays open on
// its old file. Commit gives the new file its real size record and makes it
// the table's file; the file layer then puts it in the old file's place in
// one step (host::ReplacementFile), flushed and with the old file's
// permissions: at once, or, inside a file transaction, when the whole call
// has succeeded (the old file stays open until then, so that a failure later
// in the call can go back to it). Until then every failure leaves the
// table's file, name and handle as they were and removes the new file.
#ifndef KELM_TABLES_BINARY_FILE_REWRITE_H_
#define KELM_TABLES_BINARY_FILE_REWRITE_H_

#include <string>

#include "descriptor.h"

namespace tables {

class FileRewrite {
 public:
  // Creates the new, empty file.
  explicit FileRewrite(Table& table);
  // Without a commit: closes and removes the new file.
  ~FileRewrite();
  FileRewrite(const FileRewrite&) = delete;
  FileRewrite& operator=(const FileRewrite&) = delete;

  long old_file() const { return old_file_; }
  long new_file() const { return new_file_; }

  // The descriptor already holds the new sizes. The new file keeps the old
  // file's buffer size and stays open read-write, whatever the table's mode.
  void Commit();

 private:
  Table& table_;
  long old_file_;
  long new_file_ = 0;
  bool committed_ = false;
};

}  // namespace tables

#endif  // KELM_TABLES_BINARY_FILE_REWRITE_H_
