// The in-memory store of an open text table: one value array per column
// over all allocated rows, the keyword lines and the comment buffer (the
// last two live in the table descriptor). The file reader fills it at open
// and the writer empties it into the file at close; nothing in between
// touches the file.
//
// A text table stores three types only: double (undefined 1.6e308), 32-bit
// int (undefined -2147483647) and text of n characters (undefined: empty).
// A declared real becomes double, a short int, a boolean text of 8. A cell
// read as a real gives the float nearest the text it was read from, which
// is not always the double's nearest float.
//
// Rows are numbered from 1 and are actual rows of the table: row selections
// are the caller's business. Setting rows undefined and shifting rows work
// on every column of the table by its place in the store, whatever column
// selection is active, so that the columns stay in step.
#ifndef KELM_TABLES_TEXT_TEXT_STORE_H_
#define KELM_TABLES_TEXT_TEXT_STORE_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "descriptor.h"
#include "formats.h"
#include "number_text.h"
#include "text_store_pages.h"

namespace tables::text {

constexpr int kCreatedCommentCapacity = 1023;
constexpr int kKeywordSlotStep = 128;
constexpr int kRowStep = 1000;
// Row numbers are ints.
constexpr int kMaxAllocatedRows = 2147483647;

// One column's values. Only the array of the column's type is used.
class ColumnValues {
 public:
  // A text column may be given room for texts of `room` characters, more
  // than its width, so that it can be widened in place.
  ColumnValues(int type, int rows, int room = 0);

  int type() const { return type_; }
  int width() const { return width_; }  // text columns
  // A text column widened to `width` in its room; false (and nothing
  // changed) when the room is too small.
  bool Widen(int width);
  int rows() const { return rows_; }
  // The bytes one row takes in the store.
  std::size_t bytes_per_row() const;

  std::int32_t& Int(int row) { return ints_[row - 1]; }
  double Double(int row) const { return doubles_[row - 1]; }
  void SetDouble(int row, double value);
  // The number `text` holds (the undefined value when none), read once as
  // a double and once as a float.
  void SetNumberText(int row, std::string_view text);
  // The same for a text the caller has scanned as a plain decimal
  // already (the whole text), without reading it again where the scan
  // gives the numbers.
  void SetNumberText(int row, std::string_view text, const numbers::PlainDecimal& plain);
  // The cell as a real: the float nearest the text it was read from, else
  // the double rounded to a float; undefined beyond the floats.
  float Real(int row) const;
  std::int32_t Int(int row) const { return ints_[row - 1]; }
  std::string Text(int row) const;
  // Keeps at most width() characters.
  void SetText(int row, std::string_view text);

  // Grows to `rows`; new cells are undefined. Never shrinks.
  void Grow(int rows);
  void SetUndefined(int row);
  bool IsUndefined(int row) const;
  // Copies cell `from` into cell `to`.
  void Move(int from, int to);

 private:
  // A cell read from a text: its double, and its text's nearest float
  // where that is not the double's.
  void SetDoubleAndReal(int row, double value, float real);

  int type_;
  int width_ = 0;
  int rows_ = 0;
  std::vector<double, StorePageAllocator<double>> doubles_;
  // The rows whose text's nearest float is not the one nearest their
  // double: the double lay halfway between two floats. Seldom any.
  std::unordered_map<int, float> text_reals_;
  std::vector<std::int32_t, StorePageAllocator<std::int32_t>> ints_;
  std::size_t stride_ = 1;   // the bytes of a text cell: its room and an ending 0
  std::vector<char, StorePageAllocator<char>> chars_;  // stride_ per row, ended by 0
};

// The stored type of a declared type; 0 for one a text table cannot store.
int StoredType(int declared);
// Field length in 2-byte units of a stored type.
int FieldLength(int stored_type);
// The values of a column of an open text table (error 1 when it has none).
ColumnValues& ValuesOf(const Column& column);
// Replaces a column's values (type changes while reading); the column's
// type and field length follow the new values.
void ReplaceValues(Column& column, ColumnValues values);

// A text column widened to hold texts of `width` characters (nothing when
// it holds them already), the texts of its first `rows` rows kept, and its
// field length following; past the bound of kMaxTextWidth refused naming
// the column, nothing changed.
void WidenText(Column& column, int width, int rows);

// tbznew: opens the file of a new table and makes its store.
void CreateStore(Table& table);
// tbzadd: the value store of a new column; its type becomes the stored type.
void AddColumnStore(Table& table, Column& column);
// tbzkey: stores keyword line n (n < 1 appends; n may be at most one past
// the lines in use); a final newline is dropped; the table is modified.
void StoreKeywordLine(Table& table, const std::string& line, int n);
// tbzsiz: grows the keyword lines and every value store to the sizes now in
// the descriptor, given the allocated parameters and rows before.
void GrowStore(Table& table, int old_maxpar, int old_allrows);
// tbzwer: makes room for `row` and raises the row count to it.
void MakeRoomForRow(Table& table, int row);
// Releases every column's values, the keyword lines and the comments.
void ReleaseStore(Table& table);

// The rows to allocate for a store that must hold `row`: a step of at
// least kRowStep and half the rows, so that a table read or appended row
// by row grows its store a number of times that grows with the log of its
// rows.
int RowsToAllocate(int row);

// A cell put as the text the file gives it (a text put, without a copy).
void PutCellText(Column& column, int row, std::string_view text);
// The same for a text the reader has scanned as a plain decimal (the
// whole text) already.
void PutCellText(Column& column, int row, std::string_view text,
                 const numbers::PlainDecimal& plain);

// tbzgt? / tbzpt?: element of `row` in the type `value` holds; a text holds
// at most `maxch` characters (below 0: no limit).
void GetElement(const Column& column, int row, ElementValue& value, long maxch = -1);
void PutElement(Column& column, int row, const ElementValue& value);

// tbzcg? / tbzcp?: rows first to last of one column (nothing when last <
// first). T is double, float, int32_t, int16_t, bool or std::string.
template <class T>
void GetColumnRange(const Column& column, int first, int last, std::vector<T>& values,
                    std::vector<bool>& nulls);
template <class T>
void PutColumnRange(Column& column, int first, int last, const std::vector<T>& values);
// Rows first.. (as many as values) of one column into the caller's array,
// each value as GetElement gives it (a text of at most `maxch` characters;
// below 0, no limit), in one call: a column read whole takes no call per
// cell. T is double, float, int32_t, int16_t or std::string. Rows outside
// the store are refused before any value is given.
template <class T>
void GetColumnRange(const Column& column, int first, std::span<T> values, long maxch = -1);

// tbznll: rows first to last (clipped to the allocated rows) undefined in
// every column.
void SetRowsUndefined(Table& table, int first, int last);
// tbzudf: one row undefined in the listed columns.
void SetCellsUndefined(const std::vector<Column*>& columns, int row);
// tbzsft: moves the rows from `first` on by `shift` (down when positive, up
// when negative), adjusting the row count; rows made free by a positive
// shift keep their old values for the caller to fill.
void ShiftRows(Table& table, int first, int shift);

}  // namespace tables::text

#endif  // KELM_TABLES_TEXT_TEXT_STORE_H_
