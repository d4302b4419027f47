// The changes one call of the library makes to files, made whole or not at
// all.
//
// Every file the call changes (pager.h) joins the running transaction at
// its first change; new files the call makes are noted; deletions wait for
// the commit. The commit first writes out what each file's part of the
// call needs on the host (a flush point where the call asked for one or
// outgrew what a file may hold), then commits those flush points, puts new
// files in their places (new names first, so that a later failure can
// still take them back) and only then deletes. A transaction that ends
// without a commit (a failure) gives every file back its state before the
// call and removes every file the call made.
//
// Transactions nest: an inner one joins the outermost, which alone commits
// or undoes. Without a running transaction a change is a call of its own.
#ifndef KELM_TABLES_STORAGE_FILE_TRANSACTION_H_
#define KELM_TABLES_STORAGE_FILE_TRANSACTION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tables::host {
class Pager;
}  // namespace tables::host

namespace tables {

class FileTransaction {
 public:
  FileTransaction();
  ~FileTransaction();
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  // Makes the changes final (outermost transaction) or leaves that to the
  // outermost one. A failure here undoes the changes and raises its error;
  // one after the commit points (a new file that cannot take its name, a
  // deletion) is raised with the changes made. Once committed, the
  // transaction no longer runs: what happens next is a call of its own.
  void Commit();

  static bool Active() { return running_ != nullptr; }
  // The process ends inside a call: the running transaction's changes are
  // undone, and it runs no more (process_end.h).
  static void AbandonRunning();
  // A number of the running outermost transaction, never used by another
  // (0 when none runs).
  static std::uint64_t Current();

  // ---- For the file layer ---------------------------------------------------
  // The pager takes part in the running call (once per call).
  static void Join(const std::shared_ptr<host::Pager>& pager);
  // A file this call made: removed when the call fails.
  static void Created(const std::shared_ptr<host::Pager>& pager);
  // A file to delete at the commit (false when no transaction runs).
  static bool DeferDeletion(const std::string& path, const std::string& label);
  // Runs `action` once the outermost transaction has committed (its commit
  // points passed, whatever failed after them), or at once when none runs;
  // its errors are the action's own to handle.
  static void AfterCommit(std::function<void()> action);
  // Runs `action` once the outermost transaction has given back what it
  // changed (never when none runs); it may not fail.
  static void AfterUndo(std::function<void()> action);

 private:
  struct State;
  static State* running_;
  // The last outermost transaction's state, kept for the next one.
  static State* spare_;
  static void Rollback(State& state);
  State* state_;  // the outermost transaction's, which this one joins
  bool outermost_;
  bool committed_ = false;
};

}  // namespace tables

#endif  // KELM_TABLES_STORAGE_FILE_TRANSACTION_H_
