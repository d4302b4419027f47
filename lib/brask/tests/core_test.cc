// Error state, handler stack, conversion slots, error action, exceptions and
// the start-up scanner, with IRAF's run time started in this process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "brask.h"
#include "iraf_abi.h"
#include "libstring.h"
#include "startup.h"

// Declared here for ClParam, which reads back a parameter that the start-up scanner has entered.
extern "C" XINT clgstr_(XCHAR *param, XCHAR *out, XINT *maxch);

namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

// Fixture shared by every test here, including the death-test aliases below.
class BraskCore : public ::testing::Test {
 protected:
  // Starts the run time once for the whole suite, before any test runs.
  static void SetUpTestSuite() { c_irafinit(0, nullptr); }
  void SetUp() override {
    // Each test begins with no binding error and an empty handler stack: c_poperr is called until
    // it returns a negative value, which it does once the stack is empty.
    clear_braskerr();
    while (c_poperr() >= 0) {
    }
  }
};

std::string ReadFile(const std::filesystem::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ClParam(const std::string &name) {
  std::vector<XCHAR> lname = brask::to_library(name);
  // maxch is one less than the buffer size, leaving room for a terminator after 2047 characters.
  std::vector<XCHAR> out(2048, 0);
  XINT maxch = 2047;
  clgstr_(lname.data(), out.data(), &maxch);
  return brask::from_library(out.data(), 2047);
}

// Runs body inside an IRAF error-handler level and copies a posted error
// into the binding state, as a binding does.
template <class F>
void InLevel(F body) {
  // Cleared first, so that an error seen afterwards can only come from body.
  clear_braskerr();
  xerpsh_();
  body();
  // The error state is copied only when xerpoi_ reports nonzero after body.
  if (xerpoi_() != 0) set_braskerr();
}

TEST_F(BraskCore, StartUpLeavesNoPendingErrorAndNoOpenLevel) {
  EXPECT_EQ(brask_irafinit, 1);
  EXPECT_EQ(xercom_.pending, 0);
  EXPECT_EQ(xercom_.levels, 0);
  const char *env = getenv("VMCLIENT");
  ASSERT_NE(env, nullptr);
}

TEST_F(BraskCore, SlotsGrowInMultiplesOf512StrictlyAboveNeedAndNeverShrink) {
  struct Case {
    std::size_t length;
    std::size_t size;
  };
  // One slot, growing lengths: each step shows the rounding rule.
  const Case cases[] = {{0, 512},    {509, 512},  {510, 1024}, {0, 1024},
                        {1021, 1024}, {1022, 1536}, {40000, 40448}};
  // Slot 4 is reused throughout: lengths 509 and 1021 still fit their sizes while 510 and 1022
  // move up a step, 0 after growth keeps 1024, and 40000 gives 40448, which is 79 blocks of 512.
  for (const Case &c : cases) {
    const std::string s(c.length, 'q');
    brask_char *buf = char2iraf(s.c_str(), 4);
    EXPECT_EQ(CH2I_buffersize(4), c.size) << "length " << c.length;
    // The converted text is terminated right after its last character.
    EXPECT_EQ(buf[c.length], 0);
    std::vector<char> back(c.length + 1);
    iraf2char(back.data(), c.length, 4);
    EXPECT_EQ(std::string(back.data()), s) << "length " << c.length;
  }
  // Slot 0 is not touched here and still reports 256.
  EXPECT_EQ(CH2I_buffersize(0), 256u);
}

TEST_F(BraskCore, ConversionKeepsBytesAndCutsToTheCallersLength) {
  brask_char *buf = char2iraf("\xE9t\xE9", 1);
  EXPECT_EQ(buf[0], -23);  // sign-extended, as IRAF's character routines expect
  char out[8];
  EXPECT_STREQ(iraf2char(out, 7, 1), "\xE9t\xE9");

  // iraf2char writes at most maxch characters plus a terminator, so three[4] receives "012" and a
  // one-byte buffer receives only the terminator.
  char2iraf("0123456789", 1);
  char three[4] = "xxx";
  EXPECT_STREQ(iraf2char(three, 3, 1), "012");
  char none[1] = {'x'};
  EXPECT_STREQ(iraf2char(none, 0, 1), "");
}

TEST_F(BraskCore, StringArraysKeepEveryRowTerminatedInsideItsRow) {
  const char *in[] = {"ab", "abcdef", "xyz"};
  brask_char *rows = twodchar2iraf(in, 3, 3, 2);
  // Rows of maxch + 1 = 4 characters; the overlong middle string is cut.
  const int row_ends[] = {2, 7, 11};
  const std::string texts[] = {"ab", "abc", "xyz"};
  for (int r = 0; r < 3; ++r) {
    for (std::size_t k = 0; k < texts[r].size(); ++k)
      EXPECT_EQ(rows[r * 4 + static_cast<int>(k)], texts[r][k]);
    EXPECT_EQ(rows[row_ends[r]], 0) << "row " << r;
  }
  // Buffers of 5 leave room for maxch characters and the terminator.
  char a[5], b[5], c[5];
  char *out[] = {a, b, c};
  iraf2twodchar(out, 3, 3, 2);
  EXPECT_STREQ(a, "ab");
  EXPECT_STREQ(b, "abc");
  EXPECT_STREQ(c, "xyz");
}

TEST_F(BraskCore, StringArraysConvertWholeOnEitherSideOfEveryBlockEdge) {
  // Rows of 21 characters; strings shorter, as long as and longer than the
  // conversion blocks, one longer than maxch. Bytes above 127 keep their
  // sign in the library's characters, as with single strings.
  const std::string texts[] = {"", std::string(15, 'a'), "\xE9" + std::string(15, 'b'),
                               std::string(17, 'c'), std::string(25, 'd')};
  const char *in[5];
  for (int r = 0; r < 5; ++r) in[r] = texts[r].c_str();
  constexpr int kMaxch = 20;
  brask_char *rows = twodchar2iraf(in, kMaxch, 5, 2);
  // Row 2 starts at 21 x 2 = 42; its first character must read back as the sign-extended byte.
  EXPECT_EQ(rows[(kMaxch + 1) * 2], static_cast<brask_char>(static_cast<signed char>('\xE9')));
  for (int r = 0; r < 5; ++r) {
    // Row 4's 25 characters are cut to 20, so its 0 sits at 4 x 21 + 20 = 104.
    const std::size_t kept = std::min<std::size_t>(texts[r].size(), kMaxch);
    EXPECT_EQ(rows[r * (kMaxch + 1) + static_cast<int>(kept)], 0) << "row " << r;
  }
  char storage[5][kMaxch + 2];
  char *out[5];
  for (int r = 0; r < 5; ++r) out[r] = storage[r];
  iraf2twodchar(out, kMaxch, 5, 2);
  // Strings longer than maxch come back cut, and the others come back unchanged, the empty one
  // included.
  for (int r = 0; r < 5; ++r) EXPECT_EQ(std::string(out[r]), texts[r].substr(0, kMaxch)) << r;
}

TEST_F(BraskCore, MemoryIndexRoundTrips) {
  // The keys include a value above 32 bits and a negative one, so the round trip must keep the
  // full width and the sign.
  for (brask_handle k : {brask_handle{1}, brask_handle{12345}, (brask_handle{1} << 33) + 7,
                         brask_handle{-5}}) {
    EXPECT_EQ(c_IrafPointer(c_IrafString(k)), k);
  }
  EXPECT_EQ(reinterpret_cast<char *>(c_IrafString(3)) - mem_, 4);
}

TEST_F(BraskCore, PixelSizeTableIsRangeChecked) {
  // Entries inside the table give their sizes; -1 and 13, one step beyond either end, give 0.
  EXPECT_EQ(IRAFSize(3), 2);
  EXPECT_EQ(IRAFSize(7), 8);
  EXPECT_EQ(IRAFSize(12), 2);
  EXPECT_EQ(IRAFSize(-1), 0);
  EXPECT_EQ(IRAFSize(13), 0);
}

// Filled by RecordingHandler, so the test can check what the top handler saw when it ran.
int handler_calls = 0;
int handler_saw_code = 0;
std::string handler_saw_message;
void RecordingHandler() {
  ++handler_calls;
  // Reads the binding error state, which shows that the state is already set by the time the
  // handler runs.
  handler_saw_code = c_iraferr();
  handler_saw_message = c_iraferrmsg();
}
// Adds 100, so any call to a lower handler would show in handler_calls.
void OtherHandler() { handler_calls += 100; }

TEST_F(BraskCore, HandlerStackHolds32AndOnlyTheTopRuns) {
  EXPECT_EQ(c_poperr(), -1);
  // Each push returns the new depth.
  for (int i = 1; i <= 31; ++i) ASSERT_EQ(c_pusherr(OtherHandler), i);
  EXPECT_EQ(c_pusherr(RecordingHandler), 32);
  EXPECT_EQ(c_pusherr(OtherHandler), -1);  // full: nothing changes

  handler_calls = 0;
  InLevel([] {
    long code = 42;
    std::vector<XCHAR> msg = brask::to_library("twelve rows");
    brasker_(&code, msg.data());
  });
  // The count is 1 rather than 101 or more, so only RecordingHandler, on top, ran.
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(handler_saw_code, 42);
  EXPECT_EQ(handler_saw_message, "twelve rows");

  // Popping returns the depth left, which is 31.
  EXPECT_EQ(c_poperr(), 31);
}

TEST_F(BraskCore, ErrorCodeZeroReadsBackAs99) {
  InLevel([] {
    XINT error = 2;
    erract_(&error);  // posts with the code the level left at 0
  });
  // A posted code of 0 is reported as 99, so a failure never reads back as 0.
  EXPECT_EQ(c_iraferr(), 99);
  // Clearing restores code 0 and an empty message.
  clear_braskerr();
  EXPECT_EQ(c_iraferr(), 0);
  EXPECT_STREQ(c_iraferrmsg(), "");
}

TEST_F(BraskCore, MessagesAreCutTo255Characters) {
  InLevel([] {
    long code = 7;
    std::vector<XCHAR> msg = brask::to_library(std::string(400, 'm'));
    brasker_(&code, msg.data());
  });
  EXPECT_EQ(c_iraferr(), 7);
  // Only the first 255 of the 400 characters are kept.
  EXPECT_EQ(std::string(c_iraferrmsg()), std::string(255, 'm'));
}

TEST_F(BraskCore, RaisingTheSameErrorTwiceIsHarmless) {
  InLevel([] {
    long code = 12;
    std::vector<XCHAR> msg = brask::to_library("once");
    brasker_(&code, msg.data());
    // Raising the same code again inside the level is not fatal and keeps the first message; a
    // different code is fatal, as FatalErrorInsideALevel shows.
    brasker_(&code, msg.data());
  });
  EXPECT_EQ(c_iraferr(), 12);
  EXPECT_STREQ(c_iraferrmsg(), "once");
}

using BraskCoreDeathTest = BraskCore;

// Raises the signal with a level open, which turns the printed text into the fatal-error form
// instead of the no-handler form.
void RaiseInLevel(int signal) {
  xerpsh_();
  raise(signal);
}

// Expected standard-error texts, with %s standing for the message and its code.
const char kFatal[] = "IRAF fatal error: %s\nAborting...\n";
const char kNoHandler[] =
    "IRAF error: %s\nNo user-posted exception handler!  Aborting...\n";

std::string Text(const char *format, const std::string &what) {
  std::string out(format);
  // Replaces the first "%s" only; the format must contain one, as both formats here do.
  out.replace(out.find("%s"), 2, what);
  return out;
}

TEST_F(BraskCoreDeathTest, ExceptionsEndTheProcessWith255) {
  struct Case {
    int signal;
    std::string what;
  };
  const Case cases[] = {{SIGSEGV, "segmentation violation (501)"},
                        {SIGFPE, "arithmetic exception (502)"},
                        {SIGINT, "interrupt (503)"},
                        {SIGPIPE, "Write to IPC with no reader (504)"}};
  // Each signal is tried twice, inside a level and outside any level; both end with 255, and only
  // the prefix of the message differs.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Eq matches the child's whole standard error, not just a part of it.
    EXPECT_EXIT(RaiseInLevel(c.signal), ExitedWithCode(255), Eq(Text(kFatal, c.what)));
    EXPECT_EXIT(raise(c.signal), ExitedWithCode(255), Eq(Text(kNoHandler, c.what)));
  }
}

