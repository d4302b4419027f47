// A journal that counts for nothing (retired, journal.h) found beside a
// table by a process that opens it for writing. It is no reason to refuse
// the open: the writer removes it, or, where it may not remove it but may
// write it (another user's journal in a shared directory with the sticky
// bit, as the system's temporary directory is), takes it over for its own
// flush points. Only a writer that may do neither is refused, told who may
// remove it.
#ifndef KELM_TABLES_STORAGE_SPENT_JOURNAL_H_
#define KELM_TABLES_STORAGE_SPENT_JOURNAL_H_

#include <memory>
#include <string>

#include "journal.h"

namespace tables::host {

// Sees to the spent journal beside the file at `path` (open as `fd`, named
// `label` in errors), under the file's writer lock: null once it is
// removed, or the journal taken over, for the writer's next flush point.
// A journal taken over first gets the file's permission bits (and its
// owner, where the process may set it), so that nobody who may not read
// the file reads the bytes its flush points keep there. An OpenRefused
// that names the journal and who may remove it when neither can be done,
// or the journal cannot be given the file's permission bits.
std::unique_ptr<Journal> ClearSpentJournal(const std::string& path, const std::string& label, int fd);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_SPENT_JOURNAL_H_
