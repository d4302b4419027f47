// The FITS library adapter: errors from statuses and messages, text limits,
// the buffers it sizes itself, the test seam, and the check of the cards
// that open a header unit.
#include <gtest/gtest.h>

#include <fitsio.h>

#include <fstream>
#include <iterator>
#include <utility>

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
  // A status without a queued message is given its own text.
  EXPECT_EQ(ErrorOf([] { RaiseStatus(202); }),
            std::make_pair(202, std::string("keyword not found in header")));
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
    long predicted = -2;
    switch (c.put) {
      case 'd':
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
    fsgcvd(unit, c.column, 1, 1, 1, -1.0, &read, any, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(any, c.undefined);
    EXPECT_EQ(predicted, c.undefined ? 0 : -1);
  }
  // Texts: a field that begins with the TNULL is undefined; a number is
  // never taken for a text column's TNULL.
  for (const auto& [text, undefined] : std::vector<std::pair<std::string, bool>>{
           {"*ab", true}, {" *", false}, {"ab", false}, {"*", true}}) {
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

// ---- Header units with damaged mandatory cards --------------------------------------

// Header units written byte by byte, damage included.
std::string Card(std::string text) {
  text.resize(80, ' ');
  return text;
}

std::string Number(const std::string& keyword, const std::string& value) {
  return Card((keyword + "        ").substr(0, 8) + "= " +
              std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value);
}

// The cards of a unit, END added, padded to a block, then its data blocks.
std::string UnitOf(const std::vector<std::string>& cards, int data_blocks = 1) {
  std::string bytes;
  for (const std::string& card : cards) bytes += Card(card);
  bytes += Card("END");
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, ' ');
  return bytes + std::string(2880 * static_cast<std::size_t>(data_blocks), '\0');
}

const std::string kPrimary =
    UnitOf({Card("SIMPLE  =                    T"), Number("BITPIX", "8"), Number("NAXIS", "0"),
            Card("EXTEND  =                    T")},
           0);

// A binary table of one 4-byte column and one row, with cards replaced.
std::vector<std::string> TableCards(const std::vector<std::pair<int, std::string>>& damage = {}) {
  std::vector<std::string> cards{Card("XTENSION= 'BINTABLE'"), Number("BITPIX", "8"),
                                 Number("NAXIS", "2"),          Number("NAXIS1", "4"),
                                 Number("NAXIS2", "1"),         Number("PCOUNT", "0"),
                                 Number("GCOUNT", "1"),         Number("TFIELDS", "1"),
                                 Card("TFORM1  = '1J      '")};
  for (const auto& [card, text] : damage) cards[static_cast<std::size_t>(card - 1)] = text;
  return cards;
}

// An image extension of the given axes, each of length 1.
std::vector<std::string> ImageCards(int naxis) {
  std::vector<std::string> cards{Card("XTENSION= 'IMAGE   '"), Number("BITPIX", "16"),
                                 Number("NAXIS", std::to_string(naxis))};
  for (int n = 1; n <= naxis; ++n) cards.push_back(Number("NAXIS" + std::to_string(n), "1"));
  cards.insert(cards.end(), {Number("PCOUNT", "0"), Number("GCOUNT", "1")});
  return cards;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct UnitStart {
  const char* what;
  std::vector<std::string> cards;
  int status;           // of the move into the unit
  std::string problem;  // what the message says after the unit's name
};

// Each damaged unit is refused before the FITS library enters it, with the
// status it has for the card and a message naming the file and the unit;
// sound ones are entered.
TEST_F(FitsAdapterTest, UnitsWithDamagedMandatoryCardsAreNotEntered) {
  const std::string huge = "10000000000000";
  const std::vector<UnitStart> cases{
      {"sound table", TableCards(), 0, ""},
      {"sound image of six axes", ImageCards(6), 0, ""},
      // Without the check, the FITS library asks for TFIELDS x 160 bytes.
      {"TFIELDS beyond 999", TableCards({{8, Number("TFIELDS", huge)}}), BAD_TFIELDS,
       "TFIELDS is not an integer from 0 to 999"},
      {"negative TFIELDS", TableCards({{8, Number("TFIELDS", "-1")}}), BAD_TFIELDS,
       "TFIELDS is not an integer from 0 to 999"},
      {"a table type in other case", TableCards({{1, Card("XTENSION= ' bintable'")},
                                                 {8, Number("TFIELDS", huge)}}),
       BAD_TFIELDS, "TFIELDS is not an integer from 0 to 999"},
      // Without the check, a card with a bad keyword character (here from
      // its ninth column on) in place of any mandatory table card makes the
      // FITS library size its columns from a count it never read.
      {"GCOUNT overwritten", TableCards({{7, Card("GCO" + std::string(77, '\xff'))}}),
       NO_GCOUNT, "card 7 is not GCOUNT"},
      {"NAXIS2 overwritten", TableCards({{5, Card("NAXIS2XXX\xff")}}), NO_NAXES,
       "card 5 is not NAXIS2"},
      {"no TFIELDS", TableCards({{8, Card("TFORM1  = '1J      '")}}), NO_TFIELDS,
       "card 8 is not TFIELDS"},
      {"TFIELDS without a value indicator", TableCards({{8, Card("TFIELDS   1")}}),
       BAD_TFIELDS, "TFIELDS is not an integer from 0 to 999"},
      {"negative NAXIS1", TableCards({{4, Number("NAXIS1", "-1")}}), BAD_NAXES,
       "NAXIS1 is not an integer of 0 or more"},
      {"NAXIS2 beyond 64 bits", TableCards({{5, Number("NAXIS2", "99999999999999999999")}}),
       BAD_NAXES, "NAXIS2 is not an integer of 0 or more"},
      {"PCOUNT not an integer", TableCards({{6, Number("PCOUNT", "1.5")}}), BAD_PCOUNT,
       "PCOUNT is not an integer of 0 or more"},
      {"BITPIX a text", TableCards({{2, Card("BITPIX  = '8'")}}), BAD_BITPIX,
       "BITPIX is not an integer"},
      {"no XTENSION", TableCards({{1, Card("SIMPLE  =                    T")}}), NO_XTENSION,
       "card 1 is not XTENSION"},
      {"image of 1000 axes", {Card("XTENSION= 'IMAGE'"), Number("BITPIX", "16"),
                              Number("NAXIS", "1000")},
       BAD_NAXIS, "NAXIS is not an integer from 0 to 999"},
      {"image axis missing", [] {
         auto cards = ImageCards(6);
         cards[8] = Number("PCOUNT", "0");
         return cards;
       }(),
       NO_NAXES, "card 9 is not NAXIS6"},
  };
  for (const UnitStart& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Path("unit.fits");
    WriteBytes(file, kPrimary + UnitOf(c.cards));
    File* unit = nullptr;
    int status = 0, type = -1;
    fsopen(unit, file, 0, 2880, status);
    ASSERT_EQ(status, 0);
    fsmahd(unit, 2, type, status);
    const auto [code, text] = ErrorOf([&] { RaiseStatus(status); });
    EXPECT_EQ(code, c.status);
    if (c.status != 0) {
      EXPECT_EQ(text, file + ", extension 1: " + c.problem);
    } else {
      EXPECT_EQ(type, c.cards[0].find("IMAGE") == std::string::npos ? kBinaryUnit : kImageUnit);
    }
    status = 0;
    fsclos(unit, status);
  }
}

// A table open fails with the check's error, also when the damaged unit
// lies before the one named. The first unit is checked before the FITS
// library opens the file.
TEST_F(FitsAdapterTest, DamagedUnitsFailOpensCleanly) {
  const std::string file = Path("t.fits");
  const std::string damaged = UnitOf(TableCards({{8, Number("TFIELDS", "10000000000000")}}));
  WriteBytes(file, kPrimary + damaged + UnitOf(TableCards()));
  const std::string problem = ": TFIELDS is not an integer from 0 to 999";
  for (const std::string& name : {file + "[1]", file + "[2]"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { testing::OpenedTable t(name, iraf::kReadOnly); }),
              std::make_pair(BAD_TFIELDS, file + ", extension 1" + problem));
  }
  struct FirstUnit {
    std::string bytes;
    int status;
    std::string message;
  };
  const std::string first = Path("first.fits");
  for (const FirstUnit& c : std::vector<FirstUnit>{
           {damaged, BAD_TFIELDS, first + ", primary header" + problem},
           {"This is a note." + std::string(3000, ' '), NO_SIMPLE,
            first + ", primary header: card 1 is not SIMPLE or XTENSION"}}) {
    WriteBytes(first, c.bytes);
    File* unit = nullptr;
    int status = 0;
    fsopen(unit, first, 0, 2880, status);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(ErrorOf([&] { RaiseStatus(status); }), std::make_pair(c.status, c.message));
    status = 0;
    CheckFirstUnit(first, status);
    EXPECT_EQ(status, c.status);
    ftcmsg();
  }
}

// Deleting a unit enters the one after it, and appending one passes every
// unit to the end: neither happens when a unit on the way is damaged, and
// the file keeps its bytes.
TEST_F(FitsAdapterTest, DeletesAndAppendsDoNotEnterDamagedUnits) {
  const std::string file = Path("t.fits");
  const std::string bytes = kPrimary + UnitOf(TableCards()) +
                            UnitOf(TableCards({{8, Number("TFIELDS", "10000000000000")}}));
  const std::vector<std::pair<const char*, std::function<void(File*, int&)>>> changes{
      {"fsdhdu", [](File* unit, int& status) { int type = 0; fsdhdu(unit, type, status); }},
      {"fscrhd", [](File* unit, int& status) { fscrhd(unit, status); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    WriteBytes(file, bytes);
    File* unit = nullptr;
    int status = 0, type = 0;
    fsopen(unit, file, 1, 2880, status);
    fsmahd(unit, 2, type, status);
    ASSERT_EQ(status, 0);
    change(unit, status);
    EXPECT_EQ(ErrorOf([&] { RaiseStatus(status); }),
              std::make_pair(BAD_TFIELDS,
                             file + ", extension 2: TFIELDS is not an integer from 0 to 999"));
    status = 0;
    fsclos(unit, status);
    EXPECT_TRUE(ReadBytes(file) == bytes) << "the file changed";
  }
}

}  // namespace
}  // namespace tables::fits
