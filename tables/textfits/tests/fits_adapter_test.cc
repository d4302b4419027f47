// The FITS library adapter: errors from statuses and messages, text limits,
// the buffers it sizes itself, and the test seam.
#include <gtest/gtest.h>

#include <fitsio.h>

#include "fits_adapter.h"
#include "fits_test_support.h"

namespace tables::fits {
namespace {

using namespace testing;

// Each test leaves no fault hook and no queued FITS library messages behind, so a test that fails
// early cannot disturb the next one.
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
  // Status 0 gives code 0, and a status with an empty message queue gives an empty text.
  EXPECT_EQ(ErrorOf([] { RaiseStatus(0); }).first, 0);
  EXPECT_EQ(ErrorOf([] { RaiseStatus(202); }), std::make_pair(202, std::string()));
  ffpmsg("first");
  ffpmsg("second");
  ffpmsg("third");
  // Queued messages are joined with single spaces, oldest first.
  EXPECT_EQ(ErrorOf([] { RaiseStatus(104); }), std::make_pair(104, std::string("first second third")));
  EXPECT_EQ(fsgmsg(), "");  // the queue is empty afterwards
  // A negative status is reported with code 1.
  EXPECT_EQ(ErrorOf([] { RaiseStatus(-5); }).first, 1);
}

TEST_F(FitsAdapterTest, LongMessageQueuesAreCut) {
  ftcmsg();
  // Thirty 70-character messages and 29 spaces make 2129 characters, which are cut to 1023.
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
  // Card 999 lies beyond this table's header, so the read fails and leaves card as it was.
  fsgrec(unit, 999, card, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(card, "untouched");
  const int failed = status;
  fsgrec(unit, 1, card, status);  // skipped: the status is already set
  EXPECT_EQ(status, failed);
  EXPECT_EQ(card, "untouched");
  // The failure's messages are cleared and the status is reset, so that the close runs and its own
  // status can be checked.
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
  // In the FITS library's extended file name syntax, "[1]" would select the first extension; here
  // it stays part of the name.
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
  // The 10-character field is read with a length of 5, so only its first five characters come
  // back.
  fsgcvs(unit, 1, 1, 1, 1, "", texts, 5, any, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(texts, std::vector<std::string>{"abcde"});
  // 3000000000 does not fit 32 bits: undefined, not wrapped.
  std::int32_t value = 0;
  // TZERO2 of 2147483648 lets the 32-bit column hold 3000000000, which is over the int32 limit of
  // 2147483647. The read yields the given undefined value -2147483647, and the status stays 0.
  fsgcvj(unit, 2, 1, 1, 1, -2147483647, &value, any, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value, -2147483647);
  fsclos(unit, status);
}

TEST_F(FitsAdapterTest, FaultHookFailsTheNamedCall) {
  const std::string file = Path("t.fits");
  FitsWriter(file).Binary(1, {{"a", "1J", ""}});
  // The hook returns a status for the wrapper it names and 0 for every other, so only the open
  // fails.
  SetFaultHook([](std::string_view wrapper) { return wrapper == "fsopen" ? 104 : 0; });
  auto [code, text] = ErrorOf([&] { testing::OpenedTable t(file, iraf::kReadOnly); });
  EXPECT_EQ(code, 104);
  // The error text names the wrapper that failed.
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
  // The values go in as C++ bools and come back together with a separate vector of null flags.
  fspcll(unit, 1, 1, 1, 2, values, status);
  std::vector<bool> got, nulls;
  bool any = false;
  fsgcfl(unit, 1, 1, 1, 2, got, nulls, any, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, (std::vector<bool>{true, false}));
  fsclos(unit, status);
}

// Whether a value would read back undefined is told from its stored form,
// as the FITS library converts, scales, rounds and prints it: each value is
// written through the adapter (which refuses nothing) and read back.
TEST_F(FitsAdapterTest, TheStoredFormTellsAValueThatReadsUndefined) {
  const std::string file = Path("t.fits");
  {
    FitsWriter w(file);
    w.TnullColumns(1);
    w.Table(ASCII_TBL, 1, {{"n", "I5", ""}, {"f", "F8.2", ""}, {"s", "A5", ""}})
        .Key("TNULL1", "-9999")
        .Key("TNULL2", "-9999")
        .Key("TNULL3", "*");
  }
  File* unit = nullptr;
  int status = 0, type = 0;
  fsopen(unit, file, 1, 2880, status);
  ASSERT_EQ(status, 0);
  struct Case {
    int hdu, column;
    char put;  // d double, e float, j int, i short
    double value;
    bool undefined;
  };
  // Each case gives the unit, the column, the type the value is written as, the value, and whether
  // it reads back undefined. In unit 3, column 1 is I5 with TNULL1 -9999, so -9999.4 is written as
  // -9999 and reads undefined, while -999 does not.
  const Case cases[] = {
      {2, 1, 'd', 0, true},        {2, 1, 'd', -0.4, true},   {2, 1, 'd', 0.6, false},
      {2, 1, 'i', 0, true},        {2, 1, 'j', 1, false},     {2, 2, 'd', 13.4, true},
      {2, 2, 'd', 13.74, true},    {2, 2, 'd', 13.76, false}, {2, 2, 'e', 13.5, true},
      {2, 2, 'j', 14, false},      {2, 3, 'i', 255, true},    {2, 3, 'd', 255.2, true},
      {2, 3, 'd', 254.6, false},   {3, 1, 'j', -9999, true},  {3, 1, 'd', -9999.4, true},
      {3, 1, 'j', -999, false},    {3, 2, 'd', -9999, true},  {3, 2, 'e', -999, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hdu) + " " + std::to_string(c.column) + " " + c.put + " " +
                 std::to_string(c.value));
    fsmahd(unit, c.hdu, type, status);
    // -2 matches neither expected result, so a case that left it unset fails.
    long predicted = -2;
    switch (c.put) {
      case 'd':
        // The prediction is made before the write, from the value alone; it gives the index of the
        // first element stored as the null, or -1.
        predicted = FirstStoredAsNull(unit, c.column, std::vector<double>{c.value}, status);
        fspcld(unit, c.column, 1, 1, 1, &c.value, status);
        break;
      case 'e': {
        const float v = static_cast<float>(c.value);
        predicted = FirstStoredAsNull(unit, c.column, std::vector<float>{v}, status);
        fspcle(unit, c.column, 1, 1, 1, &v, status);
        break;
      }
      case 'j': {
        const std::int32_t v = static_cast<std::int32_t>(c.value);
        predicted = FirstStoredAsNull(unit, c.column, std::vector<std::int32_t>{v}, status);
        fspclj(unit, c.column, 1, 1, 1, &v, status);
        break;
      }
      default: {
        const std::int16_t v = static_cast<std::int16_t>(c.value);
        predicted = FirstStoredAsNull(unit, c.column, std::vector<std::int16_t>{v}, status);
        fspcli(unit, c.column, 1, 1, 1, &v, status);
        break;
      }
    }
    double read = 0;
    bool any = false;
    // The read uses -1.0 as the undefined value, and any tells whether the library took the field
    // as undefined.
    fsgcvd(unit, c.column, 1, 1, 1, -1.0, &read, any, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(any, c.undefined);
    EXPECT_EQ(predicted, c.undefined ? 0 : -1);
  }
  // Texts: a field that begins with the TNULL is undefined; a number is
  // never taken for a text column's TNULL.
  for (const auto& [text, undefined] : std::vector<std::pair<std::string, bool>>{
           {"*ab", true}, {" *", false}, {"ab", false}, {"*", true}}) {
    // The text is the second element, so an undefined one is predicted at index 1.
    EXPECT_EQ(FirstStoredAsNull(unit, 3, std::vector<std::string>{"b", text}, status),
              undefined ? 1 : -1);
    fspcls(unit, 3, 1, 1, 1, {text}, 5, status);
    std::vector<std::string> read;
    bool any = false;
    fsgcvs(unit, 3, 1, 1, 1, "", read, 5, any, status);
    EXPECT_EQ(any, undefined) << text;
  }
  EXPECT_EQ(FirstStoredAsNull(unit, 3, std::vector<double>{0}, status), -1);
  EXPECT_EQ(status, 0);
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
  // The first three elements come back as stored, without TZERO1: both of row 1's and the first of
  // row 2's.
  ReadStoredIntegers(unit, 1, 1, 3, raw, status);
  EXPECT_EQ(raw, (std::vector<std::int64_t>{-32768, -32767, 0}));
  double scaled = 0;
  bool any = false;
  fsgcvd(unit, 1, 2, 2, 1, -1.0, &scaled, any, status);
  // Row 2's second element is stored as 32767; with TZERO1 it reads as 32767 + 32768 = 65535.
  EXPECT_EQ(scaled, 65535);
  fsmahd(unit, 3, type, status);
  std::vector<std::string> fields;
  ReadStoredFields(unit, 1, 1, 2, fields, status);
  // ASCII table fields come back as their text, right-justified in the I4 width.
  EXPECT_EQ(fields, (std::vector<std::string>{"  12", "-345"}));
  ReadStoredFields(unit, 2, 2, 1, fields, status);
  // Row 2 of the A3 column keeps its trailing blank.
  EXPECT_EQ(fields, (std::vector<std::string>{"ab "}));
  EXPECT_EQ(status, 0);
  fsclos(unit, status);
}

}  // namespace
}  // namespace tables::fits
