// A text reads as the same boolean in every table format and by every path:
// texts in text columns read as booleans, and texts put into boolean
// columns.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "row_edit_fixture.h"
#include "row_editing.h"
#include "transfer.h"

namespace tables {
namespace {

using namespace testing;

struct Word {
  const char* text;
  bool value;
  bool read;  // false: the text holds no boolean
};

const std::vector<Word>& Words() {
  static const std::vector<Word> words = {
      {"yes", true, true},     {"Yes", true, true},      {"YES", true, true},
      {"y", true, true},       {"Y", true, true},        {"true", true, true},
      {"True", true, true},    {"t", true, true},        {"T", true, true},
      {"  yes", true, true},   {"yes ok", true, true},   {"\tTRUE", true, true},
      {"no", false, true},     {"N", false, true},       {"false", false, true},
      {"F", false, true},      {"1", true, true},        {"2", true, true},
      {"-1", true, true},      {"0.5", true, true},      {"0.4", false, true},
      {"0", false, true},      {" 1e3", true, true},     {"", false, false},
      {"INDEF", false, false}, {"maybe", false, false},  {"yesterday", false, false},
      {"on", false, false},    {"ye", false, false},     {"'yes'", false, false},
  };
  return words;
}

int Rows() { return static_cast<int>(Words().size()); }

class TextAsBooleanTest : public ScratchTest {
 protected:
  // A table of the type with a text column "word" and a boolean column
  // "flag" of as many rows as there are words.
  Handle Make(int type) {
    const std::vector<ColumnSpec> columns = {{"word", "", "", -12, 1},
                                             {"flag", "", "", kBoolean, 1}};
    Handle handle = CreateTableOf(Path(FileFor(type, "words" + TypeName(type))), type, columns);
    ExtendTable(TableOf(handle), Rows());
    return handle;
  }
};

TEST_F(TextAsBooleanTest, TextCellsReadAlikeByEveryPath) {
  for (int type : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
    Handle handle = Make(type);
    Table& table = TableOf(handle);
    Column& word = *FindColumn(table, "word");
    for (int row = 1; row <= Rows(); ++row) {
      std::string text = Words()[row - 1].text;
      // A FITS text cell holds no tab: a blank stands in for it.
      if (type == kFitsTable) std::replace(text.begin(), text.end(), '\t', ' ');
      PutElement(table, word, row, ElementValue{text});
    }
    const std::size_t n = static_cast<std::size_t>(Rows());
    const std::unique_ptr<bool[]> column = std::make_unique<bool[]>(n);
    const std::unique_ptr<bool[]> column_nulls = std::make_unique<bool[]>(n);
    GetColumnValues<bool>(table, word, 1, Rows(), std::span(column.get(), n),
                          std::span(column_nulls.get(), n));
    Column* const listed[] = {&word};
    for (int row = 1; row <= Rows(); ++row) {
      const Word& w = Words()[row - 1];
      SCOPED_TRACE(TypeName(type) + " \"" + w.text + "\"");
      EXPECT_EQ(GetElementAs<bool>(table, word, row), w.value) << "element";
      EXPECT_EQ(column[row - 1], w.value) << "column";
      EXPECT_EQ(column_nulls[row - 1], !w.read) << "column null flag";
      bool value = !w.value, null = w.read;
      GetRowValues<bool>(table, listed, row, std::span(&value, 1), std::span(&null, 1));
      EXPECT_EQ(value, w.value) << "row";
      EXPECT_EQ(null, !w.read) << "row null flag";
    }
    CloseTable(handle);
  }
}

TEST_F(TextAsBooleanTest, TextsPutIntoBooleanColumnsAlikeByEveryPath) {
  enum Route { kElement, kColumn, kRow };
  for (int type : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
    for (Route route : {kElement, kColumn, kRow}) {
      Handle handle = Make(type);
      Table& table = TableOf(handle);
      Column& flag = *FindColumn(table, "flag");
      std::vector<std::string> texts;
      for (const Word& w : Words()) texts.push_back(w.text);
      Column* const listed[] = {&flag};
      switch (route) {
        case kElement:
          for (int row = 1; row <= Rows(); ++row) {
            PutElement(table, flag, row, ElementValue{texts[row - 1]});
          }
          break;
        case kColumn:
          PutColumnValues<std::string>(table, flag, 1, Rows(), texts);
          break;
        case kRow:
          for (int row = 1; row <= Rows(); ++row) {
            PutRowValues<std::string>(table, listed, row, std::span(&texts[row - 1], 1));
          }
          break;
      }
      for (int row = 1; row <= Rows(); ++row) {
        const Word& w = Words()[row - 1];
        SCOPED_TRACE(TypeName(type) + " route " + std::to_string(route) + " \"" + w.text + "\"");
        EXPECT_EQ(GetElementAs<bool>(table, flag, row), w.value);
      }
      CloseTable(handle);
      std::filesystem::remove(Path(FileFor(type, "words" + TypeName(type))));
    }
  }
}

}  // namespace
}  // namespace tables