TEST_F(BraskCoreDeathTest, ErrorOutsideALevelEndsTheProcessWith255) {
  auto open_missing = [] {
    std::vector<XCHAR> name = brask::to_library("no/such/image.fits");
    XINT mode = 1, tmpl = 0;
    // Opening a missing image outside any level leaves no handler to take the error, so the
    // process ends and the message carries code 827.
    immap_(name.data(), &mode, &tmpl);
  };
  EXPECT_EXIT(open_missing(), ExitedWithCode(255),
              Eq(Text(kNoHandler, "Cannot open image (no/such/image.fits) (827)")));
}

TEST_F(BraskCoreDeathTest, FatalErrorInsideALevelEndsTheProcessWith255) {
  auto fatal = [] {
    xerpsh_();
    long code = 31;
    std::vector<XCHAR> msg = brask::to_library("table is corrupt");
    // braskfl_ ends the process even inside a level.
    braskfl_(&code, msg.data());
  };
  EXPECT_EXIT(fatal(), ExitedWithCode(255), Eq(Text(kFatal, "table is corrupt (31)")));
  // A different error while one is pending is fatal too.
  auto second = [] {
    xerpsh_();
    long a = 5, b = 6;
    std::vector<XCHAR> msg = brask::to_library("first");
    brasker_(&a, msg.data());
    // A second error with another code arrives while the first is pending; the printed message is
    // the first one's.
    brasker_(&b, msg.data());
  };
  EXPECT_EXIT(second(), ExitedWithCode(255), Eq(Text(kFatal, "first (5)")));
}

