// The stored forms of a header parameter: the 80-character parameter record
// of binary table files and the keyword line of text tables, and the
// conversions between them. Pure functions of text; no file is touched.
//
// Record columns (from 1): 1-8 the keyword in upper case, padded with
// blanks; 9 the type letter (b, i, r, d, t); from 10 the value, then, when
// there is one, a blank and the comment. Text values stand in single quotes
// unless they are 70 characters or longer or belong to HISTORY, COMMENT or
// a blank keyword; such bare values have no comment.
//
// Keyword line: "#k " + keyword + " = " + value text, of any length. Its
// record (RecordFromKeywordLine) is as long as the line needs; the
// functions that build records take the most a record holds, 80 for a
// binary table's and kWholeRecord for a text table's.
#ifndef KELM_TABLES_CORE_HEADER_RECORD_H_
#define KELM_TABLES_CORE_HEADER_RECORD_H_

#include <string>

namespace tables::header {

constexpr std::size_t kRecordLength = 80;
constexpr std::size_t kKeywordLength = 8;
constexpr std::size_t kMaxKeywordLine = 1023;
constexpr std::size_t kWholeRecord = std::string::npos;

// The keyword as it is compared: cut to 8 characters, in upper case.
std::string SearchKey(const std::string& keyword);
// tbhisc: HISTORY, COMMENT, or nothing but blanks and tabs.
bool IsHistoryOrComment(const std::string& keyword);
// tbhkeq: the keyword (already in upper case) matches columns 1 to 8.
bool KeywordMatches(const std::string& keyword, const std::string& record);
// tbhfcm: the column where the record's comment begins, 0 for none.
int CommentColumn(const std::string& record);

// Type letter of a data type code, and back.
char TypeLetter(int type);
int TypeOfLetter(char letter);

// A parameter as tbhgnp gives it: keyword (up to its first blank), data
// type, and the value without quotes or comment.
struct Parameter {
  std::string keyword;
  int type = 0;
  std::string value;
};
Parameter ParseRecord(const std::string& record);

// The most characters of a value a record holds: columns 10 to 80.
constexpr std::size_t kRecordValueRoom = kRecordLength - kKeywordLength - 1;

// The characters the value takes in the record BuildRecord makes: a text
// in quotes where those fit in kRecordValueRoom, bare where they do not
// (trailing blanks dropped either way), a number's text without the
// blanks around it, a boolean one. A value that takes more than
// kRecordValueRoom cannot be stored whole.
std::size_t RecordValueLength(const std::string& keyword, int type, const std::string& value);

// tbhpnp's record: keyword, data type and value text, keeping the comment
// of `old` (the record the parameter had, or empty) where a value may have
// one and as much of it as fits. The value is never cut: a record longer
// than kRecordLength is the caller's to refuse (RecordValueLength).
std::string BuildRecord(const std::string& keyword, int type, const std::string& value,
                        const std::string& old, std::size_t most = kRecordLength);

// tbhpcm's record: `record` with its comment replaced. Returns `record`
// unchanged when a bare text value leaves no room for a comment.
std::string RecordWithComment(const std::string& record, const std::string& comment,
                              std::size_t most = kRecordLength);

// tbhanp: the value text of a new parameter split into value and comment.
void SplitValueAndComment(int type, const std::string& text, std::string& value,
                          std::string& comment);

// Text tables.
// tbhanp: the keyword line of a new parameter, keyword and value as given.
std::string NewKeywordLine(const std::string& keyword, const std::string& value);
// tbhrpr: the record that a keyword line reads as.
std::string RecordFromKeywordLine(const std::string& line);
// tbhwpr: the keyword line that stores a record.
std::string KeywordLineFromRecord(const std::string& record);

// A text value as records and keyword lines quote it: in single quotes,
// each quote inside doubled (as FITS cards have it) and each backslash
// escaped (as IRAF's word reader takes it).
std::string Quoted(const std::string& text);

// Strips leading and trailing blanks and tabs.
std::string Stripped(const std::string& text);

}  // namespace tables::header

#endif  // KELM_TABLES_CORE_HEADER_RECORD_H_
