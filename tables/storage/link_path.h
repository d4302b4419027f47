// Where a name leads through symbolic links, for a writer that puts a new
// file in place of the one a link leads to (and so opens nothing through
// the link itself, where the system would make its own checks).
//
// The links are followed as the system follows them for this process: at
// most kMaxFollowedLinks of them, and a link that lies in a sticky folder
// every user may write (such as the system's temporary folder) only when
// it is owned by this process's user or by the folder's owner. Any other
// user may plant a link there, and a file written through it would be a
// file of whoever runs the writer.
#ifndef KELM_TABLES_STORAGE_LINK_PATH_H_
#define KELM_TABLES_STORAGE_LINK_PATH_H_

#include <string>

namespace tables::host {

inline constexpr int kMaxFollowedLinks = 40;  // as the host allows in one path

struct LinkEnd {
  // The path the links finally lead to: the name itself when it is no
  // link or when the links go round in a circle; the place a link that
  // points nowhere would point to.
  std::string path;
  // The link that is not followed, as the chain names it; empty when none
  // was refused (path is then meaningless).
  std::string refused_link;
};

LinkEnd ResolveLinks(const std::string& path);

// The text that says why `link` is not followed.
std::string LinkRefusal(const std::string& link);

}  // namespace tables::host

#endif  // KELM_TABLES_STORAGE_LINK_PATH_H_
