// Symbolic links as a writer that replaces files follows them: as the
// system follows them, also in the shared folders where it would refuse a
// link another user planted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "brask.h"
#include "link_path.h"

namespace {

namespace fs = std::filesystem;
using tables::host::ResolveLinks;

// Somebody else: the owner of files this process does not own.
constexpr uid_t kOtherUser = 4321;

class LinkPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "link_path_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(LinkPathTest, ChainsCirclesAndDanglingLinks) {
  fs::create_directory(Path("real"));
  std::ofstream(Path("real/t.txt")) << "1\n";
  fs::create_symlink("real/t.txt", Path("one"));  // relative to the link's folder
  fs::create_symlink(Path("one"), Path("two"));
  fs::create_symlink("real/absent.txt", Path("dangling"));
  fs::create_symlink("round_b", Path("round_a"));
  fs::create_symlink("round_a", Path("round_b"));
  struct Case {
    std::string name, end;
  };
  const Case cases[] = {
      {Path("real/t.txt"), Path("real/t.txt")},
      {Path("one"), Path("real/t.txt")},
      {Path("two"), Path("real/t.txt")},
      {Path("dangling"), Path("real/absent.txt")},
      {Path("round_a"), Path("round_a")},  // a circle leaves the name itself
  };
  for (const Case& c : cases) {
    const tables::host::LinkEnd end = ResolveLinks(c.name);
    EXPECT_EQ(end.refused_link, "") << c.name;
    EXPECT_EQ(end.path, c.end) << c.name;
  }
}

// In a sticky folder every user may write, a link is followed only when
// this process's user or the folder's owner owns it; elsewhere every link
// is followed. The table library refuses to write a table back through a
// refused link, naming it, and leaves the file it leads to as it was.
TEST_F(LinkPathTest, LinksOfOtherUsersInSharedFoldersAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need a privileged process";
  fs::create_directory(Path("private"));
  const std::string target = Path("private/mine.txt");
  const std::string original = "1 2\n3 4\n";
  std::ofstream(target) << original;
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);

  struct Case {
    const char* what;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared folder", 01777, 0, kOtherUser, false},
      {"own link in a shared folder", 01777, 0, 0, true},
      {"folder owner's link in a shared folder", 01777, kOtherUser, kOtherUser, true},
      {"another user's link in a sticky folder only its owner writes", 01755, 0, kOtherUser, true},
      {"another user's link in a folder every user writes, not sticky", 0777, 0, kOtherUser, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = Path("shared" + std::to_string(n++));
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, c.folder_owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    const std::string link = folder + "/t.txt";
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);

    const tables::host::LinkEnd end = ResolveLinks(link);
    EXPECT_EQ(end.refused_link, c.followed ? "" : link);
    if (c.followed) EXPECT_EQ(end.path, target);

    // A text table written back through the link, and one made anew in
    // place of the file it leads to.
    const brask_handle table = c_tbtopn(link.c_str(), BRASK_TB_READ_WRITE, 0);
    if (c.followed) {
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      c_tbtclo(table);
      EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
    } else {
      EXPECT_NE(c_iraferr(), 0);
      EXPECT_NE(std::string(c_iraferrmsg()).find(link), std::string::npos) << c_iraferrmsg();
      const brask_handle made = c_tbtopn(link.c_str(), BRASK_TB_NEW_FILE, 0);
      ASSERT_EQ(c_iraferr(), 0) << c_iraferrmsg();
      brask_handle column = 0;
      c_tbcdef1(made, &column, "x", "", "", 4, 1);  // an int column
      c_tbtcre(made);
      EXPECT_NE(c_iraferr(), 0);
      EXPECT_NE(std::string(c_iraferrmsg()).find(link), std::string::npos) << c_iraferrmsg();
      c_tbtclo(made);
      c_iraferr();
      EXPECT_EQ(Contents(target), original);
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

}  // namespace
