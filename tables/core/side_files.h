// The files the table library keeps beside a table's file, in its
// directory: the rollback journal while a flush point is in progress
// ("<name>-journal"), and a new file under a temporary name until it is
// complete and takes its own ("<name>-tmp", "<name>-tmp1", ...). A name
// too long for the directory keeps the start of the table's name and a
// hash of the whole.
//
// The process that makes such a file holds a lock on it for as long as it
// may need it (flock, which the host releases when the process ends): a
// side file nobody holds was left by a process that died. The library
// removes a dead process's temporaries when it next opens, copies or
// creates the table; a journal is played back by the table's next writer
// (journal.h).
#ifndef KELM_TABLES_CORE_SIDE_FILES_H_
#define KELM_TABLES_CORE_SIDE_FILES_H_

#include <string>

namespace tables::host {

// `path` with `suffix` after its last component, within the host's limit
// on a component's length.
std::string SideName(const std::string& path, const std::string& suffix);

// A new file beside `path` under a temporary name no file has, created
// with mode 0600 and locked; its descriptor, and its name in `temp`.
// Errors name the table by `label`.
int CreateTemporary(const std::string& path, const std::string& label, std::string& temp);

// Takes the lock of a side file just opened; false when a live process
// holds it.
bool LockSideFile(int fd);

// Removes the temporaries of dead processes beside `path` (and the
// journals beside them). Never fails: what cannot be removed stays.
void RemoveLeftovers(const std::string& path);

// Makes what the directory of `path` names (a rename, a deletion) reach
// the disk.
void SyncDirectoryOf(const std::string& path, const std::string& label);

}  // namespace tables::host

#endif  // KELM_TABLES_CORE_SIDE_FILES_H_
