/*
 * Checks how the json tree is stored, built, searched and indexed, along with two bounded string
 * helpers. Most tests make loose values under a Document's root, attach them with jtArrayAppend or
 * jtObjectAdd, and then look at pointers and counters inside JtStorage. The block tests count
 * allocations exactly from a fresh root, so one extra value, container or string in their setup
 * shifts every later number. The last two tests swap the allocator table reached through
 * root->parent and put the default one back before they end.
 */
#include "json_test_util.h"

#include "json/json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The value comes back loose, with no parent until it is appended or added. EXPECT_EQ is used
// because gtest's ASSERT macros need a function returning void; on failure the caller gets
// whatever v holds, null at the start.
JtValue *newNull(JtValue *root) {
  JtValue *v = nullptr;
  EXPECT_EQ(jtNewNull(root, &v), JT_OK);
  return v;
}

JtValue *newInteger(JtValue *root, int64_t n) {
  JtValue *v = nullptr;
  EXPECT_EQ(jtNewInteger(root, &v, n), JT_OK);
  return v;
}

JtValue *newString(JtValue *root, const std::string &s) {
  JtValue *v = nullptr;
  EXPECT_EQ(jtNewString(root, &v, s.c_str()), JT_OK);
  return v;
}

// An array holding the integers 0 to n - 1.
JtValue *integerArray(JtValue *root, int n) {
  // Uses one container and n + 1 values but no units, so a unit count taken after jtBuildIndex
  // shows the index array alone.
  JtValue *array = jtNewArray(root);
  for (int i = 0; i < n; i++)
    jtArrayAppend(root, array, newInteger(root, i));
  return array;
}

TEST(JsonStorage, FreshRootSitsInTheFirstValueBlockAfterItsStorageNode) {
  Document doc;
  JtValue *root = doc.get();
  JtStorage *storage = doc.storage();
  // The root's parent is no JSON value but the node that carries the storage and the allocator
  // table, which is how a call given only the root can reach both.
  JtValue *node = root->parent;
  EXPECT_EQ(root->type, JT_NULL);
  EXPECT_EQ(node->type, JT_STORAGE);
  EXPECT_EQ(node->storage, storage);
  EXPECT_EQ(node->allocator, &jtDefaultAllocator);
  EXPECT_EQ(node, &storage->firstValues.items[0]);
  EXPECT_EQ(root, &storage->firstValues.items[1]);
  EXPECT_EQ(storage->values, &storage->firstValues);
  EXPECT_EQ(storage->firstValues.used, 2);
  EXPECT_EQ(storage->containers, &storage->firstContainers);
  EXPECT_EQ(storage->units, &storage->firstUnits);
  EXPECT_EQ(storage->large, nullptr);
  EXPECT_EQ(root->key, nullptr);
}

// A value block has 175 slots. The node and the root take two and the loop fills the other 173.
TEST(JsonStorage, The176thValueStartsASecondValueBlock) {
  Document doc;
  JtStorage *storage = doc.storage();
  // The storage node and the root are values 1 and 2.
  for (int i = 3; i <= 175; i++)
    newNull(doc.get());
  // A full block stays current; a new one is added only when the next value is asked for.
  EXPECT_EQ(storage->values, &storage->firstValues);
  EXPECT_EQ(storage->firstValues.used, 175);
  JtValue *v176 = newNull(doc.get());
  ASSERT_NE(storage->values, &storage->firstValues);
  // New blocks go to the head of the list and link back to the older one, so storage->values is
  // the block being filled.
  EXPECT_EQ(storage->values->next, &storage->firstValues);
  EXPECT_EQ(v176, &storage->values->items[0]);
  EXPECT_EQ(storage->values->used, 1);
  EXPECT_EQ(v176->type, JT_NULL);
  EXPECT_EQ(v176->parent, nullptr);
  EXPECT_EQ(v176->next, nullptr);
}

// A container block has 40 slots. The arrays also take 41 values, which with the first two stay
// far below 175, so only the container list grows here.
TEST(JsonStorage, The41stContainerStartsASecondContainerBlock) {
  Document doc;
  JtStorage *storage = doc.storage();
  for (int i = 1; i <= 40; i++)
    jtNewArray(doc.get());
  EXPECT_EQ(storage->containers, &storage->firstContainers);
  JtValue *array41 = jtNewArray(doc.get());
  ASSERT_NE(storage->containers, &storage->firstContainers);
  EXPECT_EQ(storage->containers->next, &storage->firstContainers);
  EXPECT_EQ(array41->container, &storage->containers->items[0]);
  EXPECT_EQ(array41->container->count, 0);
  EXPECT_EQ(array41->container->first, nullptr);
  EXPECT_EQ(array41->container->index, nullptr);
}

