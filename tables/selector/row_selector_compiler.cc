// The row selector's language: lexer with "@file" inclusion, literal buffer,
// parser building the tree, and the syntax-error report.
//
// The parser is a recursive descent over the grammar
//
//   expression := condition-list END
//   condition-list := <empty> | "(" condition-list ")" | "!" condition-list
//                   | condition-list ("," | ";") condition-list
//                   | (NUMBER | STRING) "=" value-list
//   value-list := "(" value-list ")" | value-list "," value-list
//               | "!" value-list | X | ":" X | X ":" X | X ":" | "%" NUMBER
//
// where "!" binds tighter than "," and ";", and a "," after a complete
// condition starts the next condition (so several values of one column go
// in parentheses). It reads a token ahead only where the grammar needs one,
// so that the last-read text of an error report ends where a table-driven
// parser of the same grammar would stop. Its depth is bounded like such a
// parser's state stack of 64 entries.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "columns.h"
#include "iraf_adapter.h"
#include "number_text.h"
#include "row_selector.h"
#include "row_selector_tree.h"
#include "table_error.h"

namespace tables {

int LiteralBuffer::AddNumber(double value) {
  const int ref = used_ + 1;
  numbers_[ref] = value;
  used_ += 1;
  return ref;
}

int LiteralBuffer::AddString(const std::string& text) {
  const int ref = 4 * used_ + 1;
  strings_[ref] = text;
  used_ += SlotsFor(text);
  return ref;
}

double LiteralBuffer::Number(int ref) const {
  auto it = numbers_.find(ref);
  return it == numbers_.end() ? 0.0 : it->second;
}

const std::string& LiteralBuffer::String(int ref) const {
  static const std::string kNone;
  auto it = strings_.find(ref);
  return it == strings_.end() ? kNone : it->second;
}

namespace {

enum TokenCode : int {
  kTokBang = 258, kTokComma = 259, kTokColon = 260, kTokEquals = 261,
  kTokErr = 262, kTokEnd = 263, kTokOpen = 264, kTokAt = 265,
  kTokNumber = 266, kTokPercent = 267, kTokClose = 268, kTokSemicolon = 269,
  kTokString = 270,
};

constexpr std::size_t kTokenMax = 1023;  // the token buffer's size
constexpr int kMaxIncludes = 8;
constexpr int kParserStack = 64;
constexpr int kEndOfInput = -1;

int SingleCharToken(int c) {
  switch (c) {
    case ' ': return 257;
    case ',': return kTokComma;
    case ';': return kTokSemicolon;
    case ':': return kTokColon;
    case '%': return kTokPercent;
    case '=': return kTokEquals;
    case '!': return kTokBang;
    case '(': return kTokOpen;
    case ')': return kTokClose;
    case '@': return kTokAt;
    default: return 0;
  }
}

bool IsBlank(int c) { return c != kEndOfInput && c <= ' '; }

// The whole word reads as a number (INDEF included).
bool ConvertsWhole(const std::string& word, double& value) {
  std::size_t end = 0;
  double v = 0;
  if (!numbers::ReadDouble(word, end, v) || end != word.size()) return false;
  value = v;
  return true;
}

struct Token {
  int code = kTokEnd;
  int ref = 0;  // NUMBER and STRING: the literal reference
};

// The parse fails; the report gives the lexer's reason or "syntax error".
struct SyntaxError {};

class Lexer {
 public:
  Lexer(const std::string& text, LiteralBuffer& literals, std::string& reason)
      : literals_(literals), reason_(reason) {
    sources_.push_back({text, 0});
  }

  // trslex: the next token, list files entered and left on the way.
  Token Next() {
    for (;;) {
      Token token = Read();
      if (token.code == kTokEnd && sources_.size() > 1) {
        sources_.pop_back();
        ClearRing();
        continue;
      }
      if (token.code != kTokAt) return token;
      Token name = Read();
      if (name.code != kTokString) return Error("bad file name");
      if (static_cast<int>(sources_.size()) - 1 >= kMaxIncludes) {
        return Error("files nested too deep");
      }
      const std::string file = literals_.String(name.ref);
      std::optional<iraf::ListFile> list;
      try {
        list.emplace(file);
      } catch (const TableError&) {
        return Error("bad file name");
      }
      // Errors reading a file that opened are the file layer's own.
      sources_.push_back({list->ReadAll(), 0});
      ClearRing();
    }
  }

