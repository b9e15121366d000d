#include "report/json_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "report/json.h"

namespace {

using Layout = JsonWriter::Layout;

std::string written(const std::function<void(JsonWriter&)>& write, bool include_source = true) {
  std::string out;
  JsonWriter w(out, include_source);
  write(w);
  return out;
}

TEST(JsonWriter, PutsSeparatorsBetweenMembersAndElementsAtEveryDepth) {
  struct Case {
    const char* name;
    std::function<void(JsonWriter&)> write;
    std::string expected;
  };
  const std::vector<uint64_t> ids = {3, 0, 12};
  const std::vector<std::string> texts = {"a\"", "b"};
  const Case cases[] = {
      {"empty containers", [](JsonWriter& w) { w.begin_array().begin_object().end_object().begin_array().end_array().end_array(); },
       "[{},[]]"},
      {"members after a nested container",
       [&](JsonWriter& w) {
         w.object([&] {
           w.key("a").array([&] { w.number(1).number(2); });
           w.key("b").object([&] { w.key("c").null(); });
           w.key("d").id_list(ids);
           w.key("e").string_list(texts);
           w.key("f").boolean(false);
         });
       },
       R"({"a":[1,2],"b":{"c":null},"d":[3,0,12],"e":["a\"","b"],"f":false})"},
      {"objects in an array",
       [](JsonWriter& w) {
         w.array_of(std::vector<int>{1, 2}, [&](int n) { w.object([&] { w.key("n").number(n); }); });
       },
       R"([{"n":1},{"n":2}])"},
      {"spaced", [](JsonWriter& w) { w.object([&] { w.key("length").number(5u).key("x").string("y"); }, Layout::kSpaced); },
       R"({"length": 5, "x": "y"})"},
      {"one member per line, compact values inside",
       [](JsonWriter& w) {
         w.object(
             [&] {
               w.key("a").string("x");
               w.key("list").array([&] { w.object([&] { w.key("k").number(1); }).number(2); });
               w.key("rows").array(
                   [&] {
                     w.object([&] { w.key("name").string("m"); }, Layout::kLines);
                     w.object([&] { w.key("name").string("n"); }, Layout::kLines);
                   },
                   Layout::kLines);
               w.key("none").array([] {}, Layout::kLines);
             },
             Layout::kLines);
       },
       "{\n"
       "  \"a\": \"x\",\n"
       "  \"list\": [{\"k\":1},2],\n"
       "  \"rows\": [\n"
       "    {\n"
       "      \"name\": \"m\"\n"
       "    },\n"
       "    {\n"
       "      \"name\": \"n\"\n"
       "    }\n"
       "  ],\n"
       "  \"none\": [\n"
       "  ]\n"
       "}"},
      {"an optional object",
       [](JsonWriter& w) {
         const std::optional<int> absent;
         const std::optional<int> present = 7;
         w.array([&] {
           w.optional_object(absent, [&](int n) { w.key("n").number(n); });
           w.optional_object(present, [&](int n) { w.key("n").number(n); });
         });
       },
       R"([null,{"n":7}])"},
      {"raw values take their place like any other",
       [](JsonWriter& w) { w.array([&] { w.raw("{\"x\":1}\n").raw("true"); }); }, "[{\"x\":1}\n,true]"},
  };
  for (const Case& c : cases) EXPECT_EQ(written(c.write), c.expected) << c.name;
}

TEST(JsonWriter, TextIsCompleteAfterTheOutermostValueAndAtText) {
  // Far more than the writer gathers before it appends, with long and short
  // texts, escaped literals and keys of runtime text in between.
  std::string out = "prefix ";
  std::string expected = "prefix [";
  {
    JsonWriter w(out);
    w.begin_array();
    const std::string long_text(3000, 'x');
    for (int i = 0; i < 500; ++i) {
      if (i) expected += ',';
      w.object([&] {
        w.key("n").number(i);
        w.key(std::string_view("dynamic_key")).string("a\"b");
        w.key("long").string(i % 100 == 0 ? std::string_view(long_text) : std::string_view("s"));
      });
      expected += "{\"n\":" + std::to_string(i) + ",\"dynamic_key\":\"a\\\"b\",\"long\":\"" +
                  (i % 100 == 0 ? long_text : std::string("s")) + "\"}";
      if (i == 250) {
        EXPECT_EQ(w.text(), expected);
      }
    }
    w.end_array();
    expected += ']';
    EXPECT_EQ(out, expected);  // the writer is still alive
    w.string("after");
    expected += "\"after\"";
    EXPECT_EQ(out, expected);
  }
  EXPECT_EQ(out, expected);
}