TEST_F(BraskCoreDeathTest, WarningOutsideALevelIsPrintedAndTheRunGoesOn) {
  auto warn = [] {
    long code = 44, severity = 3;
    std::vector<XCHAR> msg = brask::to_library("beware");
    braskxt_(&code, msg.data(), &severity);
    // Reached only if braskxt_ returned, so exit status 7 shows the run went on after the warning.
    _exit(7);
  };
  EXPECT_EXIT(warn(), ExitedWithCode(7), Eq("IRAF warning: beware (44)\n"));
}

// IRAF raises warnings through the same error action; one raised inside a
// binding is printed and must not turn into that binding's failure.
TEST_F(BraskCoreDeathTest, IrafWarningInsideALevelIsNotABindingFailure) {
  auto warn = [] {
    InLevel([] {
      // The code and message are placed in xercom_ by hand, and erract_ is then called with 3, the
      // severity used in the warning test above.
      xercom_.code = 44;
      std::vector<XCHAR> msg = brask::to_library("beware");
      std::copy(msg.begin(), msg.end(), xercom_.message);
      XINT warning = 3;
      erract_(&warning);
    });
    // Exit status 0 only if no binding error, no message and nothing pending remain after the
    // level.
    _exit(c_iraferr() == 0 && *c_iraferrmsg() == '\0' && xercom_.pending == 0 ? 0 : 1);
  };
  EXPECT_EXIT(warn(), ExitedWithCode(0), Eq("IRAF warning: beware (44)\n"));
}

