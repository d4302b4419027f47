// Reference-file access: one handle over images, tables and load files that
// moves between extensions, groups and rows as reads ask.
//
// After a failed open the record holds no handle, and the shortcuts that
// keep an open handle apply only while one is held, so nothing is ever read
// through a closed image or table.
#include <charconv>
#include <cstdio>
#include <string>

#include "brask.h"
#include "kelmlib.h"
#include "loadfile.h"
#include "reffile_kinds.h"

namespace {

// The access modes a caller may name; new_reffile stores the match of the given mode against this
// list, and the image and table opens take that stored value.
constexpr const char *kModes = "r|r+|w|a";

// Splits a trailing "[n]" (decimal digits only) off name.
int take_selector(std::string *name) {
  if (name->size() < 3 || name->back() != ']') return 0;
  const std::size_t open = name->rfind('[');
  // At least one character must lie between the brackets: for "x[]" open is 1 and 1 + 2 exceeds
  // the last index 2, so nothing is taken and the name is left as it is.
  if (open == std::string::npos || open + 2 > name->size() - 1) return 0;
  const char *first = name->data() + open + 1;
  const char *last = name->data() + name->size() - 1;
  for (const char *p = first; p < last; ++p) {
    if (*p < '0' || *p > '9') return 0;
  }
  int ext = 0;
  // A digit run too large for int fails here and the name keeps its brackets; otherwise "ref[12]"
  // becomes "ref" and 12 is returned. "x[0]" is cut to "x" and gives 0, the same as no selector.
  if (std::from_chars(first, last, ext).ec != std::errc()) return 0;
  name->erase(open);
  return ext;
}

// True while an image or table handle is open or a load file's table is in memory, which is when
// reopen_reffile's shortcuts may reuse what is held.
bool holds_handle(const Reffile *ref) { return ref->open || ref->table != nullptr; }

std::string upper(const char *s) {
  std::string text = s;
  strucase(text.data());
  return text;
}

// Closes what the record holds; a modified load file is written back first.
void release(Reffile *ref) {
  // Each branch clears what it closes, so release can run again on the same record, as
  // reopen_reffile and close_reffile both call it.
  if (ref->open) {
    if (ref->kind == kReffileImage) reffile_kinds::close_image(ref->handle);
    if (ref->kind == kReffileTable) reffile_kinds::close_table(ref->handle);
    ref->open = false;
    ref->handle = 0;
  }
  if (ref->table != nullptr) {
    // A failed write-back only warns; the table is freed either way.
    if (ref->modified != 0 && write_loadfile(ref->name.c_str(), ref->table) != 0) {
      kelm_warn(15, "%s", with_lod_reason(ref->name).c_str());
    }
    ref->modified = 0;
    free_table(ref->table);
    ref->table = nullptr;
  }
}

Reffile *new_reffile(const char *name, const char *kind, const char *mode,
                     int *ext) {
  auto *ref = new Reffile;
  ref->name = name;
  *ext = take_selector(&ref->name);
  // The record now holds a name without any selector, and ext carries the selector's number to the
  // first open.
  ref->kind = strabbrev(kind, kReffileKinds);
  ref->mode = strmatch(mode, kModes);
  ref->is_fits = is_fitsname(ref->name.c_str());
  return ref;
}

}  // namespace

namespace reffile_kinds {

void give(char *out, std::size_t n, const std::string &value) {
  safecopy(out, value.c_str(), n);
}

std::string with_selector(const std::string &name, int position) {
  return name + "[" + std::to_string(position) + "]";
}

std::string name_refusal(const char *kind, const std::string &name) {
  switch (strabbrev(kind, kReffileKinds)) {
    case kReffileImage:
      return image_name_refusal(name);
    case kReffileTable:
      return table_name_refusal(name);
    default:
      return "";
  }
}

}  // namespace reffile_kinds

using reffile_kinds::give;

Reffile *open_reffile(const char *name, const char *kind, const char *mode) {
  int ext = 0;
  Reffile *ref = new_reffile(name, kind, mode, &ext);
  // The first open takes the same path as every later move; on failure the record is freed, so
  // callers test for nullptr.
  if (reopen_reffile(ref, ext) != 0) {
    delete ref;
    return nullptr;
  }
  return ref;
}

// Tests by a full open and close: a load file is read whole, and an image failing at position 0 is
// remembered as unopenable for the rest of the run.
int access_reffile(const char *name, const char *kind, const char *mode) {
  Reffile *ref = open_reffile(name, kind, mode);
  if (ref == nullptr) return 0;
  close_reffile(ref);
  return 1;
}

void close_reffile(Reffile *ref) {
  if (ref == nullptr) return;
  release(ref);
  delete ref;
}

