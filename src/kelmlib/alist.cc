// Association list: two text lists kept in step, item i of `values`
// belonging to item i of `names`.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelmlib.h"
#include "loadfile.h"

// names and values always hold the same count of items; add_alist appends to both or to neither.
struct Alist {
  Text names;
  Text values;
};

namespace {

constexpr int kStartItems = 10;
constexpr int kStartBytes = 100;
// Longest logical line of an association file.
constexpr std::size_t kMaxAlistLine = 511;

}  // namespace

Alist *create_alist() {
  auto *list = new Alist;
  init_text(&list->names, kStartItems, kStartBytes);
  init_text(&list->values, kStartItems, kStartBytes);
  return list;
}

void free_alist(Alist *list) {
  if (list == nullptr) return;
  free_text(&list->names);
  free_text(&list->values);
  delete list;
}

// A name already present only has its value replaced, so each name appears once and both lists
// keep the same length.
void add_alist(Alist *list, const char *name, const char *value) {
  const int index = find_text(&list->names, name);
  if (index >= 0) {
    put_text(&list->values, index, value);
  } else {
    add_text(&list->names, name);
    add_text(&list->values, value);
  }
}

const char *find_alist(const Alist *list, const char *name) {
  const int index = find_text(&list->names, name);
  return index >= 0 ? get_text(&list->values, index) : nullptr;
}

// Returns -1, with both outputs nullptr, for an index outside 0 to count-1; otherwise 0, so a
// caller walks from 0 until -1.
int each_alist(const Alist *list, int index, const char **name,
               const char **value) {
  if (index < 0 || index >= list->names.count) {
    *name = nullptr;
    *value = nullptr;
    return -1;
  }
  *name = get_text(&list->names, index);
  *value = get_text(&list->values, index);
  return 0;
}

// Each stored name is tested against pattern. A negative cursor starts at 0; a hit moves it just
// past the matching item, and a miss leaves it at count, so later calls also return nullptr.
const char *match_alist(const Alist *list, const char *pattern, int *cursor) {
  for (int i = *cursor < 0 ? 0 : *cursor; i < list->names.count; ++i) {
    if (patmatch(pattern, get_text(&list->names, i)) != 0) {
      *cursor = i + 1;
      return get_text(&list->values, i);
    }
  }
  *cursor = list->names.count;
  return nullptr;
}

// Here each stored name is the pattern tested against s, and the first in insertion order wins.
const char *patmatch_alist(const Alist *list, const char *s) {
  for (int i = 0; i < list->names.count; ++i) {
    if (patmatch(get_text(&list->names, i), s) != 0) {
      return get_text(&list->values, i);
    }
  }
  return nullptr;
}

Alist *read_alist(const char *path) {
  std::unique_ptr<std::FILE, FileClose> file(std::fopen(path, "r"));
  if (!file) kelm_error(1, "%s: %s", path, std::strerror(errno));
  Alist *list = create_alist();
  std::string line;
  LineSource source{path};
  while (rdlines(file.get(), line, kMaxAlistLine, &source) == 0) {
    // strsplit works in place, so the line is copied into a writable, NUL-ended buffer.
    std::vector<char> fields_text(line.begin(), line.end());
    fields_text.push_back('\0');
    char *fields[2];
    strsplit(' ', fields_text.data(), fields, 2);
    // A name seen on an earlier line takes this later line's value.
    add_alist(list, fields[0], fields[1]);
  }
  return list;
}
