// Several handles on one table in one process, a reader in another, and
// failures that meet what other calls and handles wrote: every format,
// through the entry points as programs call them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "entry_point_program.h"
#include "row_edit_fixture.h"

namespace tables {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const std::vector<int> kFormats = {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable};

class Sharing : public ScratchTest, public ::testing::WithParamInterface<int> {
 protected:
  // A table of 20 rows (x = row), made fresh; its name as a program gives it.
  std::string Fresh(const std::string& stem) {
    const int format = GetParam();
    const std::string file = Path(FileFor(format, stem));
    fs::remove(file);
    const std::string name = format == kFitsTable ? file + "[EVENTS]" : file;
    Handle handle = CreateTableOf(name, format, XAndName());
    FillRows(TableOf(handle), 20);
    CloseTable(handle);
    return name;
  }
  std::vector<double> Xs(const std::string& name) {
    Handle handle = OpenTable(name, iraf::kReadOnly, 0);
    std::vector<double> xs = XValues(TableOf(handle));
    CloseTable(handle);
    return xs;
  }
};

TEST_P(Sharing, TwoHandlesSeeOneStateAndLoseNothingInEitherOrder) {
  for (bool a_closes_first : {true, false}) {
    SCOPED_TRACE(a_closes_first ? "A closes first" : "B closes first");
    Program program;
    const std::string name = Fresh("two");
    const long a = program.Open(name, iraf::kReadWrite);
    ASSERT_NE(a, 0) << program.message();
    const long b = program.Open(name, iraf::kReadWrite);
    if (GetParam() == kTextTable) {
      // A text table lives in its handle's memory: one handle may write it.
      EXPECT_EQ(b, 0);
      EXPECT_NE(program.message().find(name), std::string::npos) << program.message();
      EXPECT_EQ(program.Open(name, iraf::kReadOnly), 0);
      EXPECT_TRUE(program.Close(a));
      const long r1 = program.Open(name, iraf::kReadOnly), r2 = program.Open(name, iraf::kReadOnly);
      EXPECT_NE(r1, 0);
      EXPECT_NE(r2, 0) << "two readers share a text table";
      EXPECT_EQ(program.Open(name, iraf::kReadWrite), 0);
      program.Close(r1);
      program.Close(r2);
      return;
    }
    ASSERT_NE(b, 0) << program.message();
    const long xa = program.Column(a, "x"), xb = program.Column(b, "x");
    // Each sees what the other put, in rows that exist and in new ones.
    ASSERT_TRUE(program.Put(a, xa, 5, 50.5)) << program.message();
    EXPECT_EQ(program.Get(b, xb, 5), 50.5);
    ASSERT_TRUE(program.Put(b, xb, 6, 60.5)) << program.message();
    EXPECT_EQ(program.Get(a, xa, 6), 60.5);
    ASSERT_TRUE(program.Put(a, xa, 21, 21.5)) << program.message();
    EXPECT_EQ(program.Rows(b), 21);
    ASSERT_TRUE(program.Put(b, xb, 22, 22.5)) << program.message();
    EXPECT_EQ(program.Rows(a), 22);
    EXPECT_EQ(program.Get(a, xa, 22), 22.5);
    EXPECT_TRUE(program.Close(a_closes_first ? a : b)) << program.message();
    ASSERT_TRUE(program.Put(a_closes_first ? b : a, a_closes_first ? xb : xa, 23, 23.5)) << program.message();
    EXPECT_TRUE(program.Close(a_closes_first ? b : a)) << program.message();

    std::vector<double> expected;
    for (int row = 1; row <= 20; ++row) expected.push_back(row);
    expected[4] = 50.5;
    expected[5] = 60.5;
    expected.insert(expected.end(), {21.5, 22.5, 23.5});
    EXPECT_EQ(Xs(name), expected);
  }
}

// A reader's handle and a writer's on one table, opened in either order:
// the reader sees every put of the writer at once, before and after its
// flush points, and the writer is not refused for the reader. A text table
// open for writing has one handle: the second open is refused, in either
// order, naming the table.
TEST_P(Sharing, AReadHandleAndAWriteHandleShareOneStateInEitherOrder) {
  for (bool reader_first : {true, false}) {
    SCOPED_TRACE(reader_first ? "the reader opens first" : "the writer opens first");
    Program program;
    const std::string name = Fresh(reader_first ? "rw" : "wr");
    const long first = program.Open(name, reader_first ? iraf::kReadOnly : iraf::kReadWrite);
    ASSERT_NE(first, 0) << program.message();
    const long second = program.Open(name, reader_first ? iraf::kReadWrite : iraf::kReadOnly);
    if (GetParam() == kTextTable) {
      EXPECT_EQ(second, 0);
      EXPECT_NE(program.message().find(name + ": this process has it open already, and a text table that "
                                              "may be written has one handle only"),
                std::string::npos)
          << program.message();
      EXPECT_TRUE(program.Close(first)) << program.message();
      continue;
    }
    ASSERT_NE(second, 0) << program.message();
    const long reader = reader_first ? first : second, writer = reader_first ? second : first;
    const long xr = program.Column(reader, "x"), xw = program.Column(writer, "x");
    EXPECT_EQ(program.Get(reader, xr, 5), 5.0);
    for (int generation = 1; generation <= 3; ++generation) {
      ASSERT_TRUE(program.Put(writer, xw, 5, 100.0 + generation)) << program.message();
      ASSERT_TRUE(program.Put(writer, xw, 20 + generation, 20.0 + generation)) << program.message();
      EXPECT_EQ(program.Get(reader, xr, 5), 100.0 + generation) << "before flush point " << generation;
      EXPECT_EQ(program.Rows(reader), 20 + generation);
      ASSERT_TRUE(program.Flush(writer)) << program.message();
      EXPECT_EQ(program.Get(reader, xr, 5), 100.0 + generation) << "after flush point " << generation;
      EXPECT_EQ(program.Get(reader, xr, 20 + generation), 20.0 + generation);
    }
    EXPECT_FALSE(program.Put(reader, xr, 1, -1.0)) << "the reader's handle writes";
    ASSERT_TRUE(program.Put(writer, xw, 1, -1.0)) << program.message();
    EXPECT_TRUE(program.Close(writer)) << program.message();
    EXPECT_EQ(program.Get(reader, xr, 1), -1.0);
    EXPECT_TRUE(program.Close(reader)) << program.message();
    std::vector<double> expected;
    for (int row = 1; row <= 20; ++row) expected.push_back(row);
    expected[0] = -1.0;
    expected[4] = 103.0;
    expected.insert(expected.end(), {21.0, 22.0, 23.0});
    EXPECT_EQ(Xs(name), expected);
  }
}

TEST_P(Sharing, AnOpenTableIsNeitherDeletedNorRenamed) {
  Program program;
  const std::string name = Fresh("open");
  const std::string file = name.substr(0, name.find('['));
  const std::vector<double> before = Xs(name);
  const long tp = program.Open(name, iraf::kReadWrite);
  ASSERT_NE(tp, 0) << program.message();
  ASSERT_TRUE(program.Put(tp, program.Column(tp, "x"), 3, -3.0));
  std::vector<short> lib = iraf::ToLib(name), other = iraf::ToLib(Path("renamed" + file.substr(file.rfind('.'))));
  EXPECT_FALSE(program.Call([&] { tbtdel_(lib.data()); }));
  EXPECT_NE(program.message().find("it is open in this process"), std::string::npos) << program.message();
  EXPECT_FALSE(program.Call([&] { tbtren_(lib.data(), other.data()); }));
  EXPECT_NE(program.message().find("it is open in this process"), std::string::npos) << program.message();
  EXPECT_TRUE(program.Close(tp)) << program.message();
  std::vector<double> after = before;
  after[2] = -3.0;
  EXPECT_EQ(Xs(name), after);
  EXPECT_FALSE(fs::exists(Path("renamed" + file.substr(file.rfind('.')))));
}

// Another process may read a table this one writes, and sees the last
// flush point; it may not write it while this process has it open for
// writing.
TEST_P(Sharing, AnotherProcessReadsBetweenFlushPointsButDoesNotWrite) {
  Program program;
  const std::string name = Fresh("other");
  const long tp = program.Open(name, iraf::kReadWrite);
  ASSERT_NE(tp, 0) << program.message();
  const long x = program.Column(tp, "x");
  ASSERT_TRUE(program.Put(tp, x, 3, -3.0));
  ASSERT_TRUE(program.Flush(tp)) << program.message();
  ASSERT_TRUE(program.Put(tp, x, 4, -4.0));
  // A process of its own: this test program again, running only the test
  // below (a forked child would share this process's open tables).
  const pid_t child = fork();
  if (child == 0) {
    setenv("KELM_OTHER_PROCESS_TABLE", name.c_str(), 1);
    execl("/proc/self/exe", "other", "--gtest_filter=OtherProcess.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(program.Close(tp)) << program.message();
}

// The other process of the test above; run alone, it has nothing to do.
TEST(OtherProcess, ReadsTheLastFlushPointAndMayNotWrite) {
  const char* name = std::getenv("KELM_OTHER_PROCESS_TABLE");
  if (name == nullptr) GTEST_SKIP() << "the other process of AnotherProcessReadsBetweenFlushPointsButDoesNotWrite";
  Program program;
  const long reader = program.Open(name, iraf::kReadOnly);
  ASSERT_NE(reader, 0) << program.message();
  const long x = program.Column(reader, "x");
  EXPECT_EQ(program.Get(reader, x, 3), -3.0);
  EXPECT_EQ(program.Get(reader, x, 4), 4.0);
  EXPECT_TRUE(program.Close(reader));
  EXPECT_EQ(program.Open(name, iraf::kReadWrite), 0);
  EXPECT_NE(program.message().find("another process is writing it"), std::string::npos) << program.message();
}

// In a child under a file-size limit of the table's size: what calls hold
// cannot reach the file until the limit is lifted.
template <class Body>
void InChildUnderLimit(const std::string& file, Body&& body) {
  const pid_t child = fork();
  if (child == 0) {
    rlimit size{};
    getrlimit(RLIMIT_FSIZE, &size);
    const rlimit lifted = size;
    size.rlim_cur = static_cast<rlim_t>(fs::file_size(file));
    setrlimit(RLIMIT_FSIZE, &size);
    const auto lift = [&] { setrlimit(RLIMIT_FSIZE, &lifted); };
    _exit(body(lift) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A flush point that fails (here: on another handle) leaves what every
// call wrote held, and reports the failure naming the table; calls go on,
// and a later flush point writes it all.
TEST_P(Sharing, AFailedFlushLosesNoCallThatReturned) {
  const std::string name = Fresh("failed");
  const std::string file = name.substr(0, name.find('['));
  const bool shared = GetParam() != kTextTable;
  InChildUnderLimit(file, [&](auto lift) {
    Program program;
    const long a = program.Open(name, iraf::kReadWrite);
    const long xa = program.Column(a, "x");
    for (long row = 21; row <= 40; ++row) {
      if (!program.Put(a, xa, row, row + 0.25)) return false;
    }
    const long b = shared ? program.Open(name, iraf::kReadWrite) : a;
    auto fail = [&](const char* step) {
      std::fprintf(stderr, "%s: %s\n", step, program.message().c_str());
      return false;
    };
    if (b == 0) return fail("open");
    // The file cannot grow: the flush point fails, naming the table.
    if (program.Flush(b)) return fail("flush under the limit");
    if (program.message().find(fs::path(file).filename().string()) == std::string::npos) return fail("flush");
    for (long row = 41; row <= 45; ++row) {
      if (!program.Put(a, xa, row, row + 0.25)) return fail("put");
    }
    lift();
    if (b != a && !program.Close(b)) return fail("close b");
    if (!program.Close(a)) return fail("close a");
    return true;
  });
  std::vector<double> expected;
  for (int row = 1; row <= 20; ++row) expected.push_back(row);
  for (int row = 21; row <= 45; ++row) expected.push_back(row + 0.25);
  EXPECT_EQ(Xs(name), expected);
  for (const auto& entry : fs::directory_iterator(Path(""))) {
    EXPECT_EQ(entry.path().string().find("-journal"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find("-tmp"), std::string::npos) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Sharing, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return TypeName(info.param); });

}  // namespace
}  // namespace tables
