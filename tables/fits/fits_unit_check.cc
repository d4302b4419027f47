#include "fits_unit_check.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace tables::fits::unit_check {

using internal::FromBuffer;

namespace {

constexpr std::size_t kCardBytes = 80;
constexpr long long kMaxTableFields = 999;
constexpr long long kMaxAxes = 999;
constexpr long long kUnbounded = std::numeric_limits<long long>::max();
constexpr long long kAnyValue = std::numeric_limits<long long>::min();

// A card a unit must hold at its place: the keyword, the FITS library's
// statuses for a card that is not it and for a value out of range, and the
// range.
struct MandatoryCard {
  std::string keyword;
  int missing, bad;
  long long low, high;
};

// After XTENSION: a table's cards, or the first two of any other unit.
const std::vector<MandatoryCard>& TableCards() {
  static const std::vector<MandatoryCard> cards{
      {"BITPIX", NO_BITPIX, BAD_BITPIX, kAnyValue, kUnbounded},
      {"NAXIS", NO_NAXIS, BAD_NAXIS, kAnyValue, kUnbounded},
      {"NAXIS1", NO_NAXES, BAD_NAXES, 0, kUnbounded},
      {"NAXIS2", NO_NAXES, BAD_NAXES, 0, kUnbounded},
      {"PCOUNT", NO_PCOUNT, BAD_PCOUNT, 0, kUnbounded},
      {"GCOUNT", NO_GCOUNT, BAD_GCOUNT, kAnyValue, kUnbounded},
      {"TFIELDS", NO_TFIELDS, BAD_TFIELDS, 0, kMaxTableFields},
  };
  return cards;
}

const std::vector<MandatoryCard>& ImageCards() {
  static const std::vector<MandatoryCard> cards{
      {"BITPIX", NO_BITPIX, BAD_BITPIX, kAnyValue, kUnbounded},
      {"NAXIS", NO_NAXIS, BAD_NAXIS, 0, kMaxAxes},
  };
  return cards;
}

std::vector<MandatoryCard> AxisCards(long long naxis) {
  std::vector<MandatoryCard> cards;
  for (long long n = 1; n <= naxis; ++n) {
    cards.push_back({"NAXIS" + std::to_string(n), NO_NAXES, BAD_NAXES, 0, kUnbounded});
  }
  return cards;
}

// Card n (from 1) of the bytes; empty when they end before it.
std::string_view CardOf(const std::string& bytes, std::size_t n) {
  if (bytes.size() < n * kCardBytes) return {};
  return std::string_view(bytes).substr((n - 1) * kCardBytes, kCardBytes);
}

// Whether the card is the keyword's: its name in columns 1-8, blank filled.
bool IsKeyword(std::string_view card, std::string_view keyword) {
  return card.size() >= 8 && card.substr(0, keyword.size()) == keyword &&
         card.substr(keyword.size(), 8 - keyword.size()).find_first_not_of(' ') ==
             std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value of "KEYWORD = value / comment" when it is an integer.
std::optional<long long> IntegerValue(std::string_view card) {
  if (card.substr(8, 2) != "= ") return std::nullopt;
  std::string_view value = card.substr(10);
  value = TrimBlanks(value.substr(0, value.find('/')));
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty() || value.front() == '+') return std::nullopt;
  long long number = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// Whether the FITS library reads a unit that opens with this XTENSION card
// as a table. Its own reading takes the quoted value exactly; this one also
// takes other blanks, case, a missing quote and a misplaced "=", so that
// every unit the FITS library reads as a table is checked as one.
bool IsTableExtension(std::string_view card) {
  const std::size_t equals = card.find('=', 8);
  std::string_view value =
      TrimBlanks(card.substr(equals == std::string_view::npos ? 10 : equals + 1));
  if (!value.empty() && value.front() == '\'') {
    value.remove_prefix(1);
    value = value.substr(0, value.find('\''));
  }
  std::string name(TrimBlanks(value));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name == "TABLE" || name == "BINTABLE" || name == "A3DTABLE" || name == "3DTABLE";
}

std::string Requirement(const MandatoryCard& card) {
  if (card.low == kAnyValue) return "an integer";
  if (card.high == kUnbounded) return "an integer of 0 or more";
  return "an integer from " + std::to_string(card.low) + " to " + std::to_string(card.high);
}

// Checks the cards from card number `first` on against `cards`.
int CheckCards(const std::string& bytes, std::size_t first,
               const std::vector<MandatoryCard>& cards, std::string& problem) {
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const MandatoryCard& mandatory = cards[i];
    const std::string_view card = CardOf(bytes, first + i);
    if (!IsKeyword(card, mandatory.keyword)) {
      problem = "card " + std::to_string(first + i) + " is not " + mandatory.keyword;
      return mandatory.missing;
    }
    const std::optional<long long> value = IntegerValue(card);
    if (!value || *value < mandatory.low || *value > mandatory.high) {
      problem = mandatory.keyword + " is not " + Requirement(mandatory);
      return mandatory.bad;
    }
  }
  return 0;
}

// Reads the first `cards` cards of a unit into bytes, fewer where the file
// ends, and returns the FITS library's status for a failed read.
using CardReader = std::function<int(std::size_t cards, std::string& bytes)>;

// The status for the mandatory cards of unit hdu (the primary is 1), 0 when
// they are sound or when the file ends where the unit would start (the FITS
// library reports that itself); what is wrong goes into problem.
int CheckUnitStart(int hdu, const CardReader& read, std::string& problem) {
  const std::vector<MandatoryCard>& table = TableCards();
  std::string bytes;
  int status = read(1 + table.size(), bytes);
  if (status == 0 && bytes.empty()) return 0;
  if (status > 0) {
    problem = "its first cards cannot be read";
    return status;
  }
  const std::string_view first = CardOf(bytes, 1);
  const bool extension = IsKeyword(first, "XTENSION");
  if (!extension && !(hdu == 1 && IsKeyword(first, "SIMPLE"))) {
    problem = hdu == 1 ? "card 1 is not SIMPLE or XTENSION" : "card 1 is not XTENSION";
    return hdu == 1 ? NO_SIMPLE : NO_XTENSION;
  }
  if (extension && IsTableExtension(first)) return CheckCards(bytes, 2, table, problem);
  status = CheckCards(bytes, 2, ImageCards(), problem);
  if (status > 0) return status;
  const long long naxis = IntegerValue(CardOf(bytes, 3)).value_or(0);
  const std::size_t cards = 3 + static_cast<std::size_t>(naxis);
  if (cards > 1 + table.size()) {
    status = read(cards, bytes);
    if (status > 0) {
      problem = "its first cards cannot be read";
      return status;
    }
  }
  return CheckCards(bytes, 4, AxisCards(naxis), problem);
}

// Checks the unit; a failure becomes the status, with a message naming the
// file (by the FITS library's name for it) and the unit.
void CheckUnit(int hdu, const std::string& file, const CardReader& read, int& status) {
  std::string problem;
  const int refusal = CheckUnitStart(hdu, read, problem);
  if (refusal == 0) return;
  status = refusal;
  const std::string unit = hdu == 1 ? "primary header" : "extension " + std::to_string(hdu - 1);
  fspmsg(file + ", " + unit + ": " + problem);
}

// Where the unit after the current one starts; nullopt when the file ends
// there.
std::optional<LONGLONG> NextUnitStart(fitsfile* f, int& status) {
  LONGLONG header = 0, data = 0, next = 0;
  ffghadll(f, &header, &data, &next, &status);
  if (status > 0 || next >= f->Fptr->logfilesize) return std::nullopt;
  return next;
}

constexpr std::int64_t kBlockBytes = 2880;

// The standard's pixel sizes.
bool IsStandardBitpix(long long bitpix) {
  return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
         bitpix == -64;
}

bool IsPrintable(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Columns 1-8: upper-case letters, digits, "-" and "_", then blanks only.
bool IsLegalKeyword(std::string_view card) {
  const std::string_view name = card.substr(0, 8);
  const std::size_t end = std::min(name.find(' '), name.size());
  const auto legal = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(end), legal) &&
         name.substr(end).find_first_not_of(' ') == std::string_view::npos;
}

// Whether a string value, when the value field holds one, is closed within
// the card (a doubled quote stands for one quote).
bool StringValueClosed(std::string_view card) {
  const std::string_view keyword = TrimBlanks(card.substr(0, 8));
  if (card.substr(8, 2) != "= " || keyword == "COMMENT" || keyword == "HISTORY" ||
      keyword.empty()) {
    return true;
  }
  std::size_t i = card.find_first_not_of(' ', 10);
  if (i == std::string_view::npos || card[i] != '\'') return true;
  for (++i; i < card.size(); ++i) {
    if (card[i] != '\'') continue;
    if (i + 1 < card.size() && card[i + 1] == '\'') {
      ++i;
    } else {
      return true;
    }
  }
  return false;
}

// Keywords that only the mandatory cards may hold: any later card naming
// one would restate what the first cards fixed. PCOUNT and GCOUNT may
// follow in a primary (random groups).
bool IsMandatoryKeyword(std::string_view keyword, bool primary) {
  if (keyword == "SIMPLE" || keyword == "XTENSION" || keyword == "BITPIX" ||
      keyword == "NAXIS" || keyword == "TFIELDS" || keyword == "END") {
    return true;
  }
  if (!primary && (keyword == "PCOUNT" || keyword == "GCOUNT")) return true;
  return keyword.size() > 5 && keyword.substr(0, 5) == "NAXIS" &&
         keyword.find_first_not_of("0123456789", 5) == std::string_view::npos;
}

// a * b, or nullopt when it would not fit 64 bits.
std::optional<std::int64_t> Times(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// The data size the mandatory cards give, nullopt when it is beyond 64
// bits. The cards passed CheckUnitStart.
std::optional<std::int64_t> DataBytes(const std::string& cards, bool primary, bool table) {
  const long long bitpix = IntegerValue(CardOf(cards, 2)).value_or(0);
  const long long naxis = IntegerValue(CardOf(cards, 3)).value_or(0);
  if (naxis == 0) return 0;
  std::optional<std::int64_t> pixels = 1;
  for (long long n = 1; n <= naxis && pixels; ++n) {
    pixels = Times(*pixels, IntegerValue(CardOf(cards, 3 + n)).value_or(0));
  }
  const std::size_t counts = table ? 6 : 4 + static_cast<std::size_t>(naxis);
  const long long pcount = primary ? 0 : IntegerValue(CardOf(cards, counts)).value_or(0);
  const long long gcount = primary ? 1 : IntegerValue(CardOf(cards, counts + 1)).value_or(0);
  std::int64_t sum = 0;
  if (!pixels || __builtin_add_overflow(*pixels, pcount, &sum)) return std::nullopt;
  const std::optional<std::int64_t> groups = Times(sum, gcount);
  return groups ? Times(*groups, (bitpix < 0 ? -bitpix : bitpix) / 8) : std::nullopt;
}

// The rules beyond CheckUnitStart's for the mandatory cards of a header
// whose cards (to END) are `cards`; their count goes into `mandatory`.
int CheckMandatoryValues(const std::string& cards, int hdu, std::size_t& mandatory,
                         std::string& problem) {
  const std::string_view first = CardOf(cards, 1);
  if (hdu == 1 && !IsKeyword(first, "SIMPLE")) {
    problem = "card 1 is not SIMPLE";
    return NO_SIMPLE;
  }
  if (hdu == 1) {
    const std::string_view value = TrimBlanks(first.substr(10, first.find('/', 10) - 10));
    if (first.substr(8, 2) != "= " || value != "T") {
      problem = "SIMPLE is not T";
      return BAD_SIMPLE;
    }
  }
  if (!IsStandardBitpix(IntegerValue(CardOf(cards, 2)).value_or(0))) {
    problem = "BITPIX is not 8, 16, 32, 64, -32 or -64";
    return BAD_BITPIX;
  }
  const std::size_t naxis =
      static_cast<std::size_t>(IntegerValue(CardOf(cards, 3)).value_or(0));
  if (hdu == 1) {
    mandatory = 3 + naxis;
    return 0;
  }
  if (IsTableExtension(first)) {
    mandatory = 1 + TableCards().size();
    if (naxis != 2) {
      problem = "a table's NAXIS is not 2";
      return BAD_NAXIS;
    }
    const long long gcount = IntegerValue(CardOf(cards, 7)).value_or(-1);
    if (gcount >= 0) return 0;
    problem = "GCOUNT is not an integer of 0 or more";
    return BAD_GCOUNT;
  }
  mandatory = 5 + naxis;
  static const std::vector<MandatoryCard> counts{
      {"PCOUNT", NO_PCOUNT, BAD_PCOUNT, 0, kUnbounded},
      {"GCOUNT", NO_GCOUNT, BAD_GCOUNT, 0, kUnbounded},
  };
  return CheckCards(cards, 4 + naxis, counts, problem);
}

// An image whose axis has no length holds no pixel, yet the image library
// sizes its buffers from the other axes' lengths, which nothing then bounds
// (an axis of 2^40 beside one of 0). The cards passed CheckUnitStart.
int CheckImageAxes(const std::string& cards, std::string& problem) {
  const long long naxis = IntegerValue(CardOf(cards, 3)).value_or(0);
  for (long long n = 1; n <= naxis; ++n) {
    if (IntegerValue(CardOf(cards, 3 + static_cast<std::size_t>(n))).value_or(0) == 0) {
      problem = "NAXIS" + std::to_string(n) + " is 0: an image axis of no length";
      return BAD_NAXES;
    }
  }
  return 0;
}

// Every card of the header, one by one.
int CheckEveryCard(const std::string& cards, bool primary, std::size_t mandatory,
                   std::string& problem) {
  const std::size_t count = cards.size() / kCardBytes;
  for (std::size_t n = 1; n <= count; ++n) {
    const std::string_view card = CardOf(cards, n);
    const std::string where = "card " + std::to_string(n);
    if (!IsPrintable(card)) {
      problem = where + " holds a character that is not printable ASCII";
      return BAD_KEYCHAR;
    }
    if (!IsLegalKeyword(card)) {
      problem = where + " has no legal keyword";
      return BAD_KEYCHAR;
    }
    if (!StringValueClosed(card)) {
      problem = where + " has a string value not closed within the card";
      return NO_QUOTE;
    }
    const std::string_view keyword = TrimBlanks(card.substr(0, 8));
    if (n > mandatory && n < count && IsMandatoryKeyword(keyword, primary)) {
      problem = where + " repeats the mandatory keyword " + std::string(keyword);
      return BAD_ORDER;
    }
  }
  if (CardOf(cards, count).substr(3).find_first_not_of(' ') != std::string_view::npos) {
    problem = "card " + std::to_string(count) + ": END is followed by text";
    return BAD_KEYCHAR;
  }
  return 0;
}

// Reads the header's blocks from `start` to the one holding END into
// cards (the cards up to END), fill (the rest of END's block) and
// data_start.
int ReadHeaderBlocks(std::istream& file, std::int64_t file_size, std::int64_t start,
                     std::string& cards, std::string& fill, std::int64_t& data_start,
                     std::string& problem) {
  cards.clear();
  std::string block(kBlockBytes, ' ');
  for (std::int64_t at = start;; at += kBlockBytes) {
    if (at + kBlockBytes > file_size) {
      problem = "the file ends before END";
      return END_OF_FILE;
    }
    file.clear();
    file.seekg(at);
    if (!file.read(block.data(), kBlockBytes)) {
      problem = "the header cannot be read";
      return END_OF_FILE;
    }
    for (std::size_t card = 0; card < kBlockBytes; card += kCardBytes) {
      const std::string_view text = std::string_view(block).substr(card, kCardBytes);
      cards.append(text);
      if (text.substr(0, 8) != "END     ") continue;
      fill = block.substr(card + kCardBytes);
      data_start = at + kBlockBytes;
      return 0;
    }
  }
}

}  // namespace

void CheckFirstUnitOf(const std::string& path, const std::string& file, int& status) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return;
  std::ifstream in(path, std::ios::binary);
  const CardReader read = [&](std::size_t cards, std::string& bytes) {
    bytes.assign(cards * kCardBytes, '\0');
    in.clear();
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return 0;
  };
  CheckUnit(1, file, read, status);
}