// The limit counts the NUL: 119 characters make 120 bytes, or 15 units of 8, and are carved from
// the unit block. 120 characters make 121 bytes and get an allocation of their own.
TEST(JsonStorage, A119ByteStringIsCarvedAndA120ByteStringIsLarge) {
  Document doc;
  JtStorage *storage = doc.storage();
  std::string s119(119, 'x'), s120(120, 'y');
  JtValue *small = newString(doc.get(), s119);
  EXPECT_EQ(storage->firstUnits.used, 15);
  EXPECT_EQ(small->string, reinterpret_cast<char *>(storage->firstUnits.items));
  EXPECT_EQ(storage->large, nullptr);
  EXPECT_EQ(std::string(small->string), s119);

  JtValue *large = newString(doc.get(), s120);
  ASSERT_NE(storage->large, nullptr);
  // The text starts directly behind the header of its large allocation, and the unit block is left
  // as it was.
  EXPECT_EQ(large->string, reinterpret_cast<char *>(storage->large + 1));
  EXPECT_EQ(storage->firstUnits.used, 15);
  EXPECT_EQ(std::string(large->string), s120);
}

TEST(JsonStorage, StringsRoundUpToUnitsAndFillAUnitBlockExactly) {
  Document doc;
  JtStorage *storage = doc.storage();
  newString(doc.get(), "");                  // the NUL alone: 1 unit
  newString(doc.get(), std::string(7, 'a')); // 8 bytes: 1 unit
  newString(doc.get(), std::string(8, 'a')); // 9 bytes: 2 units
  EXPECT_EQ(storage->firstUnits.used, 4);
  // 32 strings of 15 units add 480 to the 4 already used, giving 484.
  for (int i = 0; i < 32; i++)
    newString(doc.get(), std::string(119, 'b')); // 15 units each
  EXPECT_EQ(storage->firstUnits.used, 484);
  newString(doc.get(), std::string(119, 'c')); // 15 units
  EXPECT_EQ(storage->firstUnits.used, 499);
  // With 499 units used, a one-unit string takes items[499], the last slot, and the full block is
  // still the current one.
  JtValue *last = newString(doc.get(), ""); // unit 500 still fits
  EXPECT_EQ(storage->units, &storage->firstUnits);
  EXPECT_EQ(storage->firstUnits.used, 500);
  EXPECT_EQ(last->string,
            reinterpret_cast<char *>(&storage->firstUnits.items[499]));
  // 15 characters and the NUL are 16 bytes, so 2 units. None are left, so a second block starts
  // and its count is 2.
  JtValue *next = newString(doc.get(), std::string(15, 'd')); // 2 units
  ASSERT_NE(storage->units, &storage->firstUnits);
  EXPECT_EQ(storage->units->used, 2);
  EXPECT_EQ(next->string, reinterpret_cast<char *>(storage->units->items));
}

// Index arrays share the unit blocks and the 120-byte limit with strings: 15 pointers of 8 bytes
// fit exactly, 16 need 128 bytes and become large.
TEST(JsonStorage, IndexArraysOf15PointersAreCarvedAnd16AreLarge) {
  Document doc;
  JtStorage *storage = doc.storage();
  JtValue *fifteen = integerArray(doc.get(), 15);
  jtBuildIndex(doc.get(), fifteen);
  EXPECT_EQ(storage->firstUnits.used, 15);
  EXPECT_EQ(fifteen->container->index,
            reinterpret_cast<JtValue **>(storage->firstUnits.items));
  EXPECT_EQ(storage->large, nullptr);

  JtValue *sixteen = integerArray(doc.get(), 16);
  jtBuildIndex(doc.get(), sixteen);
  EXPECT_EQ(storage->firstUnits.used, 15);
  ASSERT_NE(storage->large, nullptr);
  EXPECT_EQ(sixteen->container->index,
            reinterpret_cast<JtValue **>(storage->large + 1));
  // An array's index keeps element order, so slot 15 is the last of the 16 elements.
  EXPECT_EQ(sixteen->container->index[15], sixteen->container->last);

  // Zero pointers give null without being a failure, so an empty container has a null index even
  // after jtBuildIndex. A null index alone does not mean that indexing was never done.
  EXPECT_EQ(jtAllocPointerArray(storage, 0), nullptr);
  JtValue *empty = jtNewArray(doc.get());
  jtBuildIndex(doc.get(), empty);
  EXPECT_EQ(empty->container->index, nullptr);
}

