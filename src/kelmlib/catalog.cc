// The catalog: which instrument, reference-file type and file kind a
// reference file is, decided by its extension and up to four header values.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kelmlib.h"
#include "loadfile.h"
#include "reffile_kinds.h"

namespace {

constexpr int kMaxFields = 10;
constexpr int kMaxKeywords = 4;
constexpr std::size_t kMaxLine = 511;
constexpr std::size_t kMaxHeaderValue = 63;

constexpr const char *kExtension = "extension";
constexpr const char *kFiletype = "filetype";
constexpr const char *kKeywordField = "keyword";

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string slot_column(const char *stem, int m) { return stem + std::to_string(m); }

// The fixed columns, created in this order before any line is read.
std::vector<std::string> fixed_columns() {
  std::vector<std::string> names{kExtension, kFiletype};
  for (int m = 1; m <= kMaxKeywords; ++m) {
    names.push_back(slot_column("keyname", m));
    names.push_back(slot_column("keyval", m));
  }
  return names;
}

// Splits text at sep into at most max fields; strsplit works in place, so
// the fields are copied out.
std::vector<std::string> split(int sep, const std::string &text, int max) {
  std::string work = text;
  std::vector<char *> fields(static_cast<std::size_t>(max));
  const int n = std::min(strsplit(sep, work.data(), fields.data(), max), max);
  return {fields.begin(), fields.begin() + n};
}

// "name=value" items, lower-cased, into the keyword slots of row.
void store_keywords(LoadTable *catalog, const LineSource &source, int row, std::string field) {
  strlcase(field.data());
  const std::vector<std::string> items = split(',', field, kMaxFields);
  if (items.size() > static_cast<std::size_t>(kMaxKeywords)) {
    kelm_error(11, "%s, line %d: more than %d name=value items", source.path.c_str(),
               source.first, kMaxKeywords);
  }
  for (int m = 1; m <= kMaxKeywords; ++m) {
    std::string name, value;
    if (static_cast<std::size_t>(m) <= items.size()) {
      const std::string &item = items[static_cast<std::size_t>(m - 1)];
      const std::size_t equals = item.find('=');
      name = item.substr(0, equals);
      if (equals != std::string::npos) value = item.substr(equals + 1);
    }
    put_tab_cell(catalog, slot_column("keyname", m).c_str(), row, name.c_str());
    put_tab_cell(catalog, slot_column("keyval", m).c_str(), row, value.c_str());
  }
}

// A line's file kind must be one the tool opens files as: a line without
// one, or with another, would make every file it matches fail later, far
// from the catalog that is at fault.
void check_file_kind(const std::vector<std::string> &fields, std::size_t position,
                     const LineSource &source) {
  if (position >= fields.size() || fields[position].empty()) {
    kelm_error(5, "%s, line %d: no file type; a line gives instrument, reference-file type, "
                  "file type (image, table or loadfile), template file, extension and "
                  "keywords",
               source.path.c_str(), source.first);
  }
  if (strabbrev(fields[position].c_str(), kReffileKinds) == 0) {
    kelm_error(5, "%s, line %d: %.40s is not a file type (image, table or loadfile)",
               source.path.c_str(), source.first, fields[position].c_str());
  }
}

}  // namespace

LoadTable *open_lookup(const char *path, const char *columns) {
  // A directory opens for reading here, and reads as a catalog of no lines.
  struct stat status;
  if (::stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    kelm_error(1, "%s: a directory", path);
  }
  File file(std::fopen(path, "r"));
  if (file == nullptr) kelm_error(1, "%s: %s", path, std::strerror(errno));
  LoadTablePtr catalog(create_table());
  put_tab_key(catalog.get(), "filename", path);
  for (const std::string &name : fixed_columns()) add_tab_col(catalog.get(), name.c_str());

  const std::vector<std::string> names = split(',', columns, kMaxFields);
  const auto keyword = std::find(names.begin(), names.end(), kKeywordField);
  const auto filetype = std::find(names.begin(), names.end(), kFiletype);

  int row = 0;
  LineSource source{path};
  for (std::string line; rdlines(file.get(), line, kMaxLine, &source) == 0;) {
    const std::vector<std::string> fields = split(' ', line, kMaxFields);
    // A line whose first field is empty ("" quoted) fills nothing; it takes
    // no row, so later lines are not refused as rows beyond the end.
    if (fields.empty() || fields[0].empty()) {
      kelm_debug("catalog line without fields: %s", line.c_str());
      continue;
    }
    if (filetype != names.end()) {
      check_file_kind(fields, static_cast<std::size_t>(filetype - names.begin()), source);
    }
    for (std::size_t l = 0; l < fields.size() && !fields[l].empty(); ++l) {
      if (l >= names.size()) {
        kelm_debug("catalog field %zu has no column: %s", l + 1, fields[l].c_str());
        continue;
      }
      if (names.begin() + static_cast<std::ptrdiff_t>(l) == keyword) {
        store_keywords(catalog.get(), source, row, fields[l]);
      } else {
        put_tab_cell(catalog.get(), names[l].c_str(), row, fields[l].c_str());
      }
    }
    ++row;
  }
  // Without a line the catalog knows no file: every one would be refused
  // as of an unknown extension, the catalog that is at fault never named.
  if (row == 0) {
    kelm_error(10, "%s: no catalog line; a line gives instrument, reference-file type, "
                   "file type, template file, extension and keywords",
               path);
  }
  return catalog.release();
}