// IRAF buffers its standard output apart from C's; text without a newline
// is still in that buffer when the process ends.
TEST_F(BraskCoreDeathTest, WhatIrafBufferedReachesStandardOutputAtEveryEnd) {
  const std::filesystem::path file = std::filesystem::current_path() / "buffered.txt";
  auto write_then = [&](bool fail) {
    // Standard output is moved onto the file, so the test can read what reached it after the child
    // ended.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(2);
    XINT out = 4;
    std::vector<XCHAR> text = brask::to_library("partial line");
    putlie_(&out, text.data());
    // With fail, an error outside any level ends the process with 255; otherwise std::exit ends it
    // normally. Both ends must still deliver the partial line.
    if (fail) {
      long code = 9;
      std::vector<XCHAR> msg = brask::to_library("boom");
      brasker_(&code, msg.data());
    }
    std::exit(0);
  };
  // Removed before each run, so the file holds only that run's output.
  std::filesystem::remove(file);
  EXPECT_EXIT(write_then(true), ExitedWithCode(255), Eq(Text(kNoHandler, "boom (9)")));
  EXPECT_EQ(ReadFile(file), "partial line");
  std::filesystem::remove(file);
  EXPECT_EXIT(write_then(false), ExitedWithCode(0), Eq(""));
  EXPECT_EQ(ReadFile(file), "partial line");
}

