/*
 * Checks the text JtWriter sends to a stream in the pretty and compact layouts. written() runs a
 * callback against a temporary file and reads the result back, and writeExample() gives both
 * layouts the same calls, so their expected texts differ only in layout and in the tree passed.
 */
#include "json_test_util.h"

#include "json/json.h"
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The text a writing function leaves in a stream.
template <typename Write> std::string written(int flags, Write write) {
  FILE *stream = std::tmpfile();
  {
    // The inner scope ends the writer's life before the stream is rewound and read.
    JtWriter out(stream, flags);
    write(out);
    out.finish();
  }
  std::string text;
  std::rewind(stream);
  // c is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(stream)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(stream);
  return text;
}

// id, a nested position, an empty array, an array with one string, and a
// member taken from a tree.
void writeExample(JtWriter &out, const JtValue *tree) {
  out.beginObject();
  out.integer("id", 3);
  out.beginObject("first");
  out.integer("line", 1);
  out.integer("column", 5);
  out.end();
  out.beginArray("targets");
  out.end();
  out.beginArray("tags");
  // Array elements have no name, so the first argument is dropped.
  out.string("ignored", "CONST");
  out.end();
  out.value("tree", tree);
  out.end();
}

TEST(JsonWriter, PrettyLayoutAsThePrinters) {
  Document doc;
  JtValue *tree = jtNewObject(doc.get());
  jtObjectAddString(doc.get(), tree, "a", "x\"y");
  EXPECT_EQ(written(0, [&](JtWriter &out) { writeExample(out, tree); }),
            "{\n"
            "\t\"id\" : 3,\n"
            "\t\"first\" : {\n"
            "\t\t\"line\" : 1,\n"
            "\t\t\"column\" : 5\n"
            "\t},\n"
            "\t\"targets\" : [\n"
            "\t],\n"
            "\t\"tags\" : [\n"
            "\t\t\"CONST\"\n"
            "\t],\n"
            "\t\"tree\" : {\n"
            "\t\t\"a\" : \"x\\\"y\"\n"
            "\t}\n"
            "}\n");
}

// Compact output has no final line end, and empty arrays close at once instead of on a new line.
TEST(JsonWriter, CompactLayoutAsThePrinters) {
  Document doc;
  JtValue *tree = jtNewArray(doc.get());
  EXPECT_EQ(written(JT_PRINT_COMPACT,
                    [&](JtWriter &out) { writeExample(out, tree); }),
            "{\"id\":3,\"first\":{\"line\":1,\"column\":5},\"targets\":[],"
            "\"tags\":[\"CONST\"],\"tree\":[]}");
}

TEST(JsonWriter, EmptyTopObject) {
  EXPECT_EQ(written(0,
                    [](JtWriter &out) {
                      out.beginObject();
                      out.end();
                    }),
            "{\n}\n");
}

} // namespace
