// A new file that takes the place of another, or of a name no file has yet,
// in one step: the one place where the table library replaces a file.
//
// The new file is made beside the file the name finally leads to (symbolic
// links followed), under a name no file has, so that the last step is a
// rename within one directory: a link stays a link and its target is
// replaced. Before that rename the new file is given the permission bits of
// the file it replaces (and its owner, where the process may set it) and
// written out; it is flushed to the disk when it replaces a file or when
// something is deleted in its favour (a new name alone loses nothing if a
// crash finds it incomplete). A replacement that is never committed is
// removed.
//
// A hard link to the replaced file keeps the old content: the rename gives
// the name a new file and leaves the old one to its other names.
#ifndef KELM_TABLES_CORE_REPLACEMENT_FILE_H_
#define KELM_TABLES_CORE_REPLACEMENT_FILE_H_

#include <memory>
#include <string>

#include "host_file.h"

namespace tables::host {

class ReplacementFile {
 public:
  // `target` is a host path; errors name the file by `label`. With
  // `must_be_new`, the target must not exist, at the start or at the commit.
  ReplacementFile(const std::string& target, const std::string& label, bool must_be_new = false);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::shared_ptr<File>& file() const { return file_; }
  // The path the new file will have (the target, links followed).
  const std::string& destination() const { return destination_; }

  // The two steps of a commit: Prepare writes the new file out (to the
  // disk, see above) and gives it the old file's permissions; Rename puts it
  // in the old file's place. Only the rename changes what the target names.
  void Prepare();
  // The new file must be on the disk before the rename even where it takes
  // a new name: a deletion depends on it.
  void MustReachDisk() { must_reach_disk_ = true; }
  void Rename();
  void Commit() {
    Prepare();
    Rename();
  }
  // Whether the replacement makes a new name rather than replacing a file;
  // only such a rename can be taken back (Unrename removes the new name).
  bool creates() const { return !replaced_exists_; }
  void Unrename();

  bool renamed() const { return renamed_; }

  // Commits now, or, while a file transaction runs, when it commits (and
  // removes the new file if it fails instead, unless another owner keeps
  // it).
  static void CommitWhenDone(std::shared_ptr<ReplacementFile> replacement);

 private:
  std::string destination_, label_, temp_;
  std::shared_ptr<File> file_;
  bool must_be_new_;
  bool must_reach_disk_ = false;
  bool replaced_exists_ = false;
  mode_t mode_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  bool renamed_ = false;
};

// The path a name finally leads to through symbolic links (the name itself
// when it is not a link, or when the links go round in a circle).
std::string FollowLinks(const std::string& path);

}  // namespace tables::host

#endif  // KELM_TABLES_CORE_REPLACEMENT_FILE_H_
