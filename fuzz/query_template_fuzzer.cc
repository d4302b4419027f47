// Query templates: the first line is the template, each further line one
// argument (a line starting with "|" is a list of items split at "|").
// The texts also go through the quoting, list and condition builders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "kelmlib.h"

namespace {

// Takes the pieces of the query and answers nothing. It lives across
// inputs, so each input starts it afresh: the pieces of every input run
// kept would grow without end.
class NoDatabase : public QueryDatabase {
 public:
  void setup(int, int, const char*) override {}
  void query_setup(int, const char*, int, int, const char*, const char*) override {}
  void bind_string(int, const char*, char*, int) override {}
  void query(int, const char* piece) override { text_ += piece; }
  int get_exec(int) override { return 1; }
  void close_query(int) override {}
  void Clear() { text_.clear(); }

 private:
  std::string text_;
};

std::vector<std::string> Items(const std::string& line) {
  std::vector<std::string> items;
  std::size_t start = 1;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    items.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return items;
    start = bar + 1;
  }
}

constexpr std::size_t kMaxArgs = 10;

// build_qry takes its arguments as an initializer list, so the call for each
// count is made at compile time.
template <std::size_t... I>
void BuildQueryWith(const std::string& format, const std::vector<QueryArg>& args,
                    std::index_sequence<I...>) {
  build_qry(1, format.c_str(), {args[I]...});
}

template <std::size_t... N>
void BuildQuery(const std::string& format, const std::vector<QueryArg>& args,
                std::index_sequence<N...>) {
  ((args.size() == N ? BuildQueryWith(format, args, std::make_index_sequence<N>()) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NoDatabase database;
  database.Clear();
  set_query_database(&database);
  fuzz::CatchKelmMessages();
  const std::vector<std::string> lines = fuzz::Lines(fuzz::AsText(data, size));
  if (lines.empty()) return 0;
  std::vector<std::vector<std::string>> lists;
  lists.reserve(lines.size());
  std::vector<QueryArg> args;
  Alist* pairs = create_alist();
  std::string list;
  try {
    for (std::size_t i = 1; i < lines.size() && args.size() < kMaxArgs; ++i) {
      const std::string& line = lines[i];
      if (!line.empty() && line[0] == '|') {
        lists.push_back(Items(line));
        args.emplace_back(lists.back());
      } else {
        args.emplace_back(line);
      }
      const std::size_t blank = line.find(' ');
      add_alist(pairs, line.substr(0, blank).c_str(),
                blank == std::string::npos ? "" : line.c_str() + blank + 1);
      build_list(line.c_str(), list, 120);
      enquote(line.c_str());
    }
    std::string condition;
    set_obsquery(pairs, "r", condition, 600);
    BuildQuery(lines[0], args, std::make_index_sequence<kMaxArgs + 1>());
  } catch (const fuzz::KelmFatal&) {
  }
  free_alist(pairs);
  return 0;
}
