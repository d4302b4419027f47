// Load-table assembly: one reference file in, one load file out.
//
// A fatal message ends the run inside a step, so a load file is only ever
// written after every step has run through.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "kelmlib.h"
#include "loadfile.h"

namespace {

// Header values, mode values and date texts are read at this length.
constexpr std::size_t kMaxValue = 63;
// The mode condition handed to the comparison query.
constexpr std::size_t kMaxCondition = 500;

constexpr const char *kFixedColumns[] = {"CHANGE_LEVEL", "PEDIGREE",
                                         "OBSERVATION_BEGIN_DATE",
                                         "OBSERVATION_END_DATE", "COMMENT"};
constexpr const char *kNotModeColumns =
    "change_level|pedigree|observation_begin_date|observation_end_date|"
    "expansion_number|comment";

struct TextList {
  Text text;
  TextList() = default;
  TextList(const TextList &) = delete;
  TextList &operator=(const TextList &) = delete;
  ~TextList() { free_text(&text); }
};

struct ReffileClose {
  void operator()(Reffile *ref) const { close_reffile(ref); }
};
struct HashFree {
  void operator()(DupHash *hash) const { free_hash(hash); }
};
struct AlistFree {
  void operator()(Alist *list) const { free_alist(list); }
};

// Keywords of the current file whose value was cut; each is warned of once.
std::set<std::string> &cut_keywords() {
  static std::set<std::string> keywords;
  return keywords;
}

// A value read with room for one character more than is kept: a longer one
// is cut to kMaxValue, which the user is told (two values that differ
// after it would otherwise look the same).
std::string kept_value(const Reffile *ref, const char *keyword, const char *read) {
  std::string value = read;
  if (value.size() > kMaxValue) {
    value.resize(kMaxValue);
    if (cut_keywords().insert(keyword).second) {
      kelm_warn(21, "%s: the value of %s is longer than %zu characters and was cut",
                ref->name.c_str(), keyword, kMaxValue);
    }
  }
  return value;
}

// value = the header keyword's text; false (value empty) when it is missing.
bool header_value(Reffile *ref, const char *keyword, std::string *value) {
  char buffer[kMaxValue + 2] = "";
  const bool found = get_hdr_reffile(ref, keyword, buffer, kMaxValue + 1) == 0;
  *value = found ? kept_value(ref, keyword, buffer) : "";
  return found;
}

bool body_value(Reffile *ref, const char *name, int row, std::string *value) {
  char buffer[kMaxValue + 2] = "";
  const bool found = get_body_reffile(ref, name, row, buffer, kMaxValue + 1) == 0;
  *value = found ? kept_value(ref, name, buffer) : "";
  return found;
}

// Whether one of the tool's date readers takes text, in any of their forms:
// a date none of them reads would go to the database as it is, whose
// refusal would end the run.
bool is_readable_date(const char *text) {
  return get_slash_date(text) >= 0.0 || get_kelm_date(text) >= 0.0 ||
         get_sybase_date(text) >= 0.0 || get_dash_date(text) >= 0.0;
}

// Where a file lies, however its name is written: its folder as an
// absolute path with every link followed, and its own name. A load file's
// own name is first followed as the writer follows it, to the file it
// replaces. These are names this run gave, not inode numbers: a number
// another process frees by renaming its own file is soon given to a
// different file.
std::string place_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (real == nullptr) return path;
  const std::string absolute = real.get();
  return (absolute == "/" ? absolute : absolute + "/") + name;
}

struct WrittenFor {
  std::string name;   // as the user gave it
  std::string place;  // place_of(name)
};

// The load files written in this run by their place, with the reference
// file each was written for.
std::map<std::string, WrittenFor> &loadfiles_written() {
  static std::map<std::string, WrittenFor> written;
  return written;
}

// The other reference file a load file was written for earlier in this run,
// or nullptr (also when it was written for the same reference file, named
// twice: writing it again replaces nothing of another file's).
const std::string *written_for_another(const std::string &loadfile, const char *reference) {
  const auto found = loadfiles_written().find(place_of(loadfile_destination(loadfile)));
  if (found == loadfiles_written().end()) return nullptr;
  if (found->second.place == place_of(reference)) return nullptr;
  return &found->second.name;
}