const char *name_lookup(const LoadTable *catalog) {
  return get_tab_key(catalog, "filename");
}

void close_lookup(LoadTable *catalog) { free_table(catalog); }

namespace {

// How far the walk over the catalog got; the warning depends on it.
enum Progress { kNoPattern = 0, kPatternMatched = 1, kFileOpen = 2, kRowMatched = 3 };

struct CatalogColumns {
  int extension, filetype;
  int keyname[kMaxKeywords], keyval[kMaxKeywords];
};

CatalogColumns find_columns(const LoadTable *catalog) {
  auto column = [&](const std::string &name) {
    const int c = get_tab_colnum(catalog, name.c_str());
    if (c < 0) kelm_error(10, "%s", name.c_str());
    return c;
  };
  CatalogColumns columns{};
  columns.extension = column(kExtension);
  columns.filetype = column(kFiletype);
  for (int m = 1; m <= kMaxKeywords; ++m) {
    columns.keyname[m - 1] = column(slot_column("keyname", m));
    columns.keyval[m - 1] = column(slot_column("keyval", m));
  }
  return columns;
}

// Every keyword slot of row is empty or equals the file's header value in
// lower case.
bool keywords_match(const LoadTable *catalog, const CatalogColumns &columns, int row,
                    Reffile *ref) {
  for (int m = 0; m < kMaxKeywords; ++m) {
    const char *name = get_tab_cell_bynum(catalog, columns.keyname[m], row);
    kelm_debug("Search for key %s|", name);
    if (name[0] == '\0') continue;
    char value[kMaxHeaderValue + 1] = "";
    get_hdr_reffile(ref, name, value, kMaxHeaderValue);
    strlcase(value);
    if (std::string(value) != get_tab_cell_bynum(catalog, columns.keyval[m], row)) {
      return false;
    }
    kelm_debug("MATCHED %s|", value);
  }
  return true;
}

}  // namespace

int find_lookup(const LoadTable *catalog, const char *path) {
  // Only a regular file can be a reference file: a directory would reach
  // the image library's reader (whose read error ends the run), and opening
  // a FIFO would wait for a writer.
  struct stat file_status;
  if (::stat(path, &file_status) == 0 && !S_ISREG(file_status.st_mode)) {
    kelm_warn(1, "%s: %s", path,
              S_ISDIR(file_status.st_mode) ? "a directory" : "not a regular file");
    return kLookupUnreadable;
  }
  if (File probe(std::fopen(path, "r")); probe == nullptr) {
    kelm_warn(1, "%s: %s", path, std::strerror(errno));
    return kLookupUnreadable;
  }
  const CatalogColumns columns = find_columns(catalog);
  lod_error = nullptr;
  const std::string ext = split_path(path).ext;

  Progress progress = kNoPattern;
  int found = -1;
  Reffile *ref = nullptr;
  // A row whose library cannot open a file of this name is passed over:
  // the first such reason is said of the name, not blamed on what the file
  // holds, when no row serves.
  std::string refusal;
  for (int row = 0; row < catalog->nrow; ++row) {
    const char *pattern = get_tab_cell_bynum(catalog, columns.extension, row);
    if (pattern[0] != '\0' && patmatch(pattern, ext.c_str()) == 0) continue;
    progress = std::max(progress, kPatternMatched);
    // The first kind that opens the file serves every later row.
    if (ref == nullptr) {
      const char *kind = get_tab_cell_bynum(catalog, columns.filetype, row);
      if (std::string why = reffile_kinds::name_refusal(kind, path); !why.empty()) {
        if (refusal.empty()) refusal = std::move(why);
        continue;
      }
      kelm_debug("opening %s, type=%s", path, kind);
      ref = open_reffile(path, kind, "r");
      if (ref == nullptr) {
        std::fprintf(stderr, "find_lookup: Failed to open %s, type=%s\n", path, kind);
        continue;
      }
    }
    progress = std::max(progress, kFileOpen);
    if (keywords_match(catalog, columns, row, ref)) {
      progress = kRowMatched;
      found = row;
      break;
    }
  }
  close_reffile(ref);

  switch (progress) {
    case kNoPattern:
      kelm_warn(32, "%s", path);
      break;
    case kPatternMatched:
      if (!refusal.empty()) {
        kelm_warn(1, "%s: %s", path, refusal.c_str());
        return kLookupUnreadable;
      }
      if (lod_error != nullptr && lod_error[0] != '\0') {
        kelm_warn(14, "%s: %s", path, lod_error);
        lod_error = nullptr;
      }
      kelm_warn(33, "%s", path);
      break;
    case kFileOpen:
      kelm_warn(34, "%s", path);
      break;
    case kRowMatched:
      break;
  }
  return found;
}