void CheckNextUnit(fitsfile* f, int& status) {
  const std::optional<LONGLONG> start = NextUnitStart(f, status);
  if (!start) return;
  const LONGLONG size = f->Fptr->logfilesize;
  const CardReader read = [&](std::size_t cards, std::string& bytes) {
    const LONGLONG wanted = static_cast<LONGLONG>(cards * kCardBytes);
    bytes.assign(static_cast<std::size_t>(std::min(wanted, size - *start)), ' ');
    int read_status = 0;
    ffmbyt(f, *start, REPORT_EOF, &read_status);
    ffgbyt(f, static_cast<LONGLONG>(bytes.size()), bytes.data(), &read_status);
    return read_status;
  };
  char name[FLEN_FILENAME] = {0};
  int ignored = 0;
  ffflnm(f, name, &ignored);
  int current = 0;
  ffghdn(f, &current);
  CheckUnit(current + 1, FromBuffer(name, sizeof name), read, status);
}

void EnterNextUnit(fitsfile* f, int& current, int& hdutype, int& status) {
  CheckNextUnit(f, status);
  ffmahd(f, current + 1, &hdutype, &status);
  if (status == 0) ++current;
}

void PassToLastUnit(fitsfile* f, int& status) {
  int current = 0, hdutype = 0, cards = 0, room = 0;
  ffghsp(f, &cards, &room, &status);
  if (status > 0 || cards == 0) return;
  ffghdn(f, &current);
  while (status == 0 && NextUnitStart(f, status)) EnterNextUnit(f, current, hdutype, status);
}

}  // namespace tables::fits::unit_check