void record_written(const std::string &loadfile, const char *reference) {
  loadfiles_written()[place_of(loadfile_destination(loadfile))] = {reference, place_of(reference)};
}

void warn_too_large(const std::string &loadfile, const char *reference) {
  kelm_warn(15, "%s: the load file for %s is too large to be held", loadfile.c_str(), reference);
}

// Holds back the signals that end a run while a load file is written and
// reported: the temporary file beside it is renamed or removed, and the
// report made, before one of them can end the run.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld &) = delete;
  EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

 private:
  sigset_t previous_;
};

void put_pedigree(LoadTable *table, int row, const Pedigree &p) {
  put_tab_cell(table, "PEDIGREE", row, p.pedigree.c_str());
  put_tab_cell(table, "OBSERVATION_BEGIN_DATE", row, p.begin.c_str());
  put_tab_cell(table, "OBSERVATION_END_DATE", row, p.end.c_str());
}

bool is_missing(const char *value) { return std::string_view(value) == kMissingValue; }

// false after warning 35 when the header lacks a mode keyword.
bool image_body(LoadTable *table, Reffile *ref, const Text *keywords,
                const Text *values) {
  for (int k = 0; k < keywords->count; ++k) {
    const char *keyword = get_text(keywords, k);
    const char *value = get_text(values, k);
    if (is_missing(value)) {
      kelm_warn(35, "%s: %s", ref->name.c_str(), keyword);
      return false;
    }
    put_tab_cell(table, keyword, 0, value);
  }
  std::string pedigree;
  if (header_value(ref, "PEDIGREE", &pedigree)) {
    strucase(pedigree.data());
    put_pedigree(table, 0, split_pedigree(pedigree.c_str()));
  }
  return true;
}

// The mode keywords, for a message: "A, B and C".
std::string keyword_list(const Text *keywords) {
  std::string list;
  for (int k = 0; k < keywords->count; ++k) {
    if (k > 0) list += k + 1 == keywords->count ? " and " : ", ";
    list += get_text(keywords, k);
  }
  return list;
}