// What a child wrote on standard error while its standard output went to a
// reader that read one line and left; the child is killed if it has not
// ended within the deadline.
struct ClosedPipeRun {
  int status = -1;  // exit status; -1 when it did not exit by itself
  std::string err;
  // False when the deadline passed and the child was killed.
  bool in_time = true;
};

ClosedPipeRun WriteIntoClosedPipe(const std::function<void()> &write) {
  int out[2], err[2];
  // If a pipe cannot be made, the default run is returned: status -1, empty err, in_time true.
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Only descriptors 1 and 2 stay open in the child, so once the parent closes its read end,
    // standard output has no reader left.
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    write();
    // Reached only if write returns, giving status 0.
    std::exit(0);
  }
  // The parent drops its write ends, so reading err returns 0 once the child's copies are gone.
  close(out[1]);
  close(err[1]);
  char c = 0;
  // Reads standard output up to the first newline or end of file; closing the read end then makes
  // the child's further writes raise SIGPIPE.
  while (read(out[0], &c, 1) == 1 && c != '\n') {
  }
  close(out[0]);

  ClosedPipeRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd waiting{err[0], POLLIN, 0};
    // Waits 100 ms at a time; the deadline is checked only when nothing is ready to read.
    if (poll(&waiting, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(err[0], buffer, sizeof buffer);
      // A return of 0 or less ends collection; 0 means no writer is left.
      if (n <= 0) break;
      run.err.append(buffer, static_cast<std::size_t>(n));
    } else if (std::chrono::steady_clock::now() > deadline) {
      run.in_time = false;
      // A child killed by a signal fails WIFEXITED below, so its status stays -1.
      kill(pid, SIGKILL);
      break;
    }
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit sets status.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// Writing on after the reader of standard output has gone ends the process
// once: one message and status 255, however much is still to be written or
// flushed, through C's streams or IRAF's.
TEST_F(BraskCore, AClosedOutputPipeEndsTheProcessOnceWith255) {
  const ClosedPipeRun c_lines = WriteIntoClosedPipe([] {
    // Far more output than a pipe buffer holds, so writing goes on after the reader has left.
    for (int i = 0; i < 200000; ++i) std::printf("line %d of the output\n", i);
  });
  // in_time rules out a child that hung, and exactly one no-handler message with code 504 is
  // allowed.
  EXPECT_TRUE(c_lines.in_time);
  EXPECT_EQ(c_lines.status, 255);
  EXPECT_EQ(c_lines.err, Text(kNoHandler, "Write to IPC with no reader (504)"));

  const ClosedPipeRun iraf_lines = WriteIntoClosedPipe([] {
    XINT out = 4;
    std::vector<XCHAR> line = brask::to_library("a line through IRAF's own stream\n");
    for (int i = 0; i < 200000; ++i) putlie_(&out, line.data());
  });
  EXPECT_TRUE(iraf_lines.in_time);
  EXPECT_EQ(iraf_lines.status, 255);
  // Only the ending is fixed for IRAF's stream; find equal to rfind allows just one "Aborting" in
  // the whole text.
  EXPECT_THAT(iraf_lines.err, ::testing::EndsWith("Aborting...\n"));
  EXPECT_EQ(iraf_lines.err.find("Aborting"), iraf_lines.err.rfind("Aborting")) << iraf_lines.err;
}

// --- the start-up's scanner -------------------------------------------------

TEST_F(BraskCore, ParameterAssignmentsEnterTheCache) {
  struct Case {
    std::string text, name, value;
  };
  const Case cases[] = {{"alpha+", "alpha", "yes"},
                        {"beta -", "beta", "no"},
                        {"gamma = 'a b'", "gamma", "a b"},
                        {"delta=\"say \\\"hi\\\"\"", "delta", "say \"hi\""},
                        {"eps=bare word", "eps", "bare"},
                        {"zeta.x_1$=v>out", "zeta.x_1$", "v"}};
  // A trailing + or - gives yes or no, quotes keep spaces and escaped quotes, a bare value ends at
  // the space, and a value ends before a redirection.
  for (const Case &c : cases) {
    std::size_t ip = 0;
    // syspat_ parses one assignment starting at ip; InLevel turns any error it posts into
    // c_iraferr.
    InLevel([&] { brask::startup::syspat_(c.text, ip); });
    ASSERT_EQ(c_iraferr(), 0) << c.text;
    EXPECT_EQ(ClParam(c.name), c.value) << c.text;
  }
}

TEST_F(BraskCore, ScannerErrorsCarryIrafMainCodes) {
  struct Case {
    std::string text;
    int code;
    std::string message;
  };
  const Case cases[] = {{"3>out", 2, "IRAF Main: illegal redirection"},
                        {"9>out", 2, "IRAF Main: illegal redirection"},
                        {"2<in", 2, "IRAF Main: illegal redirection"},
                        {"5x", 1, "IRAF Main: command syntax error"}};
  // Descriptors 3 and 9 cannot be redirected, nor can 2 for input; a digit followed by a letter is
  // a syntax error with code 1.
  for (const Case &c : cases) {
    std::size_t ip = 0;
    InLevel([&] { brask::startup::sysret_(c.text, ip); });
    EXPECT_EQ(c_iraferr(), c.code) << c.text;
    EXPECT_EQ(std::string(c_iraferrmsg()), c.message) << c.text;
  }
  std::size_t ip = 0;
  // A name followed by something other than an assignment is a syntax error with code 1.
  InLevel([&] { brask::startup::syspat_("name ? x", ip); });
  EXPECT_EQ(c_iraferr(), 1);
  // syssct_ scans a whole argument list, and the 9>x redirection in it fails the list with code 2.
  InLevel([&] { brask::startup::syssct_(1, "ok+ 9>x"); });
  EXPECT_EQ(c_iraferr(), 2);
}

TEST_F(BraskCore, StringArgumentsAreCutToTheirLimit) {
  std::size_t ip = 0;
  // The value is cut to 3 characters, but ip moves past all of "abcdef" to 8, the space after it.
  EXPECT_EQ(brask::startup::sysgsg_("  abcdef rest", ip, 3), "abc");
  EXPECT_EQ(ip, 8u);  // the whole word is consumed
  ip = 0;
  // Quotes are stripped, and a backslash-escaped quote is kept.
  EXPECT_EQ(brask::startup::sysgsg_("'it\\'s' x", ip, 100), "it's");
  ip = 0;
  EXPECT_EQ(brask::startup::sysgsg_("name<in", ip, 100), "name");
  // ip stops at '<', index 4, leaving the redirection for the caller.
  EXPECT_EQ(ip, 4u);
}

// An IRAF text stream reading a file of the given lines.
XINT OpenLines(const std::string &name, const std::string &text) {
  const std::filesystem::path file = std::filesystem::current_path() / name;
  // The temporary stream is flushed and closed at the end of this statement, before xfopen_ opens
  // the file.
  std::ofstream(file) << text;
  std::vector<XCHAR> lname = brask::to_library(file.string());
  XINT mode = 1, type = 11;
  return xfopen_(lname.data(), &mode, &type);
}

TEST_F(BraskCore, CommandReaderSkipsBlankAndCommentLines) {
  XINT fd = OpenLines("commands.txt",
                      "\n# note\n  $imstat  dev$pix  nx=3\n!\n"
                      "a_very_long_task_name_that_goes_past_32.x y\n");
  brask::startup::Command c;
  // The blank line and the comment are skipped; a leading $ sets timeit and is dropped, and runs
  // of spaces inside the arguments are kept.
  ASSERT_EQ(brask::startup::sysged_(fd, c, 3), 0);
  EXPECT_EQ(c.taskname, "imstat");
  EXPECT_EQ(c.args, "dev$pix  nx=3");
  EXPECT_TRUE(c.timeit);
  ASSERT_EQ(brask::startup::sysged_(fd, c, 3), 0);
  // A line holding only ! yields it as the task name, with timeit unset.
  EXPECT_EQ(c.taskname, "!");
  EXPECT_FALSE(c.timeit);
  ASSERT_EQ(brask::startup::sysged_(fd, c, 3), 0);
  // Task names are cut to 32 characters, and the rest of that word is discarded.
  EXPECT_EQ(c.taskname, "a_very_long_task_name_that_goes_");
  EXPECT_EQ(c.args, "y");
  // After the last line, sysged_ returns kEOF.
  EXPECT_EQ(brask::startup::sysged_(fd, c, 3), brask::iraf::kEOF);
  xfcloe_(&fd);
}

TEST_F(BraskCore, ArgumentListContinuesOnTheNextLine) {
  XINT fd = OpenLines("continued.txt", "second = 'from the next line'\n");
  // The backslash before the newline makes syssct_ read the next line from fd and parse it as more
  // arguments.
  InLevel([&] { brask::startup::syssct_(fd, "first+ \\\n"); });
  EXPECT_EQ(c_iraferr(), 0) << c_iraferrmsg();
  EXPECT_EQ(ClParam("first"), "yes");
  EXPECT_EQ(ClParam("second"), "from the next line");
  xfcloe_(&fd);
}

using BraskRedirectDeathTest = BraskCore;

TEST_F(BraskRedirectDeathTest, RedirectionWritesNewAndAppendedTextFiles) {
  const std::filesystem::path file = std::filesystem::current_path() / "redirected.txt";
  std::filesystem::remove(file);
  // Each body runs in a child, so the redirection made by sysret_ never reaches the test process.
  auto write_through = [](const std::string &redirection, const char *text) {
    std::size_t ip = 0;
    brask::startup::sysret_(redirection, ip);
    XINT err = 5;
    std::vector<XCHAR> line = brask::to_library(text);
    putlie_(&err, line.data());
    xffluh_(&err);
    // xffluh_ forces the text out before _exit, which skips exit handlers; status 1 reports a
    // pending error.
    _exit(xercom_.pending != 0 ? 1 : 0);
  };
  EXPECT_EXIT(write_through("5>" + file.string(), "first\n"), ExitedWithCode(0), Eq(""));
  EXPECT_EQ(ReadFile(file), "first\n");
  // ">>" appends to the existing file.
  EXPECT_EXIT(write_through("5>>" + file.string(), "second\n"), ExitedWithCode(0), Eq(""));
  EXPECT_EQ(ReadFile(file), "first\nsecond\n");
  std::filesystem::remove(file);  // IRAF refuses to overwrite a file
  // Spaces around > are accepted.
  EXPECT_EXIT(write_through("5 > " + file.string(), "third\n"), ExitedWithCode(0), Eq(""));
  EXPECT_EQ(ReadFile(file), "third\n");
}

TEST_F(BraskRedirectDeathTest, ParameterFileReportsBadLinesAndGoesOn) {
  const std::filesystem::path file = std::filesystem::current_path() / "params.par";
  {
    std::ofstream out(file);
    // The fourth line, "!!bad", is not an assignment; "second" comes after it and must still be
    // loaded.
    out << "# comment\n\n  first+\n!!bad\nsecond = 'two words'\n";
  }
  const std::filesystem::path report = std::filesystem::current_path() / "params.err";
  std::filesystem::remove(report);
  auto load = [&] {
    std::size_t ip = 0;
    // Stream 5 is redirected to the report, which receives the complaint about the bad line.
    brask::startup::sysret_("5>" + report.string(), ip);
    brask::startup::sysges_(file.string());
    XINT err = 5;
    // Flushed before _exit, so the report is complete when the parent reads it.
    xffluh_(&err);
    const bool ok = ClParam("first") == "yes" && ClParam("second") == "two words";
    _exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(load(), ExitedWithCode(0), Eq(""));
  EXPECT_EQ(ReadFile(report), "Bad param assignment, line 4: `!!bad'\n");
}

}  // namespace