TEST(JsonWriter, TextsAndDataKeysAreEscapedAsWriteJsonStringDoes) {
  // Short texts copied through the writer's buffer, texts around the length
  // where that stops, and long ones, each plain and with something to
  // escape or replace at the start, the middle or the end.
  std::vector<std::string> texts = {"", "plain", "a\"b", "back\\slash", "tab\tand\nline",
                                    std::string("nul\0byte", 8), "\x1f\x7f", "caf\xC3\xA9",
                                    "bad\xFF", "cut\xC3", "\xE2\x80\xA8", "\xF0\x9F\x98\x80"};
  for (size_t length : {255, 256, 257, 258, 1023, 1024, 1025, 5000}) {
    texts.push_back(std::string(length, 'x'));
    for (const std::string& mark : {std::string("\""), std::string("\x01"), std::string("\xC3")}) {
      for (size_t at : {size_t{0}, length / 2, length - 1}) {
        std::string text(length, 'y');
        text.replace(at, 1, mark);
        texts.push_back(text);
      }
    }
  }
  for (const std::string& text : texts) {
    std::string expected;
    write_json_string(expected, text);
    EXPECT_EQ(written([&](JsonWriter& w) { w.string(text); }), expected) << text;
    EXPECT_EQ(written([&](JsonWriter& w) { w.object([&] { w.data_key(text).number(1); }); }),
              "{" + expected + ":1}")
        << text;
  }
}

TEST(JsonWriter, AnEmptyViewWithoutAPointerIsAnEmptyString) {
  // Records that know no name hand the writer a default view, whose data
  // pointer is null.
  EXPECT_EQ(written([](JsonWriter& w) { w.array([&] { w.string(std::string_view{}); }); }),
            "[\"\"]");
}

TEST(JsonWriter, LongTextsAndNestedDocumentsComeOutWhole) {
  // Several megabytes: the text moves into its mapping and grows there, with
  // long texts, escapes and a nested document, and is read in the middle.
  std::string out = "prefix ";
  std::string expected = "prefix {\n  \"items\": [";
  const std::string long_text(300000, 'z');
  {
    JsonWriter w(out);
    w.begin_object(Layout::kLines);
    w.key("items").begin_array();
    for (int i = 0; i < 40; ++i) {
      if (i) expected += ',';
      w.object([&] {
        w.key("n").number(i);
        w.key("text").string(long_text + "\t" + std::to_string(i));
        w.key("doc").nested_document(i % 2 == 0, [&](JsonWriter& inner) {
          inner.begin_object(Layout::kLines);
          inner.key("secret").source_string("s\"" + std::to_string(i));
          inner.end_object();
          inner.final_line_feed();
        });
      });
      expected += "{\"n\":" + std::to_string(i) + ",\"text\":\"" + long_text + "\\t" +
                  std::to_string(i) + "\",\"doc\":{\n  \"secret\": " +
                  (i % 2 == 0 ? "\"s\\\"" + std::to_string(i) + "\"" : std::string("null")) +
                  "\n}\n}";
      if (i == 20) {
        EXPECT_EQ(w.text(), expected);
      }
    }
    w.end_array();
    w.end_object();
    expected += "]\n}";
    EXPECT_EQ(out, expected);  // the writer is still alive
  }
  EXPECT_EQ(out, expected);
}

