// The FITS library adapter: errors from statuses and messages, text limits,
// the buffers it sizes itself, and the test seam.
#include <gtest/gtest.h>

#include <fitsio.h>

#include "fits_adapter.h"
#include "fits_test_support.h"

namespace tables::fits {
namespace {

using namespace testing;

class FitsAdapterTest : public FitsTest {
 protected:
  void TearDown() override {
    SetFaultHook(nullptr);
    ftcmsg();
    FitsTest::TearDown();
  }
};

TEST_F(FitsAdapterTest, StatusesBecomeTableErrors) {
  ftcmsg();
  EXPECT_EQ(ErrorOf([] { RaiseStatus(0); }).first, 0);
  EXPECT_EQ(ErrorOf([] { RaiseStatus(202); }), std::make_pair(202, std::string()));
  ffpmsg("first");
  ffpmsg("second");
  ffpmsg("third");
  EXPECT_EQ(ErrorOf([] { RaiseStatus(104); }), std::make_pair(104, std::string("first second third")));
  EXPECT_EQ(fsgmsg(), "");  // the queue is empty afterwards
  EXPECT_EQ(ErrorOf([] { RaiseStatus(-5); }).first, 1);
}

TEST_F(FitsAdapterTest, LongMessageQueuesAreCut) {
  ftcmsg();
  for (int i = 0; i < 30; ++i) ffpmsg(std::string(70, 'a' + i % 26).c_str());
  EXPECT_EQ(ErrorOf([] { RaiseStatus(1); }).second.size(), 1023u);
}

TEST_F(FitsAdapterTest, WrappersDoNothingAfterAFailure) {
  const std::string file = Path("t.fits");
  FitsWriter(file).Binary(1, {{"a", "1J", ""}});
  File* unit = nullptr;
  int status = 0;
  fsopen(unit, file, 0, 2880, status);
  ASSERT_EQ(status, 0);
  int type = 0;
  fsmahd(unit, 2, type, status);
  std::string card = "untouched";
  fsgrec(unit, 999, card, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(card, "untouched");
  const int failed = status;
  fsgrec(unit, 1, card, status);  // skipped: the status is already set
  EXPECT_EQ(status, failed);
  EXPECT_EQ(card, "untouched");
  ftcmsg();
  status = 0;
  fsclos(unit, status);
  EXPECT_EQ(status, 0);
}

TEST_F(FitsAdapterTest, NamesAreTakenLiterally) {
  const std::string file = Path("t.fits");
  FitsWriter(file).Binary(1, {{"a", "1J", ""}});
  File* unit = nullptr;
  int status = 0;
  fsopen(unit, file + "[1]", 0, 2880, status);
  EXPECT_NE(status, 0);  // no file of that name: no extended syntax
  ftcmsg();
}

TEST_F(FitsAdapterTest, TextReadsNeverOverrunAndAreCut) {
  const std::string file = Path("t.fits");
  FitsWriter(file).Binary(1, {{"s", "10A", ""}, {"j", "1J", ""}, {"d", "1D", ""}})
      .Texts(1, 1, {"abcdefghij"})
      .Key("TZERO2", 2147483648.0)
      .Reread()
      .Longs(2, 1, {3000000000L});
  File* unit = nullptr;
  int status = 0, type = 0;
  fsopen(unit, file, 0, 2880, status);
  fsmahd(unit, 2, type, status);
  std::vector<std::string> texts;
  bool any = false;
  fsgcvs(unit, 1, 1, 1, 1, "", texts, 5, any, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(texts, std::vector<std::string>{"abcde"});
  // 3000000000 does not fit 32 bits: undefined, not wrapped.
  std::int32_t value = 0;
  fsgcvj(unit, 2, 1, 1, 1, -2147483647, &value, any, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value, -2147483647);
  fsclos(unit, status);
}

TEST_F(FitsAdapterTest, FaultHookFailsTheNamedCall) {
  const std::string file = Path("t.fits");
  FitsWriter(file).Binary(1, {{"a", "1J", ""}});
  SetFaultHook([](std::string_view wrapper) { return wrapper == "fsopen" ? 104 : 0; });
  auto [code, text] = ErrorOf([&] { testing::OpenedTable t(file, iraf::kReadOnly); });
  EXPECT_EQ(code, 104);
  EXPECT_NE(text.find("fsopen"), std::string::npos);
}

TEST_F(FitsAdapterTest, LogicalsAreWrittenFromBooleans) {
  const std::string file = Path("t.fits");
  FitsWriter(file).Binary(0, {{"l", "2L", ""}});
  File* unit = nullptr;
  int status = 0, type = 0;
  fsopen(unit, file, 1, 2880, status);
  fsmahd(unit, 2, type, status);
  const bool values[2] = {true, false};
  fspcll(unit, 1, 1, 1, 2, values, status);
  std::vector<bool> got, nulls;
  bool any = false;
  fsgcfl(unit, 1, 1, 1, 2, got, nulls, any, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, (std::vector<bool>{true, false}));
  fsclos(unit, status);
}

// Elements as stored, before scaling; the scaling applies again afterwards.
TEST_F(FitsAdapterTest, StoredElementsAreReadRaw) {
  const std::string file = Path("t.fits");
  {
    FitsWriter w(file);
    w.Binary(2, {{"u", "2I", ""}}).Longs(1, 1, {-32768, -32767, 0, 32767})
        .Key("TZERO1", 32768.0).Reread();
    w.Table(ASCII_TBL, 2, {{"n", "I4", ""}, {"s", "A3", ""}})
        .Longs(1, 1, {12, -345})
        .Texts(2, 1, {"*", "ab"});
  }
  File* unit = nullptr;
  int status = 0, type = 0;
  fsopen(unit, file, 0, 2880, status);
  fsmahd(unit, 2, type, status);
  std::vector<std::int64_t> raw;
  ReadStoredIntegers(unit, 1, 1, 3, raw, status);
  EXPECT_EQ(raw, (std::vector<std::int64_t>{-32768, -32767, 0}));
  double scaled = 0;
  bool any = false;
  fsgcvd(unit, 1, 2, 2, 1, -1.0, &scaled, any, status);
  EXPECT_EQ(scaled, 65535);
  fsmahd(unit, 3, type, status);
  std::vector<std::string> fields;
  ReadStoredFields(unit, 1, 1, 2, fields, status);
  EXPECT_EQ(fields, (std::vector<std::string>{"  12", "-345"}));
  ReadStoredFields(unit, 2, 2, 1, fields, status);
  EXPECT_EQ(fields, (std::vector<std::string>{"ab "}));
  EXPECT_EQ(status, 0);
  fsclos(unit, status);
}

}  // namespace
}  // namespace tables::fits
