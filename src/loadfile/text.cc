// Append-only string lists.
#include <cstring>
#include <string>

#include "loadfile.h"

const char *lod_error = nullptr;

namespace {

bool is_item(const Text *list, int i) { return i >= 0 && i < list->count; }

int offset_of(const Text *list, int i) {
  return list->offsets.items[static_cast<std::size_t>(i)];
}

// Points item i (i <= count) at offset, appending when i == count.
int point_item(Text *list, int i, int offset) {
  if (i == list->count) {
    put_int_buf(&list->offsets, offset);
    list->count = list->offsets.count;
  } else {
    list->offsets.items[static_cast<std::size_t>(i)] = offset;
  }
  return i;
}

int out_of_bounds() {
  lod_error = kTextIndexOutOfBounds;
  return -1;
}

}  // namespace

void init_text(Text *list, int items, int bytes) {
  init_char_buf(&list->chars, bytes);
  init_int_buf(&list->offsets, items);
  list->count = 0;
}

void free_text(Text *list) {
  list->chars = CharBuf{};
  list->offsets = IntBuf{};
  list->count = 0;
}

int add_text(Text *list, const char *s) {
  return point_item(list, list->count, put_char_buf(&list->chars, s));
}

const char *get_text(const Text *list, int i) {
  if (!is_item(list, i)) {
    lod_error = kTextIndexOutOfBounds;
    return nullptr;
  }
  return list->chars.data.data() + offset_of(list, i);
}

int find_text(const Text *list, const char *s) {
  for (int i = 0; i < list->count; ++i) {
    if (std::strcmp(list->chars.data.data() + offset_of(list, i), s) == 0) return i;
  }
  return -1;
}

int put_text(Text *list, int i, const char *s) {
  if (i < 0 || i > list->count) return out_of_bounds();
  return point_item(list, i, put_char_buf(&list->chars, s));
}

int copy_text(Text *list, int from, int to) {
  if (!is_item(list, from) || to < 0 || to > list->count) return out_of_bounds();
  return point_item(list, to, offset_of(list, from));
}

int cat_text(Text *list, int i, const char *s) {
  if (!is_item(list, i)) return out_of_bounds();
  // Both s and item i may live in the buffer that the appends below move.
  const std::string tail(s);
  if (top_char_buf(&list->chars, offset_of(list, i)) == -1) {
    const std::string item(list->chars.data.data() + offset_of(list, i));
    point_item(list, i, put_char_buf(&list->chars, item.c_str()));
  }
  // Item i is now the last string: the tail goes in place of its 0.
  cat_char_buf(&list->chars, tail.c_str());
  return i;
}