namespace tables::fits {

int CheckWholeHeader(std::istream& file, std::int64_t file_size, int hdu, std::int64_t start,
                     UnitHeader& header, std::string& problem) {
  using namespace unit_check;
  if (start >= file_size) {
    problem = "the file ends before the unit";
    return END_OF_FILE;
  }
  std::string fill;
  int status = ReadHeaderBlocks(file, file_size, start, header.cards, fill, header.data_start,
                                problem);
  // The first cards are checked before any other rule, so that a header cut
  // short still gets the status of its first wrong mandatory card.
  const CardReader read = [&](std::size_t cards, std::string& bytes) {
    if (status != 0) {
      bytes.assign(cards * kCardBytes, '\0');
      file.clear();
      file.seekg(start);
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    } else {
      bytes = header.cards.substr(0, cards * kCardBytes);
    }
    return 0;
  };
  const int start_status = CheckUnitStart(hdu, read, problem);
  if (start_status != 0 || status != 0) return start_status != 0 ? start_status : status;
  std::size_t mandatory = 0;
  status = CheckMandatoryValues(header.cards, hdu, mandatory, problem);
  const bool table = hdu > 1 && IsTableExtension(CardOf(header.cards, 1));
  if (status == 0 && !table) status = CheckImageAxes(header.cards, problem);
  if (status == 0) status = CheckEveryCard(header.cards, hdu == 1, mandatory, problem);
  if (status == 0 && !IsPrintable(fill)) {
    problem = "the block of END holds a character that is not printable ASCII after it";
    status = BAD_HEADER_FILL;
  }
  if (status != 0) return status;
  const std::optional<std::int64_t> data = DataBytes(header.cards, hdu == 1, table);
  if (!data || *data > file_size - header.data_start) {
    problem = "its data ends beyond the file";
    return END_OF_FILE;
  }
  header.data_bytes = *data;
  const std::int64_t padded = (*data + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
  header.next_start = header.data_start + padded;
  return 0;
}

std::optional<long long> IntegerKeyword(const UnitHeader& header, std::string_view keyword) {
  using namespace unit_check;
  for (std::size_t n = 1; n * kCardBytes <= header.cards.size(); ++n) {
    const std::string_view card = CardOf(header.cards, n);
    if (IsKeyword(card, keyword)) return IntegerValue(card);
  }
  return std::nullopt;
}

std::optional<std::string> TextKeyword(const UnitHeader& header, std::string_view keyword) {
  using namespace unit_check;
  for (std::size_t n = 1; n * kCardBytes <= header.cards.size(); ++n) {
    const std::string_view card = CardOf(header.cards, n);
    if (!IsKeyword(card, keyword)) continue;
    const std::size_t open = card.find_first_not_of(' ', 10);
    if (card.substr(8, 2) != "= " || open == std::string_view::npos || card[open] != '\'') {
      return std::nullopt;
    }
    std::string text;
    for (std::size_t i = open + 1; i < card.size(); ++i) {
      if (card[i] == '\'' && (i + 1 == card.size() || card[i + 1] != '\'')) break;
      if (card[i] == '\'') ++i;
      text += card[i];
    }
    return std::string(TrimBlanks(text));
  }
  return std::nullopt;
}

}  // namespace tables::fits
