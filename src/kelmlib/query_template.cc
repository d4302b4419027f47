// The query-template language: a template and its arguments become SQL text
// handed to the database in pieces.
//
// The database library puts a blank in front of every piece it appends, so
// a piece may only end where the text has a blank: pieces are cut after a
// blank of the template, never inside an argument. The text is held in a
// growing string, so a long argument between two cut points cannot overrun
// anything.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kelmlib.h"

namespace {

constexpr std::size_t kMaxOpenGroups = 8;
// Repetitions are numbered from 0; a group reaching its end with a higher
// number is refused (so at most 1000 expansions complete).
constexpr int kMaxRepetition = 999;
// A piece is handed over after a template blank once it holds more.
constexpr std::size_t kPieceCut = 60;

struct Group {
  std::size_t start;      // template position after the "{"
  std::size_t arg_start;  // argument position at the group's start
  int repetition = 0;
  bool last = false;
};

[[noreturn]] void syntax_error(std::string_view format) {
  const std::string text(format);
  kelm_error(47, "%s", text.c_str());
}

}  // namespace

std::string_view QueryArg::item(std::size_t i) const {
  if (items_ == nullptr) return {};
  for (std::size_t k = 0; k <= i; ++k) {
    if (k >= items_->size() || (*items_)[k].empty()) return {};
  }
  return (*items_)[i];
}

void build_qry(int conn, const char *format_text,
               std::initializer_list<QueryArg> arg_list) {
  const std::string_view format(format_text != nullptr ? format_text : "");
  const std::vector<QueryArg> args(arg_list);
  QueryDatabase *db = query_database();

  std::vector<Group> groups;
  std::string piece;
  std::size_t arg = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    switch (c) {
      case '^': {
        if (arg >= args.size()) syntax_error(format);
        const QueryArg &value = args[arg++];
        if (groups.empty()) {
          if (value.is_list()) syntax_error(format);
          piece += value.text();
        } else {
          if (!value.is_list()) syntax_error(format);
          Group &group = groups.back();
          const auto r = static_cast<std::size_t>(group.repetition);
          piece += value.item(r);
          if (value.item(r + 1).empty()) group.last = true;
        }
        ++i;
        break;
      }
      case '{':
        if (groups.size() == kMaxOpenGroups) syntax_error(format);
        groups.push_back(Group{i + 1, arg});
        ++i;
        break;
      case '}': {
        if (groups.empty()) syntax_error(format);
        Group &group = groups.back();
        if (group.repetition > kMaxRepetition) syntax_error(format);
        if (group.last) {
          groups.pop_back();
          ++i;
        } else {
          ++group.repetition;
          i = group.start;
          arg = group.arg_start;
        }
        break;
      }
      case '[': {
        if (groups.empty()) syntax_error(format);
        const std::size_t close = format.find(']', i + 1);
        if (close == std::string_view::npos) syntax_error(format);
        i = groups.back().repetition == 0 ? close + 1 : i + 1;
        break;
      }
      case ']':
        ++i;
        break;
      case '\\':
        if (i + 1 >= format.size()) syntax_error(format);
        piece += format[i + 1];
        i += 2;
        break;
      case ' ':
        piece += ' ';
        ++i;
        if (piece.size() > kPieceCut) {
          db->query(conn, piece.c_str());
          piece.clear();
        }
        break;
      default:
        piece += c;
        ++i;
        break;
    }
  }
  if (!groups.empty()) syntax_error(format);
  db->query(conn, piece.c_str());
}
