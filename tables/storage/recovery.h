// What the opener of an existing table's file does about the journal
// beside it (journal.h), under the table's locks (table_lock.h), before it
// reads a byte of the file.
//
// - A writer takes the writer's lock (another process writing the file is
//   a refusal), then finishes or undoes the flush point a dead writer's
//   journal stands for, once every reader has closed the file, and removes
//   a journal that counts for nothing (or takes it over where it may not
//   remove it: spent_journal.h).
// - A reader takes its share of the read lock. A journal that counts is
//   then a dead writer's (a live one holds the read lock while its journal
//   counts). A reader that may write the file and its directory restores
//   it itself, as a writer would, under the writer's lock, and reads on; one
//   that may not is refused, with an error that says who may. A journal
//   that counts for nothing is left to its writer.
// A journal that may not be played back (journal.h) refuses every opener.
// Every refusal is an OpenRefused that names the table and the cause.
#ifndef KELM_TABLES_STORAGE_RECOVERY_H_
#define KELM_TABLES_STORAGE_RECOVERY_H_

#include <memory>
#include <string>

#include "journal.h"
#include "table_lock.h"

namespace tables::host {

// The file at `path` (named `label` in errors) open as `fd`, for writing,
// with `lock` its locks. The writer's lock stays taken. A spent journal
// the writer took over is returned, for its flush points.
std::unique_ptr<Journal> PrepareToWrite(const std::string& path, const std::string& label, int fd, TableLock& lock);
// The same open for reading. The reader's share of the read lock stays
// taken.
void PrepareToRead(const std::string& path, const std::string& label, int fd, TableLock& lock);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_RECOVERY_H_