int reopen_reffile(Reffile *ref, int ext) {
  if (holds_handle(ref)) {
    // Shortcuts apply only while something is held; after a failed open nothing is, so the record
    // is opened anew whatever its stored ext.
    if (ext == ref->ext) return 0;
    // The plain file stands for its first group.
    if (ref->is_fits == 0 && ref->ext == 0 && ext == 1) {
      // Only the number changes: the handle opened at 0 serves both, so get_hdr_reffile's retry at
      // 1 on a non-FITS image reads the same header again.
      ref->ext = 1;
      return 0;
    }
    // A table's rows and a load file's rows are reached through one handle.
    if ((ref->kind == kReffileTable || ref->kind == kReffileLoadfile) &&
        ref->ext >= 1 && ext >= 1) {
      // Row n sits at ext n + 1, so after a table's first row each further row only relabels; a
      // move from 0 to 1 still reopens unless the plain-file case above applied.
      ref->ext = ext;
      return 0;
    }
  }
  // Every other move closes first, writing back a modified load file, and opens fresh below.
  release(ref);

  // A FITS table at position 1 or more opens at its first table extension.
  const bool selector = ref->kind == kReffileImage || (ref->is_fits != 0 && ext == 0);
  const std::string path = selector ? reffile_kinds::with_selector(ref->name, ext) : ref->name;
  kelm_debug("reopen_reffile: opening %s", path.c_str());
  switch (ref->kind) {
    case kReffileImage:
      kelm_debug("reopen_reffile: type IMAGE");
      // open_image is given the bare name and the position and builds its own selectors.
      if (!reffile_kinds::open_image(ref->name, ext, ref->mode, &ref->handle)) return -1;
      ref->open = true;
      break;
    case kReffileTable: {
      kelm_debug("reopen_reffile: type TABLE");
      const std::string library_name = reffile_kinds::table_library_name(ref->name);
      // An empty library name means no form of the name reaches the file; the refusal text printed
      // says why.
      if (library_name.empty()) {
        std::fprintf(stderr, "c_tbtacc failed on %s\n  %s\n", path.c_str(),
                     reffile_kinds::table_name_refusal(ref->name).c_str());
        return -1;
      }
      const std::string opened =
          selector ? reffile_kinds::with_selector(library_name, ext) : library_name;
      if (!reffile_kinds::open_table(opened, path, ref->mode, &ref->handle)) return -1;
      ref->open = true;
      break;
    }
    case kReffileLoadfile:
      kelm_debug("reopen_reffile: type LOADFILE");
      // On failure the reader's own text stays in lod_error.
      ref->table = read_loadfile(path.c_str());
      if (ref->table == nullptr) {
        std::fprintf(stderr, "read_loadfile failed on %s\n", path.c_str());
        return -1;
      }
      break;
    default:
      kelm_error(5, "%d", ref->kind);
  }
  // ext is recorded only after a successful open, so a failed one leaves no handle and a stale
  // number that the shortcuts above never consult.
  ref->ext = ext;
  return 0;
}

int get_hdr_reffile(Reffile *ref, const char *keyword, char *out, std::size_t n) {
  // Headers are read at position 0; for a FITS image a keyword missing from the primary header is
  // looked for again in extension 1.
  if (reopen_reffile(ref, 0) != 0) return -1;
  switch (ref->kind) {
    case kReffileImage:
      if (image_reffile(ref->handle, keyword, out, n) == 0) return 0;
      if (reopen_reffile(ref, 1) != 0) {
        std::fprintf(stderr, "ERROR-get_hdr_reffile: failed to open 1st extension\n");
        return -1;
      }
      return image_reffile(ref->handle, keyword, out, n);
    case kReffileTable:
      return reffile_kinds::get_table_header(ref->handle, keyword, out, n);
    case kReffileLoadfile: {
      const char *value = get_tab_key(ref->table, upper(keyword).c_str());
      // A missing keyword leaves out empty, as the table reader does on its -1.
      give(out, n, value != nullptr ? value : "");
      return value != nullptr ? 0 : -1;
    }
    default:
      kelm_error(5, "%d", ref->kind);
  }
}

int get_body_reffile(Reffile *ref, const char *name, int row, char *out,
                     std::size_t n) {
  // Row 0 is ext 1: an image reads the keyword from group row + 1, a table the cell of its row + 1
  // (rows from 1), a load file row as given.
  if (reopen_reffile(ref, row + 1) != 0) {
    std::fprintf(stderr, "get_body_reffile: reopen_reffile failed\n");
    return -1;
  }
  switch (ref->kind) {
    case kReffileImage:
      return image_reffile(ref->handle, name, out, n);
    case kReffileTable:
      return reffile_kinds::get_table_cell(ref->handle, name, row + 1, out, n);
    case kReffileLoadfile: {
      const char *value = get_tab_cell(ref->table, upper(name).c_str(), row);
      give(out, n, value != nullptr ? value : "");
      return value != nullptr ? 0 : -1;
    }
    default:
      kelm_error(5, "%d", ref->kind);
  }
}

