#include <gtest/gtest.h>

#include <string>

#include "loadfile.h"

namespace {

TEST(CharBufTest, SizeAndGrowthStep) {
  CharBuf buf;
  init_char_buf(&buf, 0);
  EXPECT_EQ(buf.cap, 100);
  EXPECT_EQ(buf.incr, 100);

  init_char_buf(&buf, 4);
  EXPECT_EQ(put_char_buf(&buf, "ab"), 0);
  EXPECT_EQ(put_char_buf(&buf, "cdefg"), 3);  // needs 9 bytes: grows 4 -> 12
  EXPECT_EQ(buf.cap, 12);
  EXPECT_STREQ(buf.data.data() + 3, "cdefg");
  EXPECT_EQ(top_char_buf(&buf, 3), 3);
  EXPECT_EQ(top_char_buf(&buf, 0), -1);
  EXPECT_EQ(top_char_buf(&buf, 99), -1);

  IntBuf ints;
  init_int_buf(&ints, 2);
  for (int v = 0; v < 5; ++v) EXPECT_EQ(put_int_buf(&ints, v * 10), v);
  EXPECT_EQ(ints.cap, 6);
  EXPECT_EQ(ints.items[4], 40);
}

TEST(TextTest, AddGetFindPut) {
  Text list;
  init_text(&list, 1, 1);
  EXPECT_EQ(add_text(&list, "alpha"), 0);
  EXPECT_EQ(add_text(&list, "beta"), 1);
  EXPECT_EQ(add_text(&list, "alpha"), 2);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(find_text(&list, "alpha"), 0);
  lod_error = nullptr;
  EXPECT_EQ(find_text(&list, "ALPHA"), -1);  // exact comparison
  EXPECT_EQ(lod_error, nullptr);             // and no error text

  EXPECT_EQ(put_text(&list, 1, "gamma"), 1);
  EXPECT_STREQ(get_text(&list, 1), "gamma");
  EXPECT_EQ(put_text(&list, 3, "delta"), 3);  // i == count appends
  EXPECT_EQ(list.count, 4);
  EXPECT_STREQ(get_text(&list, 3), "delta");
  free_text(&list);
  EXPECT_EQ(list.count, 0);
}

TEST(TextTest, IndexesOutsideTheListAreRefused) {
  Text list;
  init_text(&list, 10, 100);
  add_text(&list, "a");
  add_text(&list, "b");
  struct Case {
    const char *what;
    bool failed;
  };
  const Case cases[] = {
      {"get -1", get_text(&list, -1) == nullptr},
      {"get count", get_text(&list, 2) == nullptr},
      {"put -1", put_text(&list, -1, "x") == -1},
      {"put count+1", put_text(&list, 3, "x") == -1},
      {"copy from count", copy_text(&list, 2, 0) == -1},
      {"copy to count+1", copy_text(&list, 0, 3) == -1},
      {"cat count", cat_text(&list, 2, "x") == -1},
      {"cat -1", cat_text(&list, -1, "x") == -1},
  };
  for (const Case &c : cases) EXPECT_TRUE(c.failed) << c.what;
  EXPECT_EQ(list.count, 2);
  lod_error = nullptr;
  get_text(&list, 5);
  EXPECT_STREQ(lod_error, "Text line index out of bounds");
  lod_error = nullptr;
  copy_text(&list, 0, 7);
  EXPECT_STREQ(lod_error, "Text line index out of bounds");
}

TEST(TextTest, CopyMakesAnAliasThatSharesAppendsToTheLastString) {
  Text list;
  init_text(&list, 10, 100);
  add_text(&list, "first");
  add_text(&list, "last");
  EXPECT_EQ(copy_text(&list, 1, 2), 2);  // to == count appends the alias
  EXPECT_EQ(copy_text(&list, 0, 3), 3);

  // "last" is the last string of the buffer: its alias sees the append.
  EXPECT_EQ(cat_text(&list, 1, "+x"), 1);
  EXPECT_STREQ(get_text(&list, 1), "last+x");
  EXPECT_STREQ(get_text(&list, 2), "last+x");

  // "first" is not: it is copied first, so its alias keeps the old text.
  EXPECT_EQ(cat_text(&list, 0, "+y"), 0);
  EXPECT_STREQ(get_text(&list, 0), "first+y");
  EXPECT_STREQ(get_text(&list, 3), "first");
  EXPECT_STREQ(get_text(&list, 1), "last+x");
}

// Appending a list's own item to itself must survive the buffer moving while
// the bytes are copied (the sanitizer build catches a read of freed bytes).
TEST(TextTest, SelfCopiesSurviveBufferGrowth) {
  Text list;
  init_text(&list, 1, 4);
  add_text(&list, "abc");
  add_text(&list, "z");
  std::string expected = "abc";
  for (int round = 0; round < 6; ++round) {
    // Item 0 is not the last string: cat_text copies it, then appends.
    ASSERT_EQ(cat_text(&list, 0, get_text(&list, 0)), 0);
    expected += expected;
    ASSERT_STREQ(get_text(&list, 0), expected.c_str());
    add_text(&list, "z");
  }
  // Item 0 is the last string now: an in-place append of itself.
  put_text(&list, 0, get_text(&list, 0));
  ASSERT_EQ(cat_text(&list, 0, get_text(&list, 0)), 0);
  expected += expected;
  EXPECT_STREQ(get_text(&list, 0), expected.c_str());

  ASSERT_EQ(put_text(&list, 1, get_text(&list, 0)), 1);
  EXPECT_STREQ(get_text(&list, 1), expected.c_str());
  const int added = add_text(&list, get_text(&list, 1));
  EXPECT_STREQ(get_text(&list, added), expected.c_str());
}

TEST(StringHelpersTest, CleanAndCase) {
  struct Case {
    const char *in;
    const char *cleaned;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"a", "a"},
      {"  a \t\n b  c \r\n", "a b c"},
      {"\x01x\x7fy\x1f", "x y"},
      {"\xc3\xa9t\xc3\xa9  x", "\xc3\xa9t\xc3\xa9 x"},  // bytes above 127 are kept
  };
  for (const Case &c : cases) {
    std::string s = c.in;
    EXPECT_STREQ(strclean(s.data()), c.cleaned) << c.in;
  }
  std::string mixed = "Mixed_Case 9\xc3\x89";
  EXPECT_STREQ(strucase(mixed.data()), "MIXED_CASE 9\xc3\x89");
  EXPECT_STREQ(strlcase(mixed.data()), "mixed_case 9\xc3\x89");
}

}  // namespace
