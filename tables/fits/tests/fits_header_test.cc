// FITS header parameters: header parameter n is card n of the table's unit.
#include <gtest/gtest.h>

#include "fits_table.h"
#include "fits_test_support.h"
#include "header_parameters.h"

namespace tables::fits {
namespace {

using namespace testing;

// The fixture writes a binary table named EVENTS whose header mixes string, logical, integer,
// float, exponent, HISTORY and duplicated cards, so every conversion and lookup path has a card to
// work on; SetUp rebuilds the file before each test, so edits made by one test never reach
// another.
class FitsHeaderTest : public FitsTest {
 protected:
  void SetUp() override {
    FitsTest::SetUp();
    file_ = Path("header.fits");
    FitsWriter(file_)
        .Binary(1, {{"a", "1J", ""}}, "EVENTS")
        .Key("STR", "hello", "a string")
        .Logical("LOG", true)
        .Key("NUM", 12L)
        .Key("FLT", 2.6)
        .Key("YES", "yes")
        .Key("TRU", "true")
        .Key("P4", 0.4)
        .Key("QNUM", "2.5")
        .Key("TWO", 2L)
        .Card("EXP     =                1.0E3 / exponent")
        .Card("HISTORY made for a test")
        .Card("DUP     = 1")
        .Card("DUP     = 2");
  }
  // The variant is seeded with a default T so that GetHeaderParameter converts the card to that
  // type; for example FLT reads as 3 through int32_t but as 2.6 through float.
  template <class T>
  T GetParameter(Table& table, const std::string& keyword) {
    ElementValue value{T{}};
    GetHeaderParameter(table, keyword, value);
    return std::get<T>(value);
  }
  std::string file_;
};

// An existing keyword is rewritten in place: a string card stays a quoted string and keeps its
// comment, 0.0 on a logical card is written F, and NUM and TWO take the new value's form (2.5 and
// T).
TEST_F(FitsHeaderTest, PutsKeepTheKindAndCommentOfACard) {
  {
    OpenedTable t(file_, iraf::kReadWrite);
    const int cards = t->npar;
    AddHeaderParameter(*t, "STR", ElementValue{2.5});
    AddHeaderParameter(*t, "LOG", ElementValue{0.0});
    AddHeaderParameter(*t, "NUM", ElementValue{2.5});
    AddHeaderParameter(*t, "TWO", ElementValue{true});
    AddHeaderParameter(*t, "NEWI", ElementValue{std::int32_t{5}});
    AddHeaderParameter(*t, "NEWT", ElementValue{std::string("O'Brien")});
    AddHeaderParameter(*t, "HISTORY", ElementValue{std::string("one more")});
    // Only three cards are added: NEWI, NEWT and HISTORY, which gets a card of its own instead of
    // replacing the one already there.
    EXPECT_EQ(t->npar, cards + 3);
  }
  // The inner block closes the table first, so the reader sees what was written to the file.
  FitsReader r(file_, 2);
  EXPECT_EQ(r.Value("STR"), "'2.5                      '");
  EXPECT_EQ(r.Comment("STR"), "a string");
  EXPECT_EQ(r.Value("LOG"), "F");
  EXPECT_EQ(r.Value("NUM"), "2.5");
  EXPECT_EQ(r.Value("TWO"), "T");
  EXPECT_EQ(r.Value("NEWI"), "5");
  EXPECT_EQ(r.Comment("NEWI"), "");
  // The apostrophe in O'Brien is doubled, as FITS string values require.
  EXPECT_EQ(r.Value("NEWT"), "'O''Brien'");
}

// The conversions shown here: 2.6 rounds to 3, a logical reads as 1, text that is not a number
// gives the undefined value, a quoted "2.5" still parses (3 as an integer), 0.4 is false and 2 is
// true.
TEST_F(FitsHeaderTest, GetsConvertTheCardValue) {
  OpenedTable t(file_, iraf::kReadOnly);
  Table& table = *t;
  EXPECT_EQ(GetParameter<std::int32_t>(table, "FLT"), 3);
  EXPECT_EQ(GetParameter<std::int32_t>(table, "LOG"), 1);
  EXPECT_EQ(GetParameter<std::int32_t>(table, "STR"), kUndefInt);
  EXPECT_DOUBLE_EQ(GetParameter<double>(table, "EXP"), 1000.0);
  EXPECT_EQ(GetParameter<double>(table, "STR"), kUndefDouble);
  EXPECT_DOUBLE_EQ(GetParameter<double>(table, "QNUM"), 2.5);
  EXPECT_EQ(GetParameter<std::int32_t>(table, "QNUM"), 3);
  EXPECT_FLOAT_EQ(GetParameter<float>(table, "FLT"), 2.6f);
  EXPECT_TRUE(GetParameter<bool>(table, "YES"));  // a text's word, as in every format
  EXPECT_TRUE(GetParameter<bool>(table, "TRU"));
  EXPECT_FALSE(GetParameter<bool>(table, "P4"));
  EXPECT_TRUE(GetParameter<bool>(table, "TWO"));
  EXPECT_TRUE(GetParameter<bool>(table, "LOG"));
  EXPECT_EQ(GetParameter<std::string>(table, "STR"), "hello");
  EXPECT_EQ(GetParameter<std::string>(table, "EXTNAME"), "EVENTS");
  // A missing keyword fails with code 202, and the message names the keyword.
  auto [code, text] = ErrorOf([&] { GetParameter<double>(table, "MISSING"); });
  EXPECT_EQ(code, 202);
  EXPECT_NE(text.find("MISSING"), std::string::npos) << text;
}

// Each card read by number gives its keyword, a type code and its value text: quotes are dropped
// and numbers keep their written form, so EXP gives 1.0E3 and not 1000.
TEST_F(FitsHeaderTest, CardsReadByNumberAreTyped) {
  OpenedTable t(file_, iraf::kReadOnly);
  Table& table = *t;
  struct Case {
    const char* keyword;
    int type;
    const char* value;
  } cases[] = {
      {"STR", kOldCharacter, "hello"}, {"LOG", kBoolean, "T"}, {"NUM", kInt, "12"},
      {"EXP", kDouble, "1.0E3"},       {"FLT", kDouble, "2.6"}, {"HISTORY", kOldCharacter, "made for a test"},
      {"XTENSION", kOldCharacter, "BINTABLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const int n = FindHeaderKeyword(table, c.keyword);
    // Card numbers start at 1; FindHeaderKeyword returns 0 when the keyword is absent, as NOPE
    // shows below.
    ASSERT_GT(n, 0);
    const StorageFormat::HeaderParameter p = tbfgnp(table, n);
    EXPECT_EQ(p.keyword, c.keyword);
    EXPECT_EQ(p.type, c.type);
    EXPECT_EQ(p.value, c.value);
  }
  EXPECT_EQ(tbfgnp(table, FindHeaderKeyword(table, "STR")).comment, "a string");
  EXPECT_EQ(FindHeaderKeyword(table, "NOPE"), 0);
  EXPECT_EQ(tbfgnp(table, FindHeaderKeyword(table, "DUP")).value, "1");
  EXPECT_EQ(HeaderComment(table, "HISTORY"), "");
  EXPECT_EQ(HeaderComment(table, "EXP"), "exponent");
}

// A card replaced by number keeps its comment when the keyword stays the same; a new keyword takes
// the card's place, so NUM disappears, and kBoolean turns "y" into T.
TEST_F(FitsHeaderTest, ReplacingACardByNumber) {
  {
    OpenedTable t(file_, iraf::kReadWrite);
    const int str = FindHeaderKeyword(*t, "STR");
    const int num = FindHeaderKeyword(*t, "NUM");
    const int exp = FindHeaderKeyword(*t, "EXP");
    PutHeaderParameterNumber(*t, str, "STR", kOldCharacter, "it's");
    PutHeaderParameterNumber(*t, num, "OTHER", kInt, "7");
    PutHeaderParameterNumber(*t, exp, "EXP", kBoolean, "y");
  }
  FitsReader r(file_, 2);
  // The doubled apostrophe and the padding give an 8-character string value.
  EXPECT_EQ(r.Value("STR"), "'it''s   '");
  EXPECT_EQ(r.Comment("STR"), "a string");  // same keyword: comment kept
  EXPECT_FALSE(r.Has("NUM"));
  EXPECT_EQ(r.Value("OTHER"), "7");
  EXPECT_EQ(r.Value("EXP"), "T");
  EXPECT_EQ(r.Comment("EXP"), "exponent");
}

// AppendHeaderParameter returns the new card's number and uppercases the keyword. For a string,
// unquoted text is all value, while a quoted part followed by more text is split into value and
// comment. For other kinds the first word is the value, so "2.5 half" gives 2.5 with comment half.
TEST_F(FitsHeaderTest, AppendedCardsSplitValueAndComment) {
  {
    OpenedTable t(file_, iraf::kReadWrite);
    const int before = t->npar;
    EXPECT_EQ(AppendHeaderParameter(*t, "plain", kOldCharacter, "a b c"), before + 1);
    AppendHeaderParameter(*t, "QUOTED", kOldCharacter, "'a b' rest");
    AppendHeaderParameter(*t, "FLAG", kBoolean, "01 on");
    AppendHeaderParameter(*t, "FLAGY", kBoolean, "y");
    AppendHeaderParameter(*t, "VAL", kDouble, "2.5 half");
    AppendHeaderParameter(*t, "COMMENT", kOldCharacter, "free text");
    EXPECT_EQ(t->npar, before + 6);
  }
  FitsReader r(file_, 2);
  EXPECT_EQ(r.Value("PLAIN"), "'a b c   '");
  EXPECT_EQ(r.Comment("PLAIN"), "");
  EXPECT_EQ(r.Value("QUOTED"), "'a b     '");
  EXPECT_EQ(r.Comment("QUOTED"), "rest");
  EXPECT_EQ(r.Value("FLAG"), "T");
  EXPECT_EQ(r.Comment("FLAG"), "on");
  EXPECT_EQ(r.Value("FLAGY"), "T");  // a boolean word, as in every format
  EXPECT_EQ(r.Value("VAL"), "2.5");
  EXPECT_EQ(r.Comment("VAL"), "half");
}

// Text longer than one card holds (68 characters) is written whole with
// the long-string convention, announced once by LONGSTRN, and read back
// whole.
TEST_F(FitsHeaderTest, LongTextValuesAreKeptWhole) {
  // The apostrophes make the value grow once quotes are doubled, and the text spans several cards,
  // so both the splitting and the rejoining are tested.
  std::string text = "O'Brien's reference files:";
  for (int i = 0; i < 8; ++i) text += " file " + std::to_string(i) + " of O'Brien's,";
  ASSERT_GT(text.size(), 150u);
  int continued = 0, parameters = 0;
  {
    OpenedTable t(file_, iraf::kReadWrite);
    AddHeaderParameter(*t, "LONGTXT", ElementValue{text});
    // STR already holds a short string, so this turns an existing card into a long one.
    AddHeaderParameter(*t, "STR", ElementValue{text});
    EXPECT_EQ(GetParameter<std::string>(*t, "LONGTXT"), text);
    EXPECT_EQ(GetParameter<std::string>(*t, "STR"), text);
    parameters = t->npar;
  }
  {
    FitsReader r(file_, 2);
    // Every card is a parameter, the ones a longer value brought included.
    EXPECT_EQ(parameters, r.CountCards(""));
    EXPECT_EQ(r.LongString("LONGTXT"), text);
    EXPECT_EQ(r.LongString("STR"), text);
    continued = r.CountCards("CONTINUE");
    // Two values of more than 150 characters need at least four CONTINUE cards between them.
    EXPECT_GE(continued, 4);
    EXPECT_EQ(r.CountCards("LONGSTRN"), 1);
  }

  // Copied whole, its CONTINUE cards going with it and not on their own.
  const std::string out_file = Path("copy.fits");
  FitsWriter(out_file).Binary(0, {{"b", "1D", ""}});
  {
    OpenedTable in(file_, iraf::kReadOnly);
    OpenedTable out(out_file, iraf::kReadWrite);
    // The copy must move each long value as one unit and must not add a second LONGSTRN card.
    CopyHeaderParameters(*in, *out);
  }
  {
    FitsReader r(out_file, 2);
    EXPECT_EQ(r.LongString("LONGTXT"), text);
    EXPECT_EQ(r.LongString("STR"), text);
    EXPECT_EQ(r.CountCards("CONTINUE"), continued);
    EXPECT_EQ(r.CountCards("LONGSTRN"), 1);
  }

  // A short value in its place leaves no CONTINUE card behind.
  {
    OpenedTable t(file_, iraf::kReadWrite);
    // Both paths, AddHeaderParameter and ReplaceHeaderParameter, must remove the CONTINUE cards
    // left by the longer value.
    AddHeaderParameter(*t, "LONGTXT", ElementValue{std::string("short")});
    ReplaceHeaderParameter(*t, "STR", ElementValue{std::string("hello")});
    EXPECT_EQ(GetParameter<std::string>(*t, "LONGTXT"), "short");
  }
  FitsReader r(file_, 2);
  EXPECT_EQ(r.Value("STR"), "'hello   '");
  EXPECT_EQ(r.CountCards("CONTINUE"), 0);
}

// Copying brings over the input's own keywords with their comments, but leaves the output's
// EXTNAME, its TFORM1 and the TTYPE1 comment set just before it untouched.
TEST_F(FitsHeaderTest, CommentsAndCopies) {
  const std::string out_file = Path("copy.fits");
  FitsWriter(out_file).Binary(0, {{"b", "1D", ""}}, "KEEP");
  {
    OpenedTable in(file_, iraf::kReadOnly);
    OpenedTable out(out_file, iraf::kReadWrite);
    PutHeaderComment(*out, "TTYPE1", "renamed comment");
    CopyHeaderParameters(*in, *out);
  }
  FitsReader r(out_file, 2);
  EXPECT_EQ(r.Comment("TTYPE1"), "renamed comment");
  EXPECT_EQ(r.Value("EXTNAME"), "'KEEP    '");  // the output's own name stays
  EXPECT_EQ(r.Value("STR"), "'hello   '");
  EXPECT_EQ(r.Comment("STR"), "a string");
  EXPECT_EQ(r.Value("LOG"), "T");
  EXPECT_EQ(r.Value("NUM"), "12");
  EXPECT_EQ(r.Value("TFORM1"), "'1D      '");  // structure keywords are not copied
}

}  // namespace
}  // namespace tables::fits