TEST(JsonStorage, FreeRootReportsWhatIsNoRoot) {
  EXPECT_EQ(jtFreeRoot(nullptr), JT_ERR_ROOT_NULL);
  Document doc;
  // A loose value has no parent and so no way to a storage node. The attached member below does
  // have a parent, but an object, which gives the other error code.
  JtValue *loose = newNull(doc.get());
  EXPECT_EQ(jtFreeRoot(loose), JT_ERR_ROOT_NO_STORAGE);
  JtValue *object = jtNewObject(doc.get());
  JtValue *member = newNull(doc.get());
  jtObjectAdd(doc.get(), object, "m", member);
  EXPECT_EQ(jtFreeRoot(member), JT_ERR_NOT_ROOT);
  EXPECT_EQ(jtFreeRoot(doc.get()->parent), JT_ERR_NOT_ROOT);

  // A document spread over many blocks of every kind goes in one call.
  JtValue *root = jtCreateRoot();
  JtValue *array = jtNewArray(root);
  // Text lengths run from 0 to 199 five times, so 400 of the 1000 strings exceed 119 characters
  // and become large. The 1001 containers need 26 blocks of 40.
  for (int i = 0; i < 1000; i++) {
    JtValue *o = jtNewObject(root);
    jtObjectAddString(root, o, "text", std::string(i % 200, 'z').c_str());
    jtArrayAppend(root, array, o);
  }
  jtBuildIndex(root, array);
  EXPECT_EQ(jtFreeRoot(root), JT_OK);
}

TEST(JsonStorage, BuildersSetTypeAndPayload) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *v = nullptr;
  EXPECT_EQ(jtNewBool(root, &v, 0x102), JT_OK);
  EXPECT_TRUE(jtIsBool(v));
  EXPECT_EQ(jtGetBool(v), 2); // the low byte
  // A nonzero argument can read back as 0, since 0x100 has an empty low byte.
  EXPECT_EQ(jtNewBool(root, &v, 0x100), JT_OK);
  EXPECT_EQ(jtGetBool(v), 0);
  EXPECT_EQ(jtNewInteger(root, &v, INT64_MIN), JT_OK);
  EXPECT_TRUE(jtIsInteger(v));
  EXPECT_FALSE(jtIsReal(v));
  EXPECT_EQ(jtGetInteger(v), INT64_MIN);
  // -0.75 has an exact binary form, so comparing doubles with EXPECT_EQ holds.
  EXPECT_EQ(jtNewReal(root, &v, -0.75), JT_OK);
  EXPECT_TRUE(jtIsReal(v));
  EXPECT_FALSE(jtIsInteger(v));
  EXPECT_EQ(jtGetReal(v), -0.75);
  EXPECT_EQ(jtNewNull(root, &v), JT_OK);
  EXPECT_TRUE(jtIsNull(v));

  char text[] = "copied";
  EXPECT_EQ(jtNewString(root, &v, text), JT_OK);
  // Changing the source after the call proves that the value owns a copy of the text.
  text[0] = 'X';
  EXPECT_TRUE(jtIsString(v));
  EXPECT_STREQ(jtGetString(v), "copied");

  EXPECT_EQ(jtNewContainer(root, &v, JT_OBJECT), JT_OK);
  EXPECT_TRUE(jtIsObject(v));
  EXPECT_FALSE(jtIsArray(v));
  EXPECT_EQ(jtChildCount(v), 0);
  JtValue *array = jtNewArray(root);
  EXPECT_TRUE(jtIsArray(array));
  EXPECT_FALSE(jtIsObject(array));
}

