// The FITS library's file I/O, served by the table library's pagers
// (pager.h): every byte the FITS library reads or writes passes the
// file's pager, shared with every other handle of the file in the process.
//
// The FITS library edits a file in place, moving every header unit after a
// change that lengthens or shortens one. Through the pager such a change
// is held, and what memory cannot hold goes to the file protected by the
// file's journal, so that a process that dies leaves the file at its last
// flush point. The FITS library keeps state of its own (its buffers, where
// each unit starts) that cannot be taken back call by call: a failure
// takes the file back to its last flush point (the pager's Undo::kFlushPoint),
// and the close reports it. A flush point is made by the table library
// (FlushPoint) once the FITS library has written what it holds.
//
// A new file is written under a temporary name beside its name and takes
// it at its first flush point.
//
// Part of the FITS adapter: only the adapter's files and this driver's own
// source see the FITS library's declarations.
#ifndef KELM_TABLES_FITS_FITS_DRIVER_H_
#define KELM_TABLES_FITS_FITS_DRIVER_H_

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace tables::fits::driver {

// The name under which the FITS library reaches the host file `path`
// through this driver: one name per file, known by its device and inode
// while the driver has it open (whatever name, hard link or symbolic link
// leads to it), else by the path, so that the FITS library shares one open
// file between all tables of the same file. A new file not yet under its
// name is found by that name. Errors name the file by `label`.
std::string NameFor(const std::string& path, const std::string& label);

// Whether the FITS library has the file at `path` open through the driver,
// a new one included before it takes its name: a table added to it then
// joins that file rather than starting another.
bool IsOpen(const std::string& path);

// The driver's open file `handle`, opened for reading, made a writer's:
// its pager takes the writer's lock, as a first writer's open would. False
// when it cannot, with the reason queued (a refusal also kept for
// TakeRefusal).
bool MakeWritable(int handle);

// The changes made through the driver's open file `handle` since its last
// flush point must not reach the file: the close throws them away and
// fails.
void MarkFailed(int handle);

// A flush point of the driver's open file `handle`, once the FITS library
// has written out what it holds: raises a TableError when it fails (the
// file then holds its last flush point, and what was held stays held).
void FlushPoint(int handle);

// The count of head changes of the driver's open file `handle`, which every
// handle of the file shares (nullptr when no such file is open).
std::shared_ptr<std::uint64_t> HeadVersion(int handle);

// The refusal of the driver's last open that failed because the file may
// not be opened now (another process writes it, or a journal beside it may
// not be played back: pager.h), taken; null when there is none. The FITS
// library's failure to open the file raises it as it is, one message.
std::exception_ptr TakeRefusal();

// A message of the FITS library with the driver's names of files replaced
// by the files' own.
std::string WithFileNames(const std::string& message);

}  // namespace tables::fits::driver

#endif  // KELM_TABLES_FITS_FITS_DRIVER_H_
