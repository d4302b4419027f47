// The changes one call of the library makes to files, made whole or not at
// all.
//
// While a transaction runs, every write to a file that existed before it
// first keeps the bytes it overwrites and the file's size; files it creates
// are noted; replacements of files and deletions of files wait for the
// commit. The commit writes out what is still pending in every file written
// (host_file.h), flushes to the disk what a deletion depends on, puts
// replacements in place and only then deletes. A transaction that ends without a commit
// (a failure) writes the kept bytes back, cuts every file to its old size,
// removes every file it created and every replacement it made: the files
// hold what they held before the call.
//
// Files that hold their writes (host_file.h) keep them in memory across
// calls: the commit leaves them held (their pages become clean only where a
// flush point wrote them out), and a failure puts their pages back as they
// were before the call.
//
// Transactions nest: an inner one joins the outermost, which alone commits
// or undoes. Without a running transaction every change takes effect at once.
#ifndef KELM_TABLES_CORE_FILE_TRANSACTION_H_
#define KELM_TABLES_CORE_FILE_TRANSACTION_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tables::host {
class File;
class ReplacementFile;
}  // namespace tables::host

namespace tables {

class WriteJournal;

class FileTransaction {
 public:
  FileTransaction();
  ~FileTransaction();
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // Makes the changes final (outermost transaction) or leaves that to the
  // outermost one. A failure here undoes the changes and raises its error.
  void Commit();

  static bool Active() { return running_ != nullptr; }
  // A number of the running outermost transaction, never used by another
  // (0 when none runs).
  static std::uint64_t Current();

  // ---- For the file layer ---------------------------------------------------
  // A write or truncation of `length` bytes at `offset` is about to happen.
  static void BeforeChange(host::File& file, off_t offset, off_t length);
  // A file this call created: removed when the call fails.
  static void Created(const std::shared_ptr<host::File>& file);
  // Takes a journal of changes made outside the transaction, to undo them
  // if it fails (false, and the journal left alone, when none runs).
  static bool Adopt(WriteJournal& journal);
  // The replacement to put in place at the commit (false when no
  // transaction runs). A failure takes it back out of place (when it made
  // a new name) and leaves it to whoever else holds it.
  static bool Defer(const std::shared_ptr<host::ReplacementFile>& replacement);
  // A file to delete at the commit (false when no transaction runs).
  static bool DeferDeletion(const std::string& path, const std::string& label);
  // Runs `action` once the outermost transaction has committed, or at once
  // when none runs; its errors are the action's own to handle.
  static void AfterCommit(std::function<void()> action);

 private:
  struct State;
  static State* running_;
  // The last outermost transaction's state, kept for the next one.
  static State* spare_;
  static void Rollback(State& state);
  bool outermost_;
  bool committed_ = false;
};

}  // namespace tables

#endif  // KELM_TABLES_CORE_FILE_TRANSACTION_H_
