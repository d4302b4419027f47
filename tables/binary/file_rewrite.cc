#include "file_rewrite.h"

#include "head.h"
#include "iraf_adapter.h"
#include "table_error.h"

namespace tables {
namespace {

// Points the table at another file for the writers that take the table's.
class FileSwap {
 public:
  FileSwap(Table& table, long fd) : table_(table), saved_(table.file) { table.file = fd; }
  ~FileSwap() { table_.file = saved_; }
  FileSwap(const FileSwap&) = delete;
  FileSwap& operator=(const FileSwap&) = delete;

 private:
  Table& table_;
  std::int64_t saved_;
};

}  // namespace

FileRewrite::FileRewrite(Table& table) : table_(table), old_file_(table.file) {
  new_file_ = iraf::BeginReplacement(table.name, iraf::FileKind::kBinary);
}

FileRewrite::~FileRewrite() {
  if (committed_) return;
  try {
    iraf::DiscardFile(new_file_);
  } catch (const TableError&) {
    // The new file is removed whatever the close reports.
  }
}

void FileRewrite::Commit() {
  {
    FileSwap swap(table_, new_file_);
    WriteSizeRecord(table_);
  }
  iraf::SetFileOption(new_file_, iraf::kOptionBufSize, iraf::FileBufferSize(old_file_));
  iraf::CommitReplacement(new_file_);
  committed_ = true;
  table_.file = new_file_;
  // The old file is no longer the table's once the call has succeeded;
  // until then it is what a failure goes back to. What it holds is the new
  // file's now.
  iraf::DiscardFileAtCommit(old_file_);
}

}  // namespace tables
