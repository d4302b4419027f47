#include "file_transaction.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "pager.h"
#include "table_error.h"

namespace tables {
namespace {

struct Deletion {
  std::string path, label;
};

std::uint64_t transactions = 0;

}  // namespace

struct FileTransaction::State {
  int depth = 0;
  std::uint64_t number = 0;
  std::vector<std::shared_ptr<host::Pager>> pagers;
  std::vector<std::shared_ptr<host::Pager>> created;
  std::vector<Deletion> deletions;
  std::vector<std::function<void()>> after_commit, after_undo;

  // Emptied for the next transaction, keeping the lists' room: a call that
  // changes one cell should not cost an allocation here.
  void Reset() {
    depth = 0;
    pagers.clear();
    created.clear();
    deletions.clear();
    after_commit.clear();
    after_undo.clear();
  }
};

FileTransaction::State* FileTransaction::running_ = nullptr;

// Kept from one transaction to the next and never destroyed (a table
// closed at exit may still run one).
FileTransaction::State* FileTransaction::spare_ = nullptr;

FileTransaction::FileTransaction() : outermost_(running_ == nullptr) {
  if (outermost_) {
    running_ = spare_ != nullptr ? spare_ : new State;
    spare_ = nullptr;
    running_->number = ++transactions;
  }
  state_ = running_;
  ++state_->depth;
}

FileTransaction::~FileTransaction() {
  if (--state_->depth > 0) return;
  if (running_ == state_) running_ = nullptr;
  if (!committed_) Rollback(*state_);
  state_->Reset();
  if (spare_ == nullptr) {
    spare_ = state_;
  } else {
    delete state_;
  }
}

std::uint64_t FileTransaction::Current() { return running_ != nullptr ? running_->number : 0; }

void FileTransaction::Commit() {
  if (!outermost_ || committed_) return;
  State& state = *state_;
  // Everything that may still fail comes first, while a failure is the
  // call's: the flush points' pages written out, and new files that take
  // a name made ready (on the disk, when they replace a file or a deletion
  // depends on them).
  for (std::size_t i = 0; i < state.pagers.size(); ++i) state.pagers[i]->PrepareEndOfCall();
  for (const auto& pager : state.pagers) {
    if (pager->placement_due()) pager->PreparePlacement(!state.deletions.empty());
  }
  // New names first: they can still be taken back if what follows fails.
  std::vector<std::shared_ptr<host::Pager>> new_names;
  auto take_back = [&] {
    for (const auto& placed : new_names) placed->Unplace();
    new_names.clear();
  };
  try {
    for (const auto& pager : state.pagers) {
      if (!pager->placement_due() || pager->replaces()) continue;
      pager->Place();
      new_names.push_back(pager);
    }
  } catch (...) {
    take_back();
    throw;
  }
  // The commit points, one file after another: a failure before the first
  // file that was there before the call committed undoes the call; a later
  // one leaves the files committed before it committed (and the failure is
  // reported), the others undone.
  std::exception_ptr failure;
  std::size_t committed = 0;
  bool irreversible = false;  // a file that was there before the call committed
  try {
    for (; committed < state.pagers.size(); ++committed) {
      const auto& pager = state.pagers[committed];
      pager->CommitEndOfCall();
      irreversible = irreversible || std::find(new_names.begin(), new_names.end(), pager) == new_names.end();
    }
  } catch (...) {
    if (!irreversible) {
      take_back();
      throw;
    }
    failure = std::current_exception();
    for (std::size_t i = committed; i < state.pagers.size(); ++i) {
      try {
        state.pagers[i]->UndoCall();
      } catch (const TableError&) {
      }
    }
    state.pagers.resize(committed);
  }
  committed_ = true;
  running_ = nullptr;
  // What follows the commit points. What fails now fails after the call's
  // changes are made; it is still reported.
  for (const auto& pager : state.pagers) pager->FinishEndOfCall();
  // A replaced file stays replaced whatever fails after it.
  for (const auto& pager : state.pagers) {
    if (!pager->placement_due()) continue;
    try {
      pager->Place();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  for (const Deletion& deletion : state.deletions) {
    try {
      host::Fault("delete");
      host::NoteChange();
      if (::unlink(deletion.path.c_str()) != 0) {
        throw TableError(kErrBadArgument, "cannot delete " + deletion.label + ": " + host::ErrorText(errno));
      }
    } catch (...) {
      // What was made in the deleted file's favour goes again.
      take_back();
      if (!failure) failure = std::current_exception();
      break;
    }
  }
  // The commit points have passed: what follows them runs, whatever failed
  // since.
  for (auto& action : state.after_commit) action();
  if (failure) std::rethrow_exception(failure);
}

void FileTransaction::Rollback(State& state) {
  host::NoteChange();
  for (auto pager = state.pagers.rbegin(); pager != state.pagers.rend(); ++pager) {
    try {
      (*pager)->UndoCall();
    } catch (const TableError&) {
      // Nothing more can be done for this file; the call's own error stands.
    }
  }
  for (const auto& pager : state.created) pager->Abandon();
  for (auto& action : state.after_undo) action();
}

void FileTransaction::AbandonRunning() {
  if (running_ == nullptr) return;
  State* state = running_;
  running_ = nullptr;
  Rollback(*state);
  // The transaction on the stack never ends: its state is not handed on.
  state->Reset();
}

void FileTransaction::Join(const std::shared_ptr<host::Pager>& pager) {
  if (running_ == nullptr) return;
  running_->pagers.push_back(pager);
}

void FileTransaction::Created(const std::shared_ptr<host::Pager>& pager) {
  if (running_ == nullptr) return;
  running_->created.push_back(pager);
}

bool FileTransaction::DeferDeletion(const std::string& path, const std::string& label) {
  if (running_ == nullptr) return false;
  running_->deletions.push_back({path, label});
  return true;
}

void FileTransaction::AfterUndo(std::function<void()> action) {
  if (running_ != nullptr) running_->after_undo.push_back(std::move(action));
}

void FileTransaction::AfterCommit(std::function<void()> action) {
  if (running_ == nullptr) {
    action();
    return;
  }
  running_->after_commit.push_back(std::move(action));
}

}  // namespace tables