  // What was read of the current input before its last character, at most
  // the 31 characters before it, oldest first.
  std::string LastRead() const {
    const int held = std::min(count_, kRing);
    std::string text;
    for (int k = held - 1; k >= 1; --k) {
      const int c = ring_[((position_ - 1 - k) % kRing + kRing) % kRing];
      if (c != kEndOfInput) text.push_back(static_cast<char>(c));
    }
    return text;
  }

 private:
  static constexpr int kRing = 32;

  struct Source {
    std::string text;
    std::size_t pos;
  };

  Token Error(const char* reason) {
    reason_ = reason;
    return {kTokErr, 0};
  }

  // trsneh. The end of the input is recorded too, as nothing visible.
  int Get() {
    Source& s = sources_.back();
    int c = kEndOfInput;
    if (s.pos < s.text.size()) c = static_cast<unsigned char>(s.text[s.pos++]);
    ring_[position_] = c;
    position_ = (position_ + 1) % kRing;
    ++count_;
    return c;
  }

  // Pushes c back; it is recorded again when read again.
  void Unget(int c) {
    if (c == kEndOfInput) return;
    --sources_.back().pos;
    position_ = (position_ + kRing - 1) % kRing;
    --count_;
  }

  void ClearRing() {
    ring_.assign(kRing, 0);
    position_ = 0;
    count_ = 0;
  }

  // trstok.
  Token Read() {
    int c = Get();
    while (IsBlank(c)) c = Get();
    if (c == kEndOfInput) return {kTokEnd, 0};
    if (int code = SingleCharToken(c)) return {code, 0};

    std::string text;
    bool quoted = false;
    if (c == '\'' || c == '"') {
      quoted = true;
      const int quote = c;
      for (c = Get(); c != quote; c = Get()) {
        if (c == kEndOfInput) return Error("trailing quote not found");
        if (text.size() == kTokenMax) return Error("expression too complex");
        text.push_back(static_cast<char>(c));
      }
    } else {
      for (; c != kEndOfInput; c = Get()) {
        if (c < ' ' || SingleCharToken(c)) {
          Unget(c);
          break;
        }
        if (text.size() == kTokenMax) return Error("expression too complex");
        text.push_back(static_cast<char>(c));
      }
    }
    SqueezeBlanks(text);

    double value = 0;
    if (!quoted && ConvertsWhole(text, value)) {
      if (!literals_.Fits(1)) return Error("expression too complex");
      return {kTokNumber, literals_.AddNumber(value)};
    }
    if (!literals_.Fits(LiteralBuffer::SlotsFor(text))) {
      return Error("expression too complex");
    }
    return {kTokString, literals_.AddString(text)};
  }

  LiteralBuffer& literals_;
  std::string& reason_;
  std::vector<Source> sources_;  // the expression, then open list files
  std::vector<int> ring_ = std::vector<int>(kRing, 0);
  int position_ = 0;
  int count_ = 0;  // characters recorded since the ring was cleared
};

class Parser {
 public:
  Parser(Table& table, Lexer& lexer, LiteralBuffer& literals, SelectorTree& tree,
         std::string& reason)
      : table_(table), lexer_(lexer), literals_(literals), tree_(tree),
        reason_(reason) {}

  // The DONE node over the expression.
  int Expression() {
    const int list = ConditionList();
    Expect(kTokEnd);
    return tree_.Add(kOpDone, list, 0);
  }

 private:
  // Symbols a table-driven parser would hold on its stack while the
  // construct is open.
  class Depth {
   public:
    Depth(Parser& parser, int symbols) : parser_(parser), symbols_(symbols) {
      parser_.depth_ += symbols_;
      if (parser_.depth_ >= kParserStack) {
        iraf::WriteStderr("yacc stack overflow\n");
        throw SyntaxError{};
      }
    }
    ~Depth() { parser_.depth_ -= symbols_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

   private:
    Parser& parser_;
    int symbols_;
  };

  int Peek() {
    if (!ahead_) {
      token_ = lexer_.Next();
      ahead_ = true;
    }
    return token_.code;
  }

  Token Take() {
    Peek();
    ahead_ = false;
    return token_;
  }

  void Expect(int code) {
    if (Take().code != code) throw SyntaxError{};
  }

  int ConditionList() {
    int left = ConditionUnit();
    while (Peek() == kTokComma || Peek() == kTokSemicolon) {
      Take();
      Depth held(*this, 2);
      const int right = ConditionUnit();
      left = tree_.Add(kOpAnd, left, right);
    }
    return left;
  }

