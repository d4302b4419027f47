// Load-table assembly: one reference file in, one load file out.
//
// A fatal message ends the run inside a step, so a load file is only ever
// written after every step has run through.
#include <cstdio>
#include <memory>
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

// value = the header keyword's text; false (value empty) when it is missing.
bool header_value(Reffile *ref, const char *keyword, std::string *value) {
  char buffer[kMaxValue + 1] = "";
  const bool found = get_hdr_reffile(ref, keyword, buffer, kMaxValue) == 0;
  *value = found ? buffer : "";
  return found;
}

bool body_value(Reffile *ref, const char *name, int row, std::string *value) {
  char buffer[kMaxValue + 1] = "";
  const bool found = get_body_reffile(ref, name, row, buffer, kMaxValue) == 0;
  *value = found ? buffer : "";
  return found;
}

void put_pedigree(LoadTable *table, int row, const Pedigree &p) {
  put_tab_cell(table, "PEDIGREE", row, p.pedigree.c_str());
  put_tab_cell(table, "OBSERVATION_BEGIN_DATE", row, p.begin.c_str());
  put_tab_cell(table, "OBSERVATION_END_DATE", row, p.end.c_str());
}

bool is_missing(const char *value) { return std::string_view(value) == kMissingValue; }

void image_body(LoadTable *table, Reffile *ref, const Text *keywords,
                const Text *values) {
  for (int k = 0; k < keywords->count; ++k) {
    const char *keyword = get_text(keywords, k);
    const char *value = get_text(values, k);
    if (is_missing(value)) kelm_error(35, "here: %s:%s", ref->name.c_str(), keyword);
    put_tab_cell(table, keyword, 0, value);
  }
  std::string pedigree;
  if (header_value(ref, "PEDIGREE", &pedigree)) {
    strucase(pedigree.data());
    put_pedigree(table, 0, split_pedigree(pedigree.c_str()));
  }
}

void table_body(LoadTable *table, Reffile *ref, const Text *keywords,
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
  std::unique_ptr<DupHash, HashFree> hash(init_hash(count));
  int out = 0;
  for (int j = 0; j < count; ++j) {
    for (int k = 0; k < keywords->count; ++k) {
      const char *keyword = get_text(keywords, k);
      std::string value;
      if (!body_value(ref, keyword, j, &value)) {
        value = get_text(values, k);
        if (is_missing(value.c_str())) {
          kelm_error(35, "there: %s:%s", ref->name.c_str(), keyword);
        }
      }
      put_tab_cell(table, keyword, out, value.c_str());
    }
    if (source == Source::kRows) {
      body_value(ref, "PEDIGREE", j, &text);
      put_pedigree(table, out, split_pedigree(text.c_str()));
    } else if (source == Source::kHeader) {
      put_pedigree(table, out, header_pedigree);
    }
    // A repeated mode keeps the load-table row free for the next table row.
    if (find_hash(hash.get(), keywords, table, out) != 0) {
      if (j == count - 1) trunc_table(table, out);
    } else {
      ++out;
    }
  }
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

int feedgen_name(std::string &out, const char *name, std::size_t n) {
  const PathParts parts = split_path(name);
  out = parts.dir + parts.root + ".lod";
  if (out.size() > n) {
    out.clear();
    return -1;
  }
  return 0;
}

void read_header(Reffile *ref, const Text *keywords, Text *values) {
  init_text(values, keywords->count > 0 ? keywords->count : 1, 200);
  for (int k = 0; k < keywords->count; ++k) {
    const char *keyword = get_text(keywords, k);
    kelm_debug("read_header: search for %s", keyword);
    std::string value;
    if (!header_value(ref, keyword, &value)) {
      std::fprintf(stderr, "WARNING - read_header: value for keyword %s not found\n",
                   keyword);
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

void feedgen_header(LoadTable *table, Reffile *ref, const char *instrument,
                    const char *reftype) {
  std::string useafter;
  if (header_value(ref, "useafter", &useafter)) {
    useafter = feedgen_date(useafter.c_str(), kMaxValue);
  }
  put_tab_key(table, "FILE_NAME", localname(ref->name.c_str()));
  put_tab_key(table, "INSTRUMENT", instrument);
  put_tab_key(table, "REFERENCE_FILE_TYPE", reftype);
  put_tab_key(table, "USEAFTER_DATE", useafter.c_str());
  put_tab_key(table, "COMPARISON_FILE", "(INITIAL)");
  put_tab_key(table, "KORB_FLAG", "");
  put_tab_key(table, "COMMENT", "");
}

void feedgen_body(LoadTable *table, Reffile *ref, const char *instrument,
                  const char *reftype) {
  for (const char *column : kFixedColumns) add_tab_col(table, column);
  TextList keywords;
  obsmode_qry(instrument, reftype, &keywords.text);
  TextList values;
  read_header(ref, &keywords.text, &values.text);
  if (ref->kind == kReffileImage) {
    image_body(table, ref, &keywords.text, &values.text);
  } else {
    table_body(table, ref, &keywords.text, &values.text);
  }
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
               kMaxLoadfileName);
  if (file.empty()) return;
  put_tab_key(table, "COMPARISON_FILE", file.c_str());
  if (defaulted) put_tab_key(table, "USEAFTER_DATE", usedate.c_str());
}

void feedgen(LoadTable *catalog, const char *name) {
  kelm_debug("calling find_lookup");
  const int row = find_lookup(catalog, name);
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

  LoadTablePtr table(create_table());
  feedgen_header(table.get(), ref.get(), instrument.c_str(), reftype.c_str());
  feedgen_body(table.get(), ref.get(), instrument.c_str(), reftype.c_str());
  feedgen_compfile(table.get(), ref.get(), instrument.c_str(), reftype.c_str());

  std::string out;
  // A name too long to hold is refused rather than cut: a cut name would
  // put the load file somewhere else. It is said so ("String too long for
  // internal buffer"): nothing was tried on the disk.
  if (feedgen_name(out, name, kMaxLoadfileName) != 0) {
    const std::string whole = split_path(name).dir + split_path(name).root + ".lod";
    kelm_warn(21, "%s", whole.c_str());
    return;
  }
  if (write_loadfile(out.c_str(), table.get()) != 0) {
    kelm_warn(15, "%s", out.c_str());
    return;
  }
  kelm_info(9, "%s", out.c_str());
}