TEST(JsonWriter, ADocumentTextIsWholeInOnePieceAsItGrowsAndAfterAMove) {
  // Short, then past the point where the text moves to its mapping, then
  // through several growths of the mapping: the view is the whole text, and
  // a moved text keeps it.
  DocumentText text;
  std::string expected = "[";
  const std::string chunk(250000, 'q');
  {
    JsonWriter w(text);
    w.begin_array();
    for (int i = 0; i < 80; ++i) {
      if (i) expected += ',';
      w.string(chunk + std::to_string(i));
      expected += '"' + chunk + std::to_string(i) + '"';
      if (i % 7 == 0) {
        w.nested_document(false, [&](JsonWriter& inner) {
          inner.object([&] { inner.key("s").source_string("x"); });
        });
        expected += ",{\"s\":null}";
      }
    }
    w.end_array();
    expected += ']';
  }
  EXPECT_EQ(text.view(), expected);
  DocumentText moved(std::move(text));
  EXPECT_EQ(moved.view(), expected);
  EXPECT_EQ(text.view(), "");
  DocumentText assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.view(), expected);
  EXPECT_EQ(assigned.take_string(), expected);

  // A short text stays in its string.
  DocumentText small;
  JsonWriter(small).array([] {});
  EXPECT_EQ(small.view(), "[]");
}

TEST(JsonWriter, LongTextsOneAfterAnotherEachHoldOnlyTheirOwnBytes) {
  // A released long text leaves its mapping to the next one: each text must
  // still be exactly its own bytes, whether it is shorter than the one before
  // (stale bytes beyond its end) or longer (the kept mapping grows), while
  // another long text stays alive, and when the last is settled into a
  // caller's string.
  DocumentText alive;
  alive.append(std::string(2'500'000, '#'));
  const size_t sizes[] = {3'000'000, 1'500'000, 7'000'000, 2'000'000};
  char fill = 'a';
  for (const size_t size : sizes) {
    DocumentText text;
    text.append("x");
    text.append(std::string(size - 1, fill));
    text.append("|");
    EXPECT_EQ(text.view(), "x" + std::string(size - 1, fill) + "|") << size;
    ++fill;
  }
  const std::string last(1'200'000, fill);
  std::string head;
  {
    DocumentText text(head);
    text.append(last);
    EXPECT_EQ(text.settled(), last);
  }
  EXPECT_EQ(head, last);
  EXPECT_EQ(alive.view(), std::string(2'500'000, '#'));
}

TEST(JsonWriter, NumbersKeepTheirSignAndWidth) {
  EXPECT_EQ(written([](JsonWriter& w) {
              w.array([&] {
                w.number(uint8_t{255}).number(int32_t{-2147483647 - 1}).number(UINT64_MAX);
                w.optional_number(std::optional<uint32_t>{}).optional_number(std::optional<int16_t>{-3});
              });
            }),
            "[255,-2147483648,18446744073709551615,null,-3]");
  struct Case { uint64_t value; int base; int width; std::string expected; };
  const Case cases[] = {
      {0, 10, 0, "0"}, {7, 10, 4, "0007"}, {12345, 10, 2, "12345"}, {8, 8, 0, "10"},
      {0xBEEF, 16, 4, "beef"}, {0x3A, 16, 4, "003a"}, {UINT64_MAX, 16, 16, "ffffffffffffffff"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_unsigned(out, c.value, c.base, c.width);
    EXPECT_EQ(out, c.expected) << c.value;
  }
}

TEST(JsonWriter, RedactedFormPrintsNullOrPositionIdentifiers) {
  const std::optional<std::string> absent;
  const std::optional<std::string> type = "Long";
  auto record = [&](JsonWriter& w) {
    w.object([&] {
      w.key("name").name("Secret", "procedure", 4);
      w.key("target").source_string("x = 1");
      w.key("type").source_text(type);
      w.key("default").source_text(absent);
      w.key("kind").string("Sub");
    });
  };
  EXPECT_EQ(written(record, true),
            R"({"name":"Secret","target":"x = 1","type":"Long","default":null,"kind":"Sub"})");
  EXPECT_EQ(written(record, false),
            R"({"name":"procedure_4","target":null,"type":null,"default":null,"kind":"Sub"})");
}

TEST(JsonWriter, ClosingMoreThanWasOpenedIsABrokenInvariant) {
  std::string out;
  JsonWriter w(out);
  w.begin_array().end_array();
  EXPECT_THROW(w.end_object(), InternalError);
}

}  // namespace