int nrow_reffile(Reffile *ref) {
  switch (ref->kind) {
    case kReffileImage:
      // GCOUNT is used only when an open handle yields it without error; otherwise the groups are
      // counted by probing opens of the file.
      if (ref->open) {
        const int groups = c_imgeti(ref->handle, "GCOUNT");
        if (c_iraferr() == 0) return groups;
      }
      return count_reffile(ref);
    case kReffileTable: {
      // Opening at 1 puts a FITS table on its first table extension, where the rows are counted.
      if (reopen_reffile(ref, 1) != 0) kelm_error(1, "%s", ref->name.c_str());
      const int rows = reffile_kinds::count_table_rows(ref->handle);
      if (rows < 0) kelm_error(36, "%s", ref->name.c_str());
      return rows;
    }
    case kReffileLoadfile:
      // A load file is read on first need; its row count then comes from the table in memory.
      if (ref->table == nullptr && reopen_reffile(ref, 0) != 0) {
        kelm_error(1, "%s", ref->name.c_str());
      }
      return ref->table->nrow;
    default:
      kelm_error(5, "%d", ref->kind);
  }
}

// Load-file names are looked up in upper case by the readers, so the writers
// store them so.
void put_body_reffile(Reffile *ref, const char *name, int row, const char *value) {
  // Failures are reported through kelm_error with code 15; the function returns no status.
  if (reopen_reffile(ref, row + 1) != 0) kelm_error(15, "%s", ref->name.c_str());
  bool written = false;
  switch (ref->kind) {
    // An image's body is never written: written stays false and the call reaches the error below.
    case kReffileImage:
      break;
    case kReffileTable:
      written = reffile_kinds::put_table_cell(ref->handle, name, row + 1, value);
      break;
    case kReffileLoadfile:
      written = put_tab_cell(ref->table, upper(name).c_str(), row, value) == 0;
      break;
    default:
      kelm_error(5, "%d", ref->kind);
  }
  if (!written) kelm_error(15, "%s.%s", ref->name.c_str(), name);
  // modified makes release write a load file back; it is set for tables too, whose release does
  // not consult it.
  ref->modified = 1;
}

namespace {

// history: an image keeps the text as a history record.
void put_header(Reffile *ref, const char *keyword, const char *value, bool history) {
  // Header writes go to position 0, the primary header of a FITS file.
  if (reopen_reffile(ref, 0) != 0) kelm_error(15, "%s", ref->name.c_str());
  bool written = false;
  switch (ref->kind) {
    case kReffileImage:
      // The history flag picks a history record over a keyword assignment for images only; tables
      // and load files ignore it.
      if (history) {
        c_imputh(ref->handle, keyword, value);
      } else {
        c_imastr(ref->handle, keyword, value);
      }
      written = c_iraferr() == 0;
      break;
    case kReffileTable:
      written = reffile_kinds::put_table_header(ref->handle, keyword, value);
      break;
    case kReffileLoadfile:
      written = put_tab_key(ref->table, upper(keyword).c_str(), value) == 0;
      break;
    default:
      kelm_error(5, "%d", ref->kind);
  }
  if (!written) kelm_error(15, "%s", ref->name.c_str());
  ref->modified = 1;
}

}  // namespace

void put_hdr_reffile(Reffile *ref, const char *keyword, const char *value) {
  put_header(ref, keyword, value, false);
}

void put_hist_reffile(Reffile *ref, const char *keyword, const char *value) {
  put_header(ref, keyword, value, true);
}

int rename_reffile(const char *from, const char *to, const char *kind) {
  switch (strabbrev(kind, kReffileKinds)) {
    case kReffileImage:
      // Images are renamed through the image library, the other kinds as plain files by the C
      // library.
      c_imrename(from, to);
      return c_iraferr() == 0 ? 0 : -1;
    case kReffileTable:
    case kReffileLoadfile:
      return std::rename(from, to) == 0 ? 0 : -1;
    default:
      kelm_error(5, "%d", strabbrev(kind, kReffileKinds));
  }
}

// x.c0d is the data half of x.c0h: skipped when its header half is an image.
int is_datafile(const char *name) {
  // Example: "dir/x.c0d" has extension ".c0d", so its twin "dir/x.c0h" is tested and it counts as
  // a data file only if that twin opens as an image; ".pix" always counts, ".lod" never.
  const PathParts parts = split_path(name);
  if (parts.ext == ".pix") return 1;
  if (parts.ext == ".lod" || parts.ext.size() != 4 || parts.ext[3] != 'd') return 0;
  std::string twin = parts.dir + parts.root + parts.ext;
  twin.back() = 'h';
  return access_reffile(twin.c_str(), "image", "r");
}