TEST(JsonStorage, ObjectAddHelpersMakeMembersInOrder) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *o = jtNewObject(root);
  char key[] = "flag";
  EXPECT_EQ(jtObjectAddBool(root, o, key, 1), JT_OK);
  key[0] = 'X'; // the key was copied
  EXPECT_EQ(jtObjectAddString(root, o, "name", "n"), JT_OK);
  EXPECT_EQ(jtObjectAddInteger(root, o, "count", -7), JT_OK);
  EXPECT_EQ(jtObjectAddReal(root, o, "ratio", 0.5), JT_OK);
  // Stops here on a wrong count, because the walk below dereferences four members in turn.
  ASSERT_EQ(jtChildCount(o), 4);
  JtValue *m = jtFirstChild(o);
  EXPECT_STREQ(m->key, "flag");
  EXPECT_EQ(m->parent, o);
  EXPECT_EQ(jtGetBool(m), 1);
  m = jtNextSibling(m);
  EXPECT_STREQ(m->key, "name");
  EXPECT_STREQ(jtGetString(m), "n");
  m = jtNextSibling(m);
  EXPECT_STREQ(m->key, "count");
  EXPECT_EQ(jtGetInteger(m), -7);
  m = jtNextSibling(m);
  EXPECT_STREQ(m->key, "ratio");
  EXPECT_EQ(jtGetReal(m), 0.5);
  EXPECT_EQ(jtNextSibling(m), nullptr);
  EXPECT_EQ(o->container->last, m);
}

TEST(JsonStorage, ArrayAppendNumbersElementsFromTheCount) {
  Document doc;
  JtValue *array = integerArray(doc.get(), 3);
  JtValue *fourth = newNull(doc.get());
  EXPECT_EQ(jtArrayAppend(doc.get(), array, fourth), JT_OK);
  // Indexes start at 0, so the count before the append, 3, becomes the new element's index.
  EXPECT_EQ(fourth->index, 3);
  EXPECT_EQ(fourth->parent, array);
  EXPECT_EQ(array->container->last, fourth);
  EXPECT_EQ(jtChildCount(array), 4);
  EXPECT_EQ(jtArrayAt(array, 2)->next, fourth);
}

// Adding a key that is already present neither replaces nor rejects it; both members stay in
// insertion order.
TEST(JsonStorage, DuplicateKeysAreKeptAndFindTakesTheFirst) {
  Document doc;
  JtValue *o = jtNewObject(doc.get());
  jtObjectAddInteger(doc.get(), o, "k", 1);
  jtObjectAddInteger(doc.get(), o, "k", 2);
  EXPECT_EQ(jtChildCount(o), 2);
  EXPECT_EQ(jtGetInteger(jtFirstChild(o)), 1);
  EXPECT_EQ(jtGetInteger(jtNextSibling(jtFirstChild(o))), 2);
  EXPECT_EQ(jtGetInteger(jtFind(o, ".k")), 1);
}

TEST(JsonStorage, ArrayAtAndFirstChildAnswerNullOutOfRange) {
  Document doc;
  JtValue *array = integerArray(doc.get(), 4);
  EXPECT_EQ(jtArrayAt(array, -1), nullptr);
  EXPECT_EQ(jtArrayAt(array, 4), nullptr);
  EXPECT_EQ(jtGetInteger(jtArrayAt(array, 0)), 0);
  EXPECT_EQ(jtGetInteger(jtArrayAt(array, 3)), 3);
  JtValue *object = jtNewObject(doc.get());
  jtObjectAddInteger(doc.get(), object, "a", 1);
  // Access by position is for arrays only: the object has one member and still answers null.
  EXPECT_EQ(jtArrayAt(object, 0), nullptr);

  EXPECT_EQ(jtFirstChild(newString(doc.get(), "s")), nullptr);
  EXPECT_EQ(jtFirstChild(jtNewArray(doc.get())), nullptr);
  EXPECT_EQ(jtFirstChild(array), array->container->first);
}

