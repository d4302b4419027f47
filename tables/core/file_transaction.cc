#include "file_transaction.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "host_file.h"
#include "replacement_file.h"
#include "table_error.h"
#include "write_journal.h"

namespace tables {
namespace {

struct Deletion {
  std::string path, label;
};

}  // namespace

struct FileTransaction::State {
  int depth = 0;
  std::uint64_t number = 0;
  std::vector<std::shared_ptr<host::File>> written;
  std::vector<WriteJournal> journals;
  std::vector<std::shared_ptr<host::File>> created;
  std::vector<std::shared_ptr<host::ReplacementFile>> replacements;
  std::vector<Deletion> deletions;
  std::vector<std::function<void()>> after_commit;

  bool IsCreated(const host::File& file) const {
    return std::any_of(created.begin(), created.end(),
                       [&](const auto& f) { return f.get() == &file; });
  }
  // Emptied for the next transaction, keeping the lists' room: a call that
  // changes one cell should not cost an allocation here.
  void Reset() {
    depth = 0;
    written.clear();
    journals.clear();
    created.clear();
    replacements.clear();
    deletions.clear();
    after_commit.clear();
  }
};

FileTransaction::State* FileTransaction::running_ = nullptr;

// Kept from one transaction to the next and never destroyed (a table
// closed at exit may still run one).
FileTransaction::State* FileTransaction::spare_ = nullptr;

namespace {
std::uint64_t transactions = 0;
}  // namespace

FileTransaction::FileTransaction() : outermost_(running_ == nullptr) {
  if (outermost_) {
    running_ = spare_ != nullptr ? spare_ : new State;
    spare_ = nullptr;
    running_->number = ++transactions;
  }
  ++running_->depth;
}

FileTransaction::~FileTransaction() {
  if (--running_->depth > 0) return;
  State* state = running_;
  running_ = nullptr;
  if (!committed_) Rollback(*state);
  state->Reset();
  if (spare_ == nullptr) {
    spare_ = state;
  } else {
    delete state;
  }
}

std::uint64_t FileTransaction::Current() { return running_ != nullptr ? running_->number : 0; }


void FileTransaction::Commit() {
  if (!outermost_ || committed_) return;
  State& state = *running_;
  // Whatever the call wrote reaches the host now, while a failure is still
  // the call's; what files hold stays held.
  for (const auto& file : state.written) file->FlushPending();
  // A deletion must not come before the files that replace what it deletes
  // are on the disk.
  if (!state.deletions.empty()) {
    for (const auto& file : state.created) file->Sync();
    for (const auto& replacement : state.replacements) replacement->MustReachDisk();
  }
  for (const auto& replacement : state.replacements) replacement->Prepare();
  // New names first: while only they are in place, a failure can still take
  // them back. A replaced file stays replaced whatever fails after it.
  std::stable_partition(state.replacements.begin(), state.replacements.end(),
                        [](const auto& replacement) { return replacement->creates(); });
  for (auto& replacement : state.replacements) {
    replacement->Rename();
    if (!replacement->creates()) {
      for (auto& created : state.replacements) {
        if (created && created->creates()) created.reset();
      }
      replacement.reset();
    }
  }
  for (const Deletion& deletion : state.deletions) {
    host::Fault("delete");
    host::NoteChange();
    if (::unlink(deletion.path.c_str()) != 0) {
      throw TableError(kErrBadArgument,
                       "cannot delete " + deletion.label + ": " + host::ErrorText(errno));
    }
  }
  committed_ = true;
  host::File::CommitHeld(state.number);
  for (auto& action : state.after_commit) action();
}

void FileTransaction::Rollback(State& state) {
  host::NoteChange();
  for (const auto& file : state.written) file->DiscardPending();
  for (auto journal = state.journals.rbegin(); journal != state.journals.rend(); ++journal) {
    try {
      journal->Undo();
    } catch (const TableError&) {
      // Nothing more can be done for this file; the call's own error stands.
    }
  }
  for (auto& replacement : state.replacements) {
    if (replacement) replacement->Unrename();
  }
  state.replacements.clear();
  host::File::UndoHeld(state.number);
  for (const auto& file : state.created) ::unlink(file->path().c_str());
}

void FileTransaction::BeforeChange(host::File& file, off_t offset, off_t length) {
  if (running_ == nullptr) return;
  auto& written = running_->written;
  if (std::none_of(written.begin(), written.end(), [&](const auto& f) { return f.get() == &file; })) {
    written.push_back(file.shared_from_this());
  }
  if (!file.journaled() || running_->IsCreated(file)) return;
  auto journal = std::find_if(running_->journals.begin(), running_->journals.end(),
                              [&](const WriteJournal& j) { return &j.file() == &file; });
  if (journal == running_->journals.end()) {
    running_->journals.emplace_back(file.shared_from_this());
    journal = std::prev(running_->journals.end());
  }
  journal->Keep(offset, length);
}

void FileTransaction::Created(const std::shared_ptr<host::File>& file) {
  if (running_ == nullptr) return;
  running_->created.push_back(file);
  file->MarkDisposable();
}

bool FileTransaction::Adopt(WriteJournal& journal) {
  if (running_ == nullptr) return false;
  running_->journals.push_back(std::move(journal));
  return true;
}

bool FileTransaction::Defer(const std::shared_ptr<host::ReplacementFile>& replacement) {
  if (running_ == nullptr) return false;
  running_->replacements.push_back(replacement);
  return true;
}

bool FileTransaction::DeferDeletion(const std::string& path, const std::string& label) {
  if (running_ == nullptr) return false;
  running_->deletions.push_back({path, label});
  return true;
}

void FileTransaction::AfterCommit(std::function<void()> action) {
  if (running_ == nullptr) {
    action();
    return;
  }
  running_->after_commit.push_back(std::move(action));
}

}  // namespace tables
