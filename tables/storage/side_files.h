// The files the table library keeps beside a table's file, in its
// directory: the rollback journal ("<name>-journal"), and a new file under
// a temporary name until it is complete and takes its own ("<name>-tmp",
// "<name>-tmp1", ...; a journal is made the same way, "<name>-journal-tmp").
// A name too long for the directory keeps the start of the table's name
// and a hash of the whole. No name of a side file is followed where it is
// a symbolic link: temporaries are made only where no file has the name,
// and journals are opened without following links.
//
// The process that makes a temporary holds a lock on it for as long as it
// may need it (flock, which the host releases when the process ends): a
// temporary nobody holds was left by a process that died. The library
// removes a dead process's temporaries when it next opens, copies or
// creates the table; a journal is seen to by the table's next opener
// (recovery.h).
#ifndef KELM_TABLES_STORAGE_SIDE_FILES_H_
#define KELM_TABLES_STORAGE_SIDE_FILES_H_

#include <string>

namespace tables::host {

// `path` with `suffix` after its last component, within the host's limit
// on a component's length.
std::string SideName(const std::string& path, const std::string& suffix);
// The journal's name beside `path`.
std::string JournalName(const std::string& path);
// The directory `path` lies in ("." for a name without one), and its last
// part.
std::string DirectoryName(const std::string& path);
std::string BaseName(const std::string& path);

// Closes a descriptor when it goes (none below 0).
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser();
};

// A new file beside `path` under a temporary name no file has, created
// with mode 0600 and locked before anyone may take it for a dead
// process's; its descriptor, and its name in `temp`. Errors name the table
// by `label`.
int CreateTemporary(const std::string& path, const std::string& label, std::string& temp);

// Removes the temporaries of dead processes beside `path` and beside its
// journal. Never fails: what cannot be removed stays.
void RemoveLeftovers(const std::string& path);

// Moves `from` to `to` only when `to` names nothing (not even a link), in
// one step; -1 with errno set otherwise.
int RenameIfFree(const std::string& from, const std::string& to);

// Makes what the directory of `path` names (a rename, a deletion) reach
// the disk.
void SyncDirectoryOf(const std::string& path, const std::string& label);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_SIDE_FILES_H_
