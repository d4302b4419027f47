// Command-line options: name=value, name+ and name-; the first value given
// for a name wins.
#include <cstring>
#include <string>
#include <vector>

#include "kelmlib.h"

namespace {

// Shared by every function here and created on first use by option_list.
Alist *options = nullptr;

constexpr int kMaxDefaultItems = 50;
constexpr const char *kInstallationDate = "Mon Feb  4 2002";

Alist *option_list() {
  if (options == nullptr) init_option();
  return options;
}

}  // namespace

// Freeing first means a second call discards every option given so far.
void init_option() {
  free_option();
  options = create_alist();
}

void free_option() {
  free_alist(options);
  options = nullptr;
}

// "a=b" counts as an option but "a = b" does not, because of the space; "x+" and "x-" count by
// their last character.
int is_option(const char *arg) {
  if (std::strchr(arg, '=') != nullptr && std::strchr(arg, ' ') == nullptr) {
    return 1;
  }
  const std::size_t len = std::strlen(arg);
  if (len > 0 && (arg[len - 1] == '+' || arg[len - 1] == '-')) return 1;
  return 0;
}

// A name already present keeps its value, so after "v=yes" a later "v=no" is ignored; this is how
// def_option's defaults fill in only names not given.
void put_option(const char *arg) {
  std::string name(arg);
  std::string value;
  if (const std::size_t eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
  } else if (!name.empty() && (name.back() == '+' || name.back() == '-')) {
    value = name.back() == '+' ? "yes" : "no";
    name.pop_back();
  } else {
    kelm_warn(44, "%s", arg);
    return;
  }
  Alist *list = option_list();
  if (find_alist(list, name.c_str()) == nullptr) {
    add_alist(list, name.c_str(), value.c_str());
  }
}

// The copy is a writable buffer for strsplit; items are put in order until one is empty or 50 have
// been looked at, and that count is returned.
int def_option(const char *spec) {
  std::vector<char> copy(spec, spec + std::strlen(spec) + 1);
  char *items[kMaxDefaultItems];
  strsplit(',', copy.data(), items, kMaxDefaultItems);
  int looked_at = 0;
  while (looked_at < kMaxDefaultItems && items[looked_at][0] != '\0') {
    put_option(items[looked_at]);
    ++looked_at;
  }
  return looked_at;
}

// A name with no value is fatal (code 43), so the result is never null.
const char *get_option(const char *name) {
  const char *value = find_alist(option_list(), name);
  if (value == nullptr) kelm_error(43, "%s", name);
  return value;
}

int each_option(int index, const char **name, const char **value) {
  return each_alist(option_list(), index, name, value);
}

// "v=no" only takes effect when no value for v was given, so "v+" on the command line prints the
// date.
void print_ver() {
  def_option("v=no");
  if (std::strcmp(get_option("v"), "yes") == 0) {
    kelm_info(42, "%s", kInstallationDate);
  }
}
