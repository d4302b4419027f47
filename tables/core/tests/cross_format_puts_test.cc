// The four table formats store the same puts alike, by every path: a NaN
// is undefined, an undefined number in a text column is INDEF, and a
// number in a text column is the shortest text that reads back as it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "row_edit_fixture.h"
#include "transfer.h"

namespace tables {
namespace {

using namespace testing;

enum Route { kElement, kColumn, kRow, kArray };

std::string RouteName(Route route) {
  switch (route) {
    case kElement: return "element";
    case kColumn: return "column";
    case kRow: return "row";
    default: return "array";
  }
}

// Puts `value` into row 1 of the column by the route (an array put of one
// element of a two-element cell where the route is kArray).
template <class T>
void Put(Table& table, Column& column, Route route, const T& value) {
  Column* const listed[] = {&column};
  switch (route) {
    case kElement: PutElement(table, column, 1, ElementValue{value}); break;
    case kColumn: PutColumnValues<T>(table, column, 1, 1, std::span(&value, 1)); break;
    case kRow: PutRowValues<T>(table, listed, 1, std::span(&value, 1)); break;
    case kArray: {
      const T values[2] = {value, value};
      PutArrayValues<T>(table, column, 1, 1, std::span<const T>(values, 2));
      break;
    }
  }
}

template <class T>
void Get(Table& table, Column& column, T& value, bool& null) {
  GetColumnValues<T>(table, column, 1, 1, std::span(&value, 1), std::span(&null, 1));
}

class CrossFormatPuts : public ScratchTest {
 protected:
  // Runs `check` on a new table of every format, by every route it offers,
  // with one column of `type` (two elements a cell for array puts).
  template <class F>
  void ForEveryFormatAndRoute(int type, F&& check) {
    for (int format : {kRowOrdered, kColumnOrdered, kTextTable, kFitsTable}) {
      for (Route route : {kElement, kColumn, kRow, kArray}) {
        const bool arrays = format == kRowOrdered || format == kFitsTable;
        if (route == kArray && !arrays) continue;
        const std::string name = Path(FileFor(format, "t" + std::to_string(++tables_)));
        Handle handle =
            CreateTableOf(name, format, {{"c", "", "", type, route == kArray ? 2 : 1}});
        SCOPED_TRACE(TypeName(format) + " " + RouteName(route));
        check(TableOf(handle), *ColumnNumber(TableOf(handle), 1), route);
        CloseTable(handle);
      }
    }
  }

 private:
  int tables_ = 0;
};

TEST_F(CrossFormatPuts, NaNsAreUndefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ForEveryFormatAndRoute(kDouble, [&](Table& table, Column& column, Route route) {
    Put(table, column, route, nan);
    double value = 0;
    bool null = false;
    Get(table, column, value, null);
    EXPECT_EQ(value, kUndefDouble);
    EXPECT_TRUE(null);
    Put(table, column, route, std::numeric_limits<float>::quiet_NaN());
    Get(table, column, value, null);
    EXPECT_EQ(value, kUndefDouble);
    EXPECT_TRUE(null);
  });
  ForEveryFormatAndRoute(kReal, [&](Table& table, Column& column, Route route) {
    Put(table, column, route, std::numeric_limits<float>::quiet_NaN());
    float value = 0;
    bool null = false;
    Get(table, column, value, null);
    EXPECT_EQ(value, kUndefReal);
    EXPECT_TRUE(null);
    Put(table, column, route, nan);
    Get(table, column, value, null);
    EXPECT_EQ(value, kUndefReal);
    EXPECT_TRUE(null);
  });
  ForEveryFormatAndRoute(kInt, [&](Table& table, Column& column, Route route) {
    Put(table, column, route, nan);
    std::int32_t value = 0;
    bool null = false;
    Get(table, column, value, null);
    EXPECT_EQ(value, kUndefInt);
    EXPECT_TRUE(null);
  });
}

TEST_F(CrossFormatPuts, NumbersInTextColumns) {
  // Each value put into a text column of 24 characters, and the text read
  // back.
  struct Case {
    ElementValue value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.3333333333333333"},
      {kUndefDouble, "INDEF"},
      {std::numeric_limits<double>::quiet_NaN(), "INDEF"},
      {2.5f, "2.5"},
      {0.1f, "0.1"},
      {1.00000012f, "1.00000012"},
      {kUndefReal, "INDEF"},
      {std::numeric_limits<float>::quiet_NaN(), "INDEF"},
      {std::int32_t{-42}, "-42"},
      {kUndefInt, "INDEF"},
      {std::int16_t{7}, "7"},
      {kUndefShort, "INDEF"},
      {true, "yes"},
      {false, "no"},
  };
  ForEveryFormatAndRoute(-24, [&](Table& table, Column& column, Route route) {
    for (const Case& c : cases) {
      std::visit([&](const auto& v) { Put(table, column, route, v); }, c.value);
      std::string text;
      bool null = false;
      Get(table, column, text, null);
      EXPECT_EQ(text, c.text) << "value type " << c.value.index();
      EXPECT_EQ(null, c.text == "INDEF") << c.text;
    }
  });
  // Too long for the column: fewer digits, never a number cut short.
  ForEveryFormatAndRoute(-8, [&](Table& table, Column& column, Route route) {
    Put(table, column, route, 0.1 + 0.2);
    EXPECT_EQ(GetElementAs<std::string>(table, column, 1), "0.3");
    Put(table, column, route, 123456789.0);
    EXPECT_EQ(GetElementAs<std::string>(table, column, 1), "1.2346E8");
  });
}

// The largest numbers put into narrow text cells read back as numbers: where
// the digits that fit would round past the largest double (or float), the
// nearest below is printed.
TEST_F(CrossFormatPuts, TheLargestNumbersInNarrowTextCellsReadBackAsNumbers) {
  const double kDblMax = std::numeric_limits<double>::max();
  const float kFltMax = std::numeric_limits<float>::max();
  struct Case {
    ElementValue value;
    std::string text;
    double number;  // read back as the value's own type
  };
  const std::vector<std::pair<int, std::vector<Case>>> by_width = {
      {8,
       {{kDblMax, "1.79E308", 1.79e308},
        {-kDblMax, "-1.7E308", -1.7e308},
        {kFltMax, "3.402E38", double(3.402e38f)},
        {-kFltMax, "-3.40E38", double(-3.40e38f)}}},
      {6, {{kDblMax, "1.E308", 1e308}, {kFltMax, "3.4E38", double(3.4e38f)}}},
  };
  for (const auto& [width, cases] : by_width) {
    ForEveryFormatAndRoute(-width, [&](Table& table, Column& column, Route route) {
      for (const Case& c : cases) {
        std::visit([&](const auto& v) { Put(table, column, route, v); }, c.value);
        EXPECT_EQ(GetElementAs<std::string>(table, column, 1), c.text);
        bool null = true;
        if (std::holds_alternative<float>(c.value)) {
          float real = 0;
          Get(table, column, real, null);
          EXPECT_EQ(double(real), c.number) << c.text;
        } else {
          double number = 0;
          Get(table, column, number, null);
          EXPECT_EQ(number, c.number) << c.text;
        }
        EXPECT_FALSE(null) << c.text;
      }
    });
  }
}

}  // namespace
}  // namespace tables
