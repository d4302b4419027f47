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

void CloseQuietly(long fd) {
  try {
    iraf::CloseFile(fd);
  } catch (const TableError&) {
  }
}

}  // namespace

FileRewrite::FileRewrite(Table& table) : table_(table), old_file_(table.file) {
  name_ = iraf::TempNameBeside(table.name);
  new_file_ = iraf::OpenFile(name_, iraf::kNewFile, iraf::FileKind::kBinary);
}

FileRewrite::~FileRewrite() {
  if (committed_) return;
  if (new_file_ != 0) CloseQuietly(new_file_);
  try {
    iraf::DeleteFile(name_);
  } catch (const TableError&) {
  }
}

void FileRewrite::Commit() {
  const long buffer_size = iraf::FileBufferSize(old_file_);
  {
    FileSwap swap(table_, new_file_);
    WriteSizeRecord(table_);
  }
  iraf::FlushFile(new_file_);
  iraf::CloseFile(new_file_);
  new_file_ = 0;

  long reopened = iraf::OpenFile(name_, iraf::kReadWrite, iraf::FileKind::kBinary);
  try {
    iraf::SetFileOption(reopened, iraf::kOptionBufSize, buffer_size);
    iraf::ReplaceFile(name_, table_.name);
  } catch (...) {
    CloseQuietly(reopened);
    throw;
  }
  committed_ = true;
  table_.file = reopened;
  // The old file is gone from the directory and was flushed before the
  // rewrite began; nothing is lost if closing it fails.
  CloseQuietly(old_file_);
}

}  // namespace tables
