// The tool run as a subprocess: message lines on stderr and exit statuses.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

using feedgen_test::Streams;
using feedgen_test::ToolRun;

ToolRun run_tool(const std::vector<std::string> &args) {
  return feedgen_test::run_tool(FEEDGEN_BINARY, args, Streams::kSeparate);
}

// The test copy's catalog, relative to the scratch directory it runs in.
const fs::path kCatalog = fs::path("site") / "tools" / "data" / "kelmcatalog.dat";

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(kCatalog.parent_path());
    std::ofstream(kCatalog) << "# instrument reftype filetype tplfile ext keys\n"
                               "acs tbl table none .tab\n";
  }
};

TEST_F(Cli, VersionOption) {
  const std::string date_line = "KELM task installation date (Mon Feb  4 2002)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case &c : std::vector<Case>{
           {{"v=yes"}, date_line},
           {{"v+"}, date_line},
           {{"V=yes"}, ""},
           {{"v=no", "v=yes"}, ""},
           {{"v-", "v+"}, ""},
           {{}, ""},
       }) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(Cli, FileArgumentsAndUnmatchedWildcards) {
  // Each name reaches the pipeline as written ("x-" is an option); none
  // opens, which is said with the system's reason, once.
  const ToolRun run = run_tool({"nosuch.fits", "/nonexistent/*.fits", "a b=c", "x-"});
  EXPECT_EQ(run.status, 1);
  std::string err;
  for (const char *name : {"nosuch.fits", "/nonexistent/*.fits", "a b=c"}) {
    err += std::string("Cannot open file (") + name + ": No such file or directory)\n";
  }
  EXPECT_EQ(run.err, err);
}

TEST_F(Cli, EveryNameGivenOrExpandedIsProcessed) {
  // More names than a fixed list of 2000 held, as arguments and through a
  // wildcard; each one reaches the pipeline.
  const fs::path dir = fs::absolute("many_names");
  fs::create_directories(dir / "expanded");
  std::vector<std::string> args;
  for (int i = 0; i < 2100; ++i) {
    const std::string name = "r" + std::to_string(i) + ".dat";
    std::ofstream(dir / "expanded" / name);
    args.push_back((dir / name).string());
  }
  args.push_back((dir / "expanded" / "*.dat").string());
  const ToolRun run = run_tool(args);
  fs::remove_all(dir);
  EXPECT_EQ(run.status, 1);
  // The names given do not exist; the names expanded have no catalog row.
  std::size_t reported = 0;
  for (const char *line : {"Cannot open file (", "Cannot determine reference file type ("}) {
    for (std::size_t at = run.err.find(line); at != std::string::npos;
         at = run.err.find(line, at + 1)) {
      ++reported;
    }
  }
  EXPECT_EQ(reported, 4200u);
}

// The installation is enough to run the tool: the program, a catalog and
// the read-only login's password, readable by its owner only. The site's
// own catalog and password file are kept by a later installation.
TEST_F(Cli, InstallGivesTheToolItsCatalogAndPassword) {
  const fs::path root = fs::absolute("install_root");
  const std::string command = "DESTDIR='" + root.string() + "' '" KELM_CMAKE_COMMAND
                              "' --install '" KELM_BUILD_DIR "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  auto installed = [&](const fs::path &path) { return root / path.relative_path(); };
  const fs::path data = fs::path(KELM_INSTALLED_SITE_DIR) / "tools" / "data";
  const fs::path program = installed(fs::path(KELM_INSTALL_PREFIX) / "bin" / "feedgen");
  const fs::path catalog = installed(data / "kelmcatalog.dat");
  const fs::path password = installed(data / "kelmreadonly.pwd");
  struct stat status;
  ASSERT_EQ(stat(program.c_str(), &status), 0) << program;
  EXPECT_NE(status.st_mode & S_IXUSR, 0u);
  ASSERT_EQ(stat(password.c_str(), &status), 0) << password;
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_TRUE(fs::exists(catalog)) << catalog;

  std::ofstream(catalog) << "site catalog\n";
  std::ofstream(password) << "site password\n";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream catalog_in(catalog), password_in(password);
  std::string line;
  EXPECT_TRUE(std::getline(catalog_in, line) && line == "site catalog") << line;
  EXPECT_TRUE(std::getline(password_in, line) && line == "site password") << line;
}

TEST_F(Cli, MissingCatalogIsFatal) {
  fs::remove(kCatalog);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, {"v=yes", "x.fits"}}) {
    const ToolRun run = run_tool(args);
    EXPECT_EQ(run.status, 1);
    const std::string missing =
        "Cannot open file (" + kCatalog.string() + ": No such file or directory)\n";
    EXPECT_TRUE(run.err.ends_with(missing)) << run.err;
  }
}

}  // namespace