// A path is a chain of steps from the start value: ".key" enters an object's member, "[n]" an
// array's element, and "[]" stays on the array. A step that does not fit the value or is malformed
// makes the whole lookup null.
TEST(JsonStorage, FindFollowsPathSteps) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *top = jtNewObject(root);
  JtValue *files = integerArray(root, 12);
  jtObjectAdd(root, top, "files", files);
  JtValue *entry = jtNewObject(root);
  jtObjectAddString(root, entry, "file", "a.c");
  // A ']' in a key is an ordinary character after a dot, so ".files[12].x]y" must find this
  // member.
  jtObjectAddString(root, entry, "x]y", "odd");
  // The thirteenth element is an object.
  jtArrayAppend(root, files, entry);
  JtValue *five = integerArray(root, 5);
  jtObjectAdd(root, top, "five", five);

  struct Case {
    const char *path;
    const JtValue *expected;
  };
  // ".fil" and ".filesx" guard against prefix matches in either direction. 2147483648 is one past
  // the largest 32-bit int and the twenty nines exceed 64 bits; both must miss, not wrap round to
  // a valid element.
  const Case cases[] = {
      {"", top},
      {".", top},
      {".files", files},
      {".files[]", files},
      {".files[].", nullptr},
      {".files[12].file", jtFirstChild(entry)},
      {".files[12].x]y", jtNextSibling(jtFirstChild(entry))},
      {".files[007]", jtArrayAt(files, 7)},
      {".files[0]", jtArrayAt(files, 0)},
      {".files[13]", nullptr},
      {".files.", nullptr},
      {".files.file", nullptr},
      {".five[4]", jtArrayAt(five, 4)},
      {".five[5]", nullptr},
      {".five[2147483648]", nullptr},
      {".five[99999999999999999999]", nullptr},
      {".five[-1]", nullptr},
      {".five[x]", nullptr},
      {".five[1", nullptr},
      {".five[1]x", nullptr},
      {"..", nullptr},
      {".[", nullptr},
      {".missing", nullptr},
      {".fil", nullptr},
      {".filesx", nullptr},
      {"files", nullptr},
      {"[0]", nullptr},
  };
  for (const Case &c : cases)
    EXPECT_EQ(jtFind(top, c.path), c.expected) << c.path;
  // A dot needs an object even with no key after it, so "." answers null on an array although it
  // returned top above.
  EXPECT_EQ(jtFind(files, "."), nullptr);
  EXPECT_EQ(jtFind(files, "[]"), files);
  EXPECT_EQ(jtFind(nullptr, ""), nullptr);
}

TEST(JsonStorage, FindSearchesAnIndexByKeyLengthToo) {
  JtValue *parsed = nullptr;
  ASSERT_EQ(parse("{\"b\":1,\"abc\":2,\"a\":3,\"ab\":4,\"c\":5}", 0, &parsed),
            JT_OK);
  Document doc(parsed);
  // Parsing with flags 0 already leaves an index, so no jtBuildIndex call is needed here.
  ASSERT_NE(parsed->container->index, nullptr);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".a")), 3);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".ab")), 4);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".abc")), 2);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".b")), 1);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".c")), 5);
  // The sorted keys are a, ab, abc, b, c. The misses are one longer than a stored key, one falling
  // between a and ab, one after the last and one before the first.
  EXPECT_EQ(jtFind(parsed, ".abcd"), nullptr);
  EXPECT_EQ(jtFind(parsed, ".aa"), nullptr);
  EXPECT_EQ(jtFind(parsed, ".d"), nullptr);
  EXPECT_EQ(jtFind(parsed, ".0"), nullptr);
}

TEST(JsonStorage, AppendingToAnIndexedContainerDropsTheIndex) {
  JtValue *parsed = nullptr;
  ASSERT_EQ(parse("{\"list\":[10,20,30],\"b\":1,\"a\":2}", 0, &parsed), JT_OK);
  Document doc(parsed);
  JtValue *list = jtFind(parsed, ".list");
  ASSERT_NE(list->container->index, nullptr);
  JtValue *extra = newInteger(parsed, 40);
  jtArrayAppend(parsed, list, extra);
  // The old index has three slots and would hide the fourth element, so an append discards it.
  // Lookups still work without one.
  EXPECT_EQ(list->container->index, nullptr);
  EXPECT_EQ(jtArrayAt(list, 3), extra);
  EXPECT_EQ(jtFind(parsed, ".list[3]"), extra);

  // Only the changed container loses its index; the append to list left its parent's in place.
  ASSERT_NE(parsed->container->index, nullptr);
  jtObjectAddInteger(parsed, parsed, "c", 3);
  EXPECT_EQ(parsed->container->index, nullptr);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".c")), 3);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".a")), 2);

  // The rebuilt index covers a, b, c and list in that order, so "list" moves from first member to
  // slot 3.
  jtBuildIndex(parsed, parsed);
  ASSERT_NE(parsed->container->index, nullptr);
  EXPECT_EQ(jtGetInteger(jtFind(parsed, ".c")), 3);
  EXPECT_STREQ(parsed->container->index[0]->key, "a");
  EXPECT_STREQ(parsed->container->index[3]->key, "list");
}

