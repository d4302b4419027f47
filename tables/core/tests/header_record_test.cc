/*
 * Tests the conversion of table header parameters to and from fixed-width records: an upper-cased
 * keyword cut or padded to eight characters, one type letter, the value, then an optional comment.
 * Build, parse and comment-replacement cases fix the quoting, width and comment-trimming rules.
 * Keyword-line cases check the "#k name = value" form, whose type is guessed from the value's
 * text. Each table-driven case is checked on its own, with its label or input streamed as the
 * failure message.
 */
#include "header_record.h"

#include "descriptor.h"
#include "table_fixtures.h"

namespace tables::header {
namespace {

// Twenty-five characters wide, so that BuildRecord must strip the padding and keep only "1.5".
const std::string kPadded15 = "1.5" + std::string(22, ' ');  // "%-25.16g" of 1.5

TEST(HeaderRecord, BuildRecord) {
  const std::string seventy(70, 'x'), hundred(100, 'y');
  struct Case {
    const char* what;
    std::string keyword;
    int type;
    std::string value, old, record;
  };
  // Quoted text fits while its quoted form is at most 71 characters: 69 characters plus two quotes
  // give a full 80-character record, and 70 would overflow, so that text is written bare. The
  // trimmed comment shows the same limit: 9 + 68 quoted + " th" = 80.
  const Case cases[] = {
      {"number, padding stripped", "exptime", kDouble, kPadded15, "", "EXPTIME d1.5"},
      {"text quoted, its leading blank kept", "site", kOldCharacter, " north ", "",
       "SITE    t' north'"},
      {"a quote doubled", "site", kOldCharacter, "O'Hara", "", "SITE    t'O''Hara'"},
      {"69 characters quoted", "k", kOldCharacter, seventy.substr(1), "",
       "K       t'" + seventy.substr(1) + "'"},
      {"70 characters bare", "k", kOldCharacter, seventy, "", "K       t" + seventy},
      {"100 characters whole, for the caller to refuse", "k", kOldCharacter, hundred, "",
       "K       t" + hundred},
      {"old comment cut to the room left", "site", kOldCharacter, seventy.substr(4),
       "SITE    t'north' the site", "SITE    t'" + seventy.substr(4) + "' th"},
      {"history bare", "history", kOldCharacter, "made by hand", "", "HISTORY tmade by hand"},
      {"blank keyword bare", "", kOldCharacter, "note", "", "        tnote"},
      {"boolean words", "flag", kBoolean, "Yes", "", "FLAG    b1"},
      {"boolean one", "flag", kBoolean, "1", "", "FLAG    b1"},
      {"boolean other", "flag", kBoolean, "maybe", "", "FLAG    b0"},
      {"int", "n", kInt, "42         ", "", "N       i42"},
      {"short is text", "s", kShort, "3", "", "S       t'3'"},
      {"long keyword cut", "verylongkeyword", kReal, "2.", "", "VERYLONGr2."},
      {"comment kept", "exptime", kDouble, "2.5", "EXPTIME d1.5 seconds", "EXPTIME d2.5 seconds"},
      {"comment kept by text", "site", kOldCharacter, "south", "SITE    t'north' where",
       "SITE    t'south' where"},
      {"other keyword's comment dropped", "exptime", kDouble, "2.5", "OTHER   d1.5 seconds",
       "EXPTIME d2.5"},
      {"no comment behind bare text", "k", kOldCharacter, seventy, "K       t'a' note",
       "K       t" + seventy},
  };
  // Each case is checked against the exact record string, so padding after the keyword and the
  // absence of trailing blanks both count.
  for (const Case& c : cases) {
    EXPECT_EQ(BuildRecord(c.keyword, c.type, c.value, c.old), c.record) << c.what;
  }
}

TEST(HeaderRecord, CommentColumnAndParse) {
  struct Case {
    std::string record;
    int comment;
    std::string keyword;
    int type;
    std::string value;
  };
  // The comment column is 1-based and 0 when there is none. In "N       i42 count" the type letter
  // sits at index 8, "42" at 9 to 10, and 'c' at index 12, giving column 13.
  const Case cases[] = {
      {"EXPTIME d1.5", 0, "EXPTIME", kDouble, "1.5"},
      {"EXPTIME d1.5   seconds", 16, "EXPTIME", kDouble, "1.5"},
      {"SITE    t'north' the site", 18, "SITE", kOldCharacter, "north"},
      {"SITE    t'two words'", 0, "SITE", kOldCharacter, "two words"},
      {"SITE    t'O''Hara''s' the site", 23, "SITE", kOldCharacter, "O'Hara's"},
      {"SITE    tbare text here", 0, "SITE", kOldCharacter, "bare text here"},
      {"FLAG    b1", 0, "FLAG", kBoolean, "1"},
      {"N       i42 count", 13, "N", kInt, "42"},
      {"R       r2.5", 0, "R", kReal, "2.5"},
      {"HISTORY tsome text  ", 0, "HISTORY", kOldCharacter, "some text"},
      {"ODD     x5", 0, "ODD", kOldCharacter, "5"},
      {"ABC", 0, "ABC", kOldCharacter, ""},
  };
  // An unknown type letter such as 'x', or a record too short to carry one, parses as text.
  // Doubled quotes collapse to one.
  for (const Case& c : cases) {
    EXPECT_EQ(CommentColumn(c.record), c.comment) << c.record;
    Parameter p = ParseRecord(c.record);
    EXPECT_EQ(p.keyword, c.keyword) << c.record;
    EXPECT_EQ(p.type, c.type) << c.record;
    EXPECT_EQ(p.value, c.value) << c.record;
  }
}

TEST(HeaderRecord, CommentReplaced) {
  const std::string long_bare = "K       t" + std::string(70, 'z');
  // Bare text gains quotes so that the comment can follow it. A 70-character bare value has no
  // room for the comment and is returned unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"EXPTIME d1.5", "EXPTIME d1.5 seconds"},
      {"EXPTIME d1.5 minutes", "EXPTIME d1.5 seconds"},
      {"SITE    t'north' old", "SITE    t'north' seconds"},
      {"SITE    tnorth", "SITE    t'north' seconds"},
      {long_bare, long_bare},  // no room: the comment is dropped
  };
  for (const auto& [record, expected] : cases) {
    EXPECT_EQ(RecordWithComment(record, "seconds"), expected) << record;
  }
  // A comment longer than the room left is cut, so the record stays exactly kRecordLength long.
  EXPECT_EQ(RecordWithComment("EXPTIME d1.5", std::string(100, 'c')).size(), kRecordLength);
  // A bare text whose quotes leave no room for a comment keeps its text.
  const std::string quotes = "K       t" + std::string(66, 'q') + "''";
  EXPECT_EQ(RecordWithComment(quotes, "seconds"), quotes);
}

// The room a record gives a value, as BuildRecord lays it out.
TEST(HeaderRecord, ValueLengthInARecord) {
  struct Case {
    std::string keyword;
    int type;
    std::string value;
    std::size_t length;
  };
  // The length is the value as written: 69 characters gain two quotes, 71 stay bare, and "it's"
  // becomes 'it''s' at 7. Numbers lose their blanks, and a boolean is one digit.
  const Case cases[] = {
      {"k", kOldCharacter, std::string(69, 'x'), 71},         // quoted
      {"k", kOldCharacter, std::string(71, 'x'), 71},         // bare
      {"k", kOldCharacter, std::string(72, 'x'), 72},
      {"k", kOldCharacter, std::string(71, 'x') + "   ", 71},  // trailing blanks dropped
      {"k", kOldCharacter, std::string(110, 'x'), 110},
      {"history", kOldCharacter, "made by hand", 12},         // bare
      {"k", kOldCharacter, "it's", 7},                        // 'it''s'
      {"k", kDouble, "  1.5   ", 3},
      {"k", kBoolean, "yes", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordValueLength(c.keyword, c.type, c.value), c.length) << c.value;
  }
  // Eighty columns less eight for the keyword and one for the type letter.
  EXPECT_EQ(kRecordValueRoom, 71u);
}

TEST(HeaderRecord, KeywordsCompared) {
  // Matching is exact and case-sensitive against the keyword field. A keyword longer than eight
  // characters matches on its first eight.
  EXPECT_TRUE(KeywordMatches("EXPTIME", "EXPTIME d1.5"));
  EXPECT_FALSE(KeywordMatches("EXPTIM", "EXPTIME d1.5"));
  EXPECT_FALSE(KeywordMatches("EXPTIMES", "EXPTIME d1.5"));
  EXPECT_TRUE(KeywordMatches("VERYLONGKEY", "VERYLONGd1"));
  EXPECT_FALSE(KeywordMatches("exptime", "EXPTIME d1.5"));  // callers raise the case
  EXPECT_FALSE(KeywordMatches("", ""));
  EXPECT_EQ(SearchKey("verylongkey"), "VERYLONG");
  // Blank or whitespace-only keywords count as history or comment, and the words match in any
  // case. Longer words and prefixes do not.
  for (const char* k : {"history", "Comment", "", "  ", "\t", "HISTORY-ish"}) {
    EXPECT_EQ(IsHistoryOrComment(k), std::string(k) != "HISTORY-ish") << k;
  }
  EXPECT_FALSE(IsHistoryOrComment("HIST"));
  EXPECT_FALSE(IsHistoryOrComment("COMMENTS"));
}

TEST(HeaderRecord, ValueAndCommentOfANewParameter) {
  struct Case {
    int type;
    std::string text, value, comment;
  };
  // Quoted text splits at its closing quote. Unquoted text is all value, with its leading blanks
  // dropped. A number splits at the first blank after it.
  const Case cases[] = {
      {kOldCharacter, "  'north'   the site", "north", "the site"},
      {kOldCharacter, "  north the site", "north the site", ""},
      {kDouble, kPadded15, "1.5", ""},
      {kDouble, "1.5   seconds", "1.5", "seconds"},
      {kInt, "", "", ""},
  };
  for (const Case& c : cases) {
    std::string value, comment;
    SplitValueAndComment(c.type, c.text, value, comment);
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(comment, c.comment) << c.text;
  }
}

TEST(HeaderRecord, KeywordLinesToRecords) {
  // The type is guessed from the value: an integer gives 'i', a decimal, exponent or
  // colon-separated time gives 'd', and anything else gives 't', including "yes". History is
  // always text, and a line with no '=' gives empty text.
  const std::pair<std::string, std::string> cases[] = {
      {"#k exptime = " + kPadded15, "EXPTIME d" + kPadded15},
      {"#k EXPTIME  = 2.5", "EXPTIME d2.5"},
      {"#K  n\t=\t42", "N       i42"},
      {"#k FOO", "FOO     t"},
      {"#k FOO=42", "FOO     i42"},
      {"#k ratio = 1.5e3 per second", "RATIO   d1.5e3 per second"},
      {"#k answer = yes", "ANSWER  tyes"},
      {"#k site = 'north' the site", "SITE    t'north' the site"},
      {"#k history = 12", "HISTORY t12"},
      {"#k verylongkeyword = 'a b' note", "VERYLONGt'a b' note"},
      {"#k when = 12:30:15", "WHEN    d12:30:15"},
      // A keyword line's record is as long as the line.
      {"#k long = " + std::string(2000, 'v'), "LONG    t" + std::string(2000, 'v')},
  };
  for (const auto& [line, record] : cases) EXPECT_EQ(RecordFromKeywordLine(line), record) << line;
}

TEST(HeaderRecord, RecordsToKeywordLines) {
  EXPECT_EQ(NewKeywordLine("exptime", kPadded15), "#k exptime = " + kPadded15);
  EXPECT_EQ(NewKeywordLine("k", std::string(2000, 'x')), "#k k = " + std::string(2000, 'x'));
  // The keyword is padded to eight characters before " = ". A record that is already a keyword
  // line keeps its spacing and only has its keyword upper-cased.
  const std::pair<std::string, std::string> cases[] = {
      {"EXPTIME d2.5", "#k EXPTIME  = 2.5"},
      {"SITE    t'north' the site", "#k SITE     = 'north' the site"},
      {"FOO     t", "#k FOO      = "},
      {"#k exptime = 1", "#k EXPTIME = 1"},
      {"#K  mixed\t= 1", "#K  MIXED\t= 1"},
  };
  for (const auto& [record, line] : cases) EXPECT_EQ(KeywordLineFromRecord(record), line) << record;
  // A quoted text survives the way through a keyword line; a new text
  // parameter in number form reads back as a number.
  EXPECT_EQ(RecordFromKeywordLine(KeywordLineFromRecord("SITE    t'42'")), "SITE    t'42'");
  // NewKeywordLine adds no quotes, so "42" reads back as an integer, while an already quoted '42'
  // stays text.
  EXPECT_EQ(RecordFromKeywordLine(NewKeywordLine("site", "42")), "SITE    i42");
}

}  // namespace
}  // namespace tables::header