  int ConditionUnit() {
    switch (Peek()) {
      case kTokOpen: {
        Take();
        Depth held(*this, 1);
        const int inner = ConditionList();
        Expect(kTokClose);
        return inner;
      }
      case kTokBang: {
        Take();
        Depth held(*this, 1);
        const int operand = ConditionUnit();
        return tree_.Add(kOpNot, operand, 0);
      }
      case kTokNumber:
      case kTokString:
        return Condition();
      default:
        return 0;  // an empty operand
    }
  }

  int Condition() {
    const Token name = Take();
    Depth held(*this, 2);
    Expect(kTokEquals);
    const int values = ValueUnit();
    Column* column = nullptr;
    if (name.code == kTokNumber) {
      const double number = literals_.Number(name.ref);
      // Truncated toward zero; numbers no column can have find none.
      if (std::isfinite(number) && std::fabs(number) < 2147483648.0) {
        column = ColumnNumber(table_, static_cast<int>(number));
      }
      if (column == nullptr) return NotFound();
    } else {
      const std::string& text = literals_.String(name.ref);
      column = FindColumn(table_, text);
      if (column == nullptr && text != "row") return NotFound();
    }
    const int n = tree_.Add(kOpCondition, values,
                            column ? -std::max(column->number, 1) : 0);
    tree_[n].column = column;
    return n;
  }

  [[noreturn]] int NotFound() {
    reason_ = "column not found";
    throw SyntaxError{};
  }

  int ValueList() {
    int left = ValueUnit();
    while (Peek() == kTokComma) {
      Take();
      Depth held(*this, 2);
      const int right = ValueUnit();
      left = tree_.Add(kOpOr, left, right);
    }
    return left;
  }

  int ValueUnit() {
    switch (Peek()) {
      case kTokOpen: {
        Take();
        Depth held(*this, 1);
        const int inner = ValueList();
        Expect(kTokClose);
        return inner;
      }
      case kTokBang: {
        Take();
        Depth held(*this, 1);
        const int operand = ValueUnit();
        return tree_.Add(kOpNot, operand, 0);
      }
      case kTokColon: {
        Take();
        Depth held(*this, 1);
        const Token x = Take();
        if (x.code == kTokNumber) return tree_.Add(kOpAtMostNumber, -x.ref, 0);
        if (x.code == kTokString) return tree_.Add(kOpAtMostString, -x.ref, 0);
        throw SyntaxError{};
      }
      case kTokPercent: {
        Take();
        Depth held(*this, 1);
        const Token x = Take();
        if (x.code != kTokNumber) throw SyntaxError{};
        return tree_.Add(kOpBitMask, -x.ref, 0);
      }
      case kTokNumber:
      case kTokString: {
        const Token x = Take();
        const bool number = x.code == kTokNumber;
        Depth held(*this, 1);
        if (Peek() != kTokColon) {
          return tree_.Add(number ? kOpEqualsNumber : kOpEqualsString, -x.ref, 0);
        }
        Take();
        Depth colon(*this, 1);
        if (Peek() == x.code) {
          const Token y = Take();
          return tree_.Add(number ? kOpNumberRange : kOpStringRange, -x.ref, -y.ref);
        }
        return tree_.Add(number ? kOpAtLeastNumber : kOpAtLeastString, -x.ref, 0);
      }
      default:
        throw SyntaxError{};
    }
  }

  Table& table_;
  Lexer& lexer_;
  LiteralBuffer& literals_;
  SelectorTree& tree_;
  std::string& reason_;
  Token token_;
  bool ahead_ = false;
  int depth_ = 1;  // the start state
};

}  // namespace

SelectorTree ParseRowSelector(Table& table, const std::string& text,
                              LiteralBuffer& literals) {
  std::string reason = "syntax error";
  Lexer lexer(text, literals, reason);
  SelectorTree tree;
  Parser parser(table, lexer, literals, tree, reason);
  try {
    tree.set_root(parser.Expression());
  } catch (const SyntaxError&) {
    Fail(kErrBadArgument, "Error in table row selector, " + reason +
                              ". Last read: " + lexer.LastRead() + "\n");
  }
  return tree;
}

std::unique_ptr<CompiledRowSelector> CompileRowSelector(Table& table,
                                                        const std::string& text) {
  auto selector = std::make_unique<CompiledRowSelector>();
  SelectorTree tree = ParseRowSelector(table, text, selector->literals);
  GenerateRowSelectorCode(table, tree, *selector);
  return selector;
}

}  // namespace tables