// false after a warning: a mode keyword found nowhere (35), or a table
// that gives no observation mode at all (49: no rows, or none with a mode
// value), whose load file would describe nothing.
bool table_body(LoadTable *table, Reffile *ref, const Text *keywords,
                const Text *values) {
  enum class Source { kNone, kRows, kHeader } source = Source::kNone;
  Pedigree header_pedigree;
  std::string text;
  if (body_value(ref, "PEDIGREE", 0, &text)) {
    source = Source::kRows;
  } else if (header_value(ref, "PEDIGREE", &text)) {
    source = Source::kHeader;
    header_pedigree = split_pedigree(text.c_str());
  }

  const int count = nrow_reffile(ref);
  if (count == 0) {
    kelm_warn(49, "%s: the table has no rows", ref->name.c_str());
    return false;
  }
  std::unique_ptr<DupHash, HashFree> hash(init_hash(count));
  int out = 0;
  // Whether some row holds a value of a mode keyword: rows whose modes are
  // all empty describe no observation mode (with no mode keywords, every
  // file is of one mode).
  bool any_mode = keywords->count == 0;
  for (int j = 0; j < count; ++j) {
    const LoadTableMark before_row = mark_table(table);
    for (int k = 0; k < keywords->count; ++k) {
      const char *keyword = get_text(keywords, k);
      std::string value;
      if (!body_value(ref, keyword, j, &value)) {
        value = get_text(values, k);
        if (is_missing(value.c_str())) {
          kelm_warn(35, "%s: %s is neither a column nor a header keyword",
                    ref->name.c_str(), keyword);
          return false;
        }
      }
      put_tab_cell(table, keyword, out, value.c_str());
      any_mode = any_mode || !value.empty();
    }
    if (source == Source::kRows) {
      body_value(ref, "PEDIGREE", j, &text);
      put_pedigree(table, out, split_pedigree(text.c_str()));
    } else if (source == Source::kHeader) {
      put_pedigree(table, out, header_pedigree);
    }
    // A repeated mode is dropped with its bytes: memory grows with the
    // distinct modes, not with the rows.
    if (find_hash(hash.get(), keywords, table, out) != 0) {
      rewind_table(table, before_row);
    } else {
      ++out;
    }
  }
  if (!any_mode) {
    kelm_warn(49, "%s: no row gives a value of %s", ref->name.c_str(),
              keyword_list(keywords).c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string feedgen_date(const char *text, std::size_t n) {
  const std::string_view t = text;
  double mjd = -1.0;
  if (t.find('/') != std::string_view::npos) {
    mjd = get_slash_date(text);
  } else if (t.find(':') != std::string_view::npos) {
    mjd = get_kelm_date(text);
  }
  std::string out;
  if (mjd >= 0.0) {
    std::vector<char> buffer(n + 1);
    put_sybase_date(mjd, buffer.data(), n);
    out = buffer.data();
  } else {
    out = t.substr(0, n);
  }
  return out;
}

Pedigree split_pedigree(const char *text) {
  std::string p = text;
  if (const std::size_t dash = p.find('-'); dash != std::string::npos) p[dash] = ' ';
  char *fields[3];
  strsplit(' ', p.data(), fields, 3);
  const char *end = fields[2][0] != '\0' ? fields[2] : fields[1];
  Pedigree result;
  result.pedigree = std::string_view(fields[0]).substr(0, kMaxValue);
  result.begin = feedgen_date(fields[1], kMaxValue);
  result.end = feedgen_date(end, kMaxValue);
  return result;
}

std::string feedgen_name(const char *name) {
  const PathParts parts = split_path(name);
  return parts.dir + parts.root + ".lod";
}

void read_header(Reffile *ref, const Text *keywords, Text *values) {
  init_text(values, keywords->count > 0 ? keywords->count : 1, 200);
  for (int k = 0; k < keywords->count; ++k) {
    const char *keyword = get_text(keywords, k);
    kelm_debug("read_header: search for %s", keyword);
    std::string value;
    if (!header_value(ref, keyword, &value)) {
      std::fprintf(stderr, "WARNING - read_header: value for keyword %s not found in %s\n",
                   keyword, ref->name.c_str());
      value = kMissingValue;
    }
    add_text(values, value.c_str());
  }
}

void read_obsmode(const LoadTable *table, Alist *pairs) {
  if (table->nrow == 0) return;
  for (int c = 0; c < table->ncol; ++c) {
    const char *name = get_tab_colname(table, c);
    if (strmatch(name, kNotModeColumns) != 0) continue;
    std::string value = get_tab_cell_bynum(table, c, 0);
    strlcase(value.data());
    if (value.empty() || value == "-1" || value == "any") continue;
    add_alist(pairs, name, get_tab_cell_bynum(table, c, 0));
  }
}

int feedgen_header(LoadTable *table, Reffile *ref, const char *instrument,
                   const char *reftype) {
  std::string useafter;
  if (header_value(ref, "useafter", &useafter)) {
    if (!useafter.empty() && !is_readable_date(useafter.c_str())) {
      kelm_warn(12, "%s: USEAFTER = %s", ref->name.c_str(), useafter.c_str());
      return -1;
    }
    useafter = feedgen_date(useafter.c_str(), kMaxValue);
  }
  put_tab_key(table, "FILE_NAME", localname(ref->name.c_str()));
  put_tab_key(table, "INSTRUMENT", instrument);
  put_tab_key(table, "REFERENCE_FILE_TYPE", reftype);
  put_tab_key(table, "USEAFTER_DATE", useafter.c_str());
  put_tab_key(table, "COMPARISON_FILE", "(INITIAL)");
  put_tab_key(table, "KORB_FLAG", "");
  put_tab_key(table, "COMMENT", "");
  return 0;
}

int feedgen_body(LoadTable *table, Reffile *ref, const char *instrument,
                 const char *reftype) {
  for (const char *column : kFixedColumns) add_tab_col(table, column);
  TextList keywords;
  obsmode_qry(instrument, reftype, &keywords.text);
  TextList values;
  read_header(ref, &keywords.text, &values.text);
  const bool described = ref->kind == kReffileImage
                             ? image_body(table, ref, &keywords.text, &values.text)
                             : table_body(table, ref, &keywords.text, &values.text);
  return described ? 0 : -1;
}

void feedgen_compfile(LoadTable *table, Reffile * /*ref*/, const char *instrument,
                      const char *reftype) {
  const char *useafter = get_tab_key(table, "USEAFTER_DATE");
  std::string date = useafter != nullptr ? useafter : "";
  const bool defaulted = date.empty();
  if (defaulted) {
    char now[kMaxValue + 1] = "";
    put_sybase_date(get_now(), now, kMaxValue);
    date = now;
  }

  std::unique_ptr<Alist, AlistFree> pairs(create_alist());
  read_obsmode(table, pairs.get());
  std::string condition;
  set_obsquery(pairs.get(), "b", condition, kMaxCondition);

  std::string file, usedate;
  compfile_qry(instrument, reftype, date.c_str(), condition.c_str(), file, usedate,
               kMaxFileNameField);
  if (file.empty()) return;
  put_tab_key(table, "COMPARISON_FILE", file.c_str());
  if (defaulted) put_tab_key(table, "USEAFTER_DATE", usedate.c_str());
}

void feedgen(LoadTable *catalog, const char *name) {
  // A newline in the name would end the load file's FILE_NAME line and
  // start another: the load file would not read back as written.
  if (has_control_character(name)) {
    kelm_warn(2, "%s: a file name holding a control character is not taken",
              shown_with_controls(name).c_str());
    return;
  }
  kelm_debug("calling find_lookup");
  const int row = find_lookup(catalog, name);
  // A file that could not be opened was said so; its type was never asked.
  if (row == kLookupUnreadable) return;
  if (row < 0) {
    kelm_warn(4, "%s", name);
    return;
  }
  kelm_debug("calling get_tab_cell");
  auto cell = [&](const char *column) {
    const char *value = get_tab_cell(catalog, column, row);
    return std::string(value != nullptr ? value : "");
  };
  const std::string instrument = cell("instrument");
  const std::string reftype = cell("reftype");
  const std::string filetype = cell("filetype");
  kelm_debug("instr,reftype,type= %s %s %s", instrument.c_str(), reftype.c_str(),
             filetype.c_str());

  std::unique_ptr<Reffile, ReffileClose> ref(open_reffile(name, filetype.c_str(), "r"));
  if (ref == nullptr) {
    kelm_warn(1, "%s", name);
    return;
  }
  if (ref->kind == kReffileLoadfile) {
    kelm_warn(14, "%s", name);
    return;
  }
  cut_keywords().clear();

  // The database knows the file by its name without the directory: one too
  // long for the load file's FILE_NAME is refused rather than cut into
  // another file's name.
  if (const std::size_t length = std::string_view(localname(name)).size();
      length > kMaxFileNameField) {
    kelm_warn(21, "%s: the file name has %zu characters; the load file's FILE_NAME takes %zu",
              name, length, kMaxFileNameField);
    return;
  }
  const std::string out = feedgen_name(name);
  // Another reference file of the same root wrote this load file earlier
  // in the run: it is not replaced.
  if (const std::string *earlier = written_for_another(out, name)) {
    kelm_warn(15, "%s: written for %s earlier in this run", out.c_str(), earlier->c_str());
    return;
  }

  LoadTablePtr table(create_table());
  // A load table past what its buffers address, or past the memory there
  // is, is this file's failure alone: the run goes on with the next.
  try {
    if (feedgen_header(table.get(), ref.get(), instrument.c_str(), reftype.c_str()) != 0) return;
    if (feedgen_body(table.get(), ref.get(), instrument.c_str(), reftype.c_str()) != 0) return;
    feedgen_compfile(table.get(), ref.get(), instrument.c_str(), reftype.c_str());
  } catch (const std::length_error &) {
    return warn_too_large(out, name);
  } catch (const std::bad_alloc &) {
    return warn_too_large(out, name);
  }

  const EndingSignalsHeld held;
  if (write_loadfile(out.c_str(), table.get()) != 0) {
    kelm_warn(15, "%s", with_lod_reason(out).c_str());
    return;
  }
  record_written(out, name);
  kelm_info(9, "%s", out.c_str());
}