TEST(JsonStorage, BuildIndexSortsObjectsAndDescendsIntoChildren) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *top = jtNewObject(root);
  JtValue *inner = jtNewArray(root);
  JtValue *deep = jtNewObject(root);
  jtObjectAddInteger(root, deep, "y", 1);
  jtObjectAddInteger(root, deep, "x", 2);
  jtArrayAppend(root, inner, deep);
  jtObjectAddInteger(root, top, "b", 1);
  jtObjectAdd(root, top, "a", inner);
  jtObjectAddInteger(root, top, "d", 3);
  // Already indexed children are left alone with their descendants.
  JtValue *indexed = jtNewArray(root);
  JtValue *below = jtNewArray(root);
  jtArrayAppend(root, below, newNull(root));
  jtArrayAppend(root, indexed, below);
  jtBuildIndex(root, indexed);
  // Cleared by hand as a probe: if the build from top went below the indexed child, this pointer
  // would be set again.
  below->container->index = nullptr;
  jtObjectAdd(root, top, "c", indexed);
  JtValue **kept = indexed->container->index;

  jtBuildIndex(root, top);
  JtValue **index = top->container->index;
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index[0]->key, "a");
  EXPECT_STREQ(index[1]->key, "b");
  EXPECT_STREQ(index[2]->key, "c");
  EXPECT_STREQ(index[3]->key, "d");
  EXPECT_STREQ(jtFirstChild(top)->key, "b"); // the list keeps its order
  ASSERT_NE(inner->container->index, nullptr);
  EXPECT_EQ(inner->container->index[0], deep);
  ASSERT_NE(deep->container->index, nullptr);
  EXPECT_STREQ(deep->container->index[0]->key, "x");
  // The descent stops at a child that has an index. A container further down that lost its own is
  // not reached from above, so jtBuildIndex has to be called on it directly.
  EXPECT_EQ(indexed->container->index, kept);
  EXPECT_EQ(below->container->index, nullptr);

  JtValue *s = newString(root, "no container");
  jtBuildIndex(root, s); // nothing to index
  EXPECT_STREQ(jtGetString(s), "no container");
}

TEST(JsonStorage, SetRootValueSharesTheContainerAndIndexesIt) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *o = jtNewObject(root);
  jtObjectAddInteger(root, o, "z", 26);
  jtObjectAddInteger(root, o, "m", 13);
  // Root and o now point to one container, so a change to its members shows through both. The call
  // also builds the index, as none existed before.
  jtSetRootValue(root, o);
  EXPECT_EQ(root->type, JT_OBJECT);
  EXPECT_EQ(root->container, o->container);
  ASSERT_NE(root->container->index, nullptr);
  EXPECT_STREQ(root->container->index[0]->key, "m");
  // The root must keep its storage parent, or later calls such as newInteger(root, 99) could not
  // find the storage.
  EXPECT_EQ(root->parent->type, JT_STORAGE);
  EXPECT_EQ(jtGetInteger(jtFind(root, ".z")), 26);

  JtValue *n = newInteger(root, 99);
  jtSetRootValue(root, n);
  EXPECT_EQ(root->type, JT_INTEGER);
  EXPECT_EQ(jtGetInteger(root), 99);
}

// The size is that of the whole destination with the NUL, and the result is the number of
// characters stored without it: "abc" into 3 bytes stores "ab" and returns 2. A size of zero or
// less writes nothing.
TEST(JsonStorage, CopyStringStaysWithinSize) {
  struct Case {
    const char *source;
    int64_t size;
    int result;
    const char *text; // null: destination untouched
  };
  const Case cases[] = {
      {"abc", 0, 0, nullptr}, {"abc", -3, 0, nullptr}, {"abc", 1, 0, ""},
      {"abc", 3, 2, "ab"},    {"abc", 4, 3, "abc"},    {"abc", 10, 3, "abc"},
      {"", 5, 0, ""},
  };
  for (const Case &c : cases) {
    char buffer[16];
    // The '#' filling makes stray writes visible: buffer[c.size] is the first byte outside the
    // limit. Sizes in the table must stay below 16 for that check to be in range.
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(jtCopyString(buffer, c.source, c.size), c.result) << c.size;
    if (c.text)
      EXPECT_STREQ(buffer, c.text) << c.size;
    else
      EXPECT_EQ(buffer[0], '#');
    if (c.size > 0)
      EXPECT_EQ(buffer[c.size], '#') << "wrote past size " << c.size;
  }
}

// The size again covers the whole buffer, not the room left: "ab" plus "cd" in 4 bytes gives "abc"
// and 3. A start text that does not end within size is cut, so "abcd" in 3 bytes becomes "ab" and
// nothing is appended.
TEST(JsonStorage, AppendStringStaysWithinSize) {
  struct Case {
    const char *start;
    const char *source;
    int64_t size;
    int result;
    const char *text;
  };
  const Case cases[] = {
      {"ab", "cd", 10, 4, "abcd"}, {"ab", "cd", 4, 3, "abc"},
      {"ab", "cd", 3, 2, "ab"},    {"", "cd", 2, 1, "c"},
      {"abcd", "xy", 3, 2, "ab"}, // no NUL within size
  };
  for (const Case &c : cases) {
    char buffer[16];
    memset(buffer, '#', sizeof(buffer));
    memcpy(buffer, c.start, strlen(c.start) + 1);
    EXPECT_EQ(jtAppendString(buffer, c.source, c.size), c.result) << c.size;
    EXPECT_STREQ(buffer, c.text) << c.size;
  }
  char untouched[4] = "ab";
  EXPECT_EQ(jtAppendString(untouched, "cd", 0), 0);
  EXPECT_STREQ(untouched, "ab");
}

// ---------------------------------------------------------------------------
// An exhausted heap, through a table whose allocations all fail.

JtValue *failValue(JtStorage *) { return nullptr; }
JtContainer *failContainer(JtStorage *) { return nullptr; }
JtValue **failPointers(JtStorage *, int) { return nullptr; }
char *failString(JtStorage *, size_t) { return nullptr; }
// The entries are positional and must follow the member order of JtAllocatorTable. Creating and
// freeing storage keep their real functions; the other four answer null.
const JtAllocatorTable failingAllocator = {
    jtNewStorage,  jtFreeStorage, failValue,
    failContainer, failPointers,  failString,
};

TEST(JsonStorage, BuildersReportAnExhaustedHeap) {
  Document doc;
  JtValue *root = doc.get();
  // Made before the swap, because jtNewObject ends the process when allocation fails.
  JtValue *object = jtNewObject(root);
  root->parent->allocator = &failingAllocator;
  // Starts non-null, so the check below shows that a failing builder clears the output pointer.
  JtValue *v = root;
  EXPECT_EQ(jtNewNull(root, &v), JT_ERR_NO_MEMORY);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(jtNewString(root, &v, "s"), JT_ERR_NO_MEMORY);
  EXPECT_EQ(jtNewContainer(root, &v, JT_ARRAY), JT_ERR_NO_MEMORY);
  EXPECT_EQ(jtObjectAddInteger(root, object, "n", 1), JT_ERR_NO_MEMORY);
  // A failed add must leave the object as it was, without a half-made member.
  EXPECT_EQ(jtChildCount(object), 0);
  EXPECT_EQ(jtParseText(root, &v, "[1]"), JT_ERR_NO_MEMORY);
  EXPECT_EQ(v, nullptr);
  EXPECT_STREQ(jtErrorText(JT_ERR_NO_MEMORY), "Memory: Allocation failed");
  root->parent->allocator = &jtDefaultAllocator;
}

// EXPECT_EXIT runs its statement in a child process and matches the text against stderr, so the
// exit does not end the test run.
TEST(JsonStorageDeathTest, BuildersWithoutACodeStopTheProcess) {
  Document doc;
  JtValue *root = doc.get();
  JtValue *array = jtNewArray(root);
  // The array needs an element, added while allocation still works: for an empty one a null index
  // is a normal result, not a failure.
  jtArrayAppend(root, array, newNull(root));
  root->parent->allocator = &failingAllocator;
  EXPECT_EXIT(jtNewObject(root), testing::ExitedWithCode(1), "out of memory");
  EXPECT_EXIT(jtNewArray(root), testing::ExitedWithCode(1), "out of memory");
  EXPECT_EXIT(jtBuildIndex(root, array), testing::ExitedWithCode(1),
              "out of memory");
  root->parent->allocator = &jtDefaultAllocator;
}

} // namespace
