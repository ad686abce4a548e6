// Document storage, builders, accessors, path lookup and indexes.
#include "json/internal.h"
#include "json/json.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Default allocator

JtStorage *jtNewStorage() {
  // The zero fill leaves used counts, next links and the large list empty, so only the three head
  // pointers need setting.
  auto *storage = static_cast<JtStorage *>(calloc(1, sizeof(JtStorage)));
  if (!storage)
    return nullptr;
  // The heads start at blocks embedded in the storage itself, so a small document needs no further
  // heap blocks. Their next stays null, which marks them as the end of each chain.
  storage->values = &storage->firstValues;
  storage->containers = &storage->firstContainers;
  storage->units = &storage->firstUnits;
  return storage;
}

// Frees every block but the last of a chain, which is part of the storage.
template <typename Block> static void freeChain(Block *block) {
  // New blocks go in front of older ones, so the embedded block is the one without a next. It must
  // not be passed to free, because it has no heap allocation of its own.
  while (block->next) {
    Block *next = block->next;
    free(block);
    block = next;
  }
}

// Releases all values, containers, strings and indexes at once; nothing taken from a storage is
// freed singly. Every pointer into the document is invalid afterwards.
void jtFreeStorage(JtStorage *storage) {
  if (!storage)
    return;
  freeChain(storage->values);
  freeChain(storage->containers);
  freeChain(storage->units);
  for (JtLargeBlock *large = storage->large; large;) {
    JtLargeBlock *next = large->next;
    free(large);
    large = next;
  }
  // This must come last: the chain walks above still read the first blocks, which lie inside the
  // storage.
  free(storage);
}

// The next free item of the chain's head block, starting a new head block
// when it is full.
template <typename Block, int Items>
static Block *headWithRoom(Block *&head, int32_t wanted) {
  // Only the head is examined, so room left in an older block is not used again. The new block is
  // not checked against wanted, so callers must never ask for more than Items.
  if (head->used + wanted <= Items)
    return head;
  auto *block = static_cast<Block *>(calloc(1, sizeof(Block)));
  if (!block)
    return nullptr;
  block->next = head;
  head = block;
  return block;
}

// Items are handed out in order and blocks are never moved or resized, so a value's address holds
// until the storage is freed. The memory is still zero from calloc, which gives a fresh value type
// 0 and null links.
JtValue *jtAllocValue(JtStorage *storage) {
  JtValueBlock *block =
      headWithRoom<JtValueBlock, JT_VALUE_BLOCK_ITEMS>(storage->values, 1);
  return block ? &block->items[block->used++] : nullptr;
}

JtContainer *jtAllocContainer(JtStorage *storage) {
  JtContainerBlock *block =
      headWithRoom<JtContainerBlock, JT_CONTAINER_BLOCK_ITEMS>(
          storage->containers, 1);
  return block ? &block->items[block->used++] : nullptr;
}

// Zeroed memory of the given number of 8-byte units: carved from the unit
// blocks, or a heap allocation of its own for more than JT_LARGE_UNITS.
static void *allocUnits(JtStorage *storage, size_t units) {
  if (units > JT_LARGE_UNITS) {
    // Checks by division that header plus units fits in size_t, because the multiplication below
    // could otherwise wrap and yield a block that is too small.
    if (units > (SIZE_MAX - sizeof(JtLargeBlock)) / sizeof(uint64_t))
      return nullptr;
    auto *large = static_cast<JtLargeBlock *>(
        calloc(1, sizeof(JtLargeBlock) + units * sizeof(uint64_t)));
    if (!large)
      return nullptr;
    // Linking the block into the storage is what gets it freed later; it shares no space with
    // other requests.
    large->next = storage->large;
    storage->large = large;
    // The caller's memory begins directly behind the header.
    return large + 1;
  }
  JtUnitBlock *block = headWithRoom<JtUnitBlock, JT_UNIT_BLOCK_ITEMS>(
      storage->units, static_cast<int32_t>(units));
  if (!block)
    return nullptr;
  void *memory = &block->items[block->used];
  block->used += static_cast<int32_t>(units);
  return memory;
}

// Null stands for an empty request as well as for exhausted memory, so a caller that needs to tell
// them apart must check n first.
JtValue **jtAllocPointerArray(JtStorage *storage, int n) {
  if (n <= 0)
    return nullptr;
  static_assert(sizeof(JtValue *) == sizeof(uint64_t), "one unit a pointer");
  return static_cast<JtValue **>(allocUnits(storage, static_cast<size_t>(n)));
}

char *jtAllocString(JtStorage *storage, size_t n) {
  if (n > SIZE_MAX - 8)
    return nullptr;
  // Rounds n bytes plus a terminator up to whole units: n = 7 gives 15 / 8 = 1 unit, n = 8 gives
  // 16 / 8 = 2. At least one zero byte therefore follows the n bytes.
  return static_cast<char *>(allocUnits(storage, (n + 8) / 8));
}

// The entries are positional and must follow the field order of JtAllocatorTable. The builders
// also compare against this object's address to recognise the default allocator, so a copy of the
// table would take the indirect path.
const JtAllocatorTable jtDefaultAllocator = {
    jtNewStorage,     jtFreeStorage,       jtAllocValue,
    jtAllocContainer, jtAllocPointerArray, jtAllocString,
};

// ---------------------------------------------------------------------------
// Documents

void jtOutOfMemory() {
  fputs("QUILLON ERROR: out of memory for a JSON document\n", stderr);
  exit(1);
}

// Makes two values: a storage node that remembers the storage and its allocator, and the root
// whose parent is that node. The builders and jtFreeRoot reach the allocator through this link, so
// the root's parent must not change. The root keeps type 0 until the caller sets one.
JtValue *jtNewDocument(const JtAllocatorTable *allocator) {
  JtStorage *storage = allocator->newStorage();
  if (!storage)
    return nullptr;
  JtValue *node = allocator->allocValue(storage);
  JtValue *root = node ? allocator->allocValue(storage) : nullptr;
  if (!root) {
    // A partly built document is given back whole, including the node if only the root failed.
    allocator->freeStorage(storage);
    return nullptr;
  }
  node->type = JT_STORAGE;
  node->storage = storage;
  node->allocator = allocator;
  root->parent = node;
  return root;
}

// Unlike jtNewDocument this never returns null: it ends the process when memory runs out.
JtValue *jtCreateRoot() {
  JtValue *root = jtNewDocument(&jtDefaultAllocator);
  if (!root)
    jtOutOfMemory();
  root->type = JT_NULL;
  return root;
}

// Accepts only a root, recognised by a parent of type JT_STORAGE; a nested value or the storage
// node itself is refused and nothing is freed. On success the root itself is gone too, since it
// lives in the storage.
int jtFreeRoot(JtValue *root) {
  if (!root)
    return JT_ERR_ROOT_NULL;
  if (!root->parent)
    return JT_ERR_ROOT_NO_STORAGE;
  // The storage node's own parent field holds the storage, not a value.
  if (root->type == JT_STORAGE || root->parent->type != JT_STORAGE)
    return JT_ERR_NOT_ROOT;
  JtValue *node = root->parent;
  node->allocator->freeStorage(node->storage);
  return JT_OK;
}

// ---------------------------------------------------------------------------
// Builders

static const JtValue *storageNode(const JtValue *root) { return root->parent; }

// The default allocator is called directly, so that its fast path inlines:
// documents are built a value at a time.
static JtValue *allocValueOf(const JtValue *node) {
  if (node->allocator == &jtDefaultAllocator)
    return jtAllocValue(node->storage);
  return node->allocator->allocValue(node->storage);
}

// The value belongs to the document of root but is not yet linked to any container. An unlinked
// value is still released with the document.
static JtValue *documentValue(JtValue *root, JtType type) {
  JtValue *v = allocValueOf(storageNode(root));
  if (v)
    v->type = type;
  return v;
}

static char *documentString(JtValue *root, const char *s, size_t length) {
  const JtValue *node = storageNode(root);
  char *copy = node->allocator == &jtDefaultAllocator
                   ? jtAllocString(node->storage, length)
                   : node->allocator->allocString(node->storage, length);
  // Copies no terminator: the string ends because the allocator supplies zeroed memory with at
  // least one byte beyond length. Another allocator table has to keep the same promise.
  if (copy)
    memcpy(copy, s, length);
  return copy;
}

static JtValue *documentContainer(JtValue *root, JtType type) {
  const JtValue *node = storageNode(root);
  // The container comes first, so a failure here leaves no array or object value without one. If
  // the value fails instead, the unused container stays in the storage until the document is
  // freed.
  JtContainer *container = node->allocator == &jtDefaultAllocator
                               ? jtAllocContainer(node->storage)
                               : node->allocator->allocContainer(node->storage);
  if (!container)
    return nullptr;
  JtValue *v = documentValue(root, type);
  if (v)
    v->container = container;
  return v;
}

static JtValue *containerOrStop(JtValue *root, JtType type) {
  JtValue *v = documentContainer(root, type);
  if (!v)
    jtOutOfMemory();
  return v;
}

// These two stop the process on exhausted memory, so their result needs no null check;
// jtNewContainer reports the same failure as a code.
JtValue *jtNewObject(JtValue *root) { return containerOrStop(root, JT_OBJECT); }

JtValue *jtNewArray(JtValue *root) { return containerOrStop(root, JT_ARRAY); }

// Stores v through out and turns a failed allocation into its code.
static int handOut(JtValue **out, JtValue *v) {
  *out = v;
  // Since out is written in both cases, a caller finds null there on failure, not an indeterminate
  // pointer.
  return v ? JT_OK : JT_ERR_NO_MEMORY;
}

int jtNewContainer(JtValue *root, JtValue **out, JtType type) {
  return handOut(out, documentContainer(root, type));
}

int jtNewNull(JtValue *root, JtValue **out) {
  return handOut(out, documentValue(root, JT_NULL));
}

int jtNewBool(JtValue *root, JtValue **out, int b) {
  JtValue *v = documentValue(root, JT_BOOL);
  if (v)
    v->boolean = static_cast<uint8_t>(b);
  return handOut(out, v);
}

int jtNewInteger(JtValue *root, JtValue **out, int64_t n) {
  JtValue *v = documentValue(root, JT_INTEGER);
  if (v)
    v->integer = n;
  return handOut(out, v);
}

int jtNewReal(JtValue *root, JtValue **out, double x) {
  JtValue *v = documentValue(root, JT_REAL);
  if (v)
    v->real = x;
  return handOut(out, v);
}

int jtNewString(JtValue *root, JtValue **out, const char *s) {
  char *copy = documentString(root, s, strlen(s));
  // The characters are copied before the value is made, so a string value never appears with a
  // null string.
  JtValue *v = copy ? documentValue(root, JT_STRING) : nullptr;
  if (v)
    v->string = copy;
  return handOut(out, v);
}

// Appends in constant time through the last pointer. The child must not be in another list,
// because its next and parent are overwritten here.
void jtLinkLast(JtValue *container, JtValue *child) {
  JtContainer *c = container->container;
  child->parent = container;
  child->next = nullptr;
  if (c->last)
    c->last->next = child;
  else
    c->first = child;
  c->last = child;
  c->count++;
  // An index would now be short of the new child.
  c->index = nullptr;
}

int jtArrayAppend(JtValue *, JtValue *array, JtValue *element) {
  // The count before linking is the new element's zero-based position: the third element gets 2.
  // Linking first would make it one too high.
  element->index = array->container->count;
  jtLinkLast(array, element);
  return JT_OK;
}

int jtObjectAdd(JtValue *root, JtValue *object, const char *key,
                JtValue *member) {
  // The key is copied before the member is touched, so a failure leaves the object unchanged.
  // Existing keys are not searched, so adding the same key twice keeps both members.
  char *copy = documentString(root, key, strlen(key));
  if (!copy)
    return JT_ERR_NO_MEMORY;
  member->key = copy;
  jtLinkLast(object, member);
  return JT_OK;
}

// Adds a member made by a builder, passing a failure of either step on.
static int addMade(JtValue *root, JtValue *object, const char *key, int made,
                   JtValue *member) {
  // A failed builder has left member null, so it must not reach jtObjectAdd, which writes to it.
  if (made != JT_OK)
    return made;
  return jtObjectAdd(root, object, key, member);
}

int jtObjectAddBool(JtValue *root, JtValue *object, const char *key, int b) {
  JtValue *member;
  int made = jtNewBool(root, &member, b);
  return addMade(root, object, key, made, member);
}

int jtObjectAddString(JtValue *root, JtValue *object, const char *key,
                      const char *s) {
  JtValue *member;
  int made = jtNewString(root, &member, s);
  return addMade(root, object, key, made, member);
}

int jtObjectAddInteger(JtValue *root, JtValue *object, const char *key,
                       int64_t n) {
  JtValue *member;
  int made = jtNewInteger(root, &member, n);
  return addMade(root, object, key, made, member);
}

int jtObjectAddReal(JtValue *root, JtValue *object, const char *key, double x) {
  JtValue *member;
  int made = jtNewReal(root, &member, x);
  return addMade(root, object, key, made, member);
}

// ---------------------------------------------------------------------------
// Accessors

uint8_t jtGetBool(const JtValue *v) { return v->boolean; }
// The getters read the payload without checking the type, so the caller must have established it,
// for example with the predicates below.
int64_t jtGetInteger(const JtValue *v) { return v->integer; }
double jtGetReal(const JtValue *v) { return v->real; }
const char *jtGetString(const JtValue *v) { return v->string; }
int32_t jtChildCount(const JtValue *v) { return v->container->count; }

bool jtIsNull(const JtValue *v) { return v->type == JT_NULL; }
bool jtIsBool(const JtValue *v) { return v->type == JT_BOOL; }
bool jtIsInteger(const JtValue *v) { return v->type == JT_INTEGER; }
bool jtIsReal(const JtValue *v) { return v->type == JT_REAL; }
bool jtIsString(const JtValue *v) { return v->type == JT_STRING; }
bool jtIsObject(const JtValue *v) { return v->type == JT_OBJECT; }
bool jtIsArray(const JtValue *v) { return v->type == JT_ARRAY; }

JtValue *jtFirstChild(const JtValue *v) {
  // Scalars have no container, so the type bit is tested before the pointer is read. Null thus
  // means either a scalar or an empty container.
  if (!(v->type & JT_CONTAINER_BIT) || !v->container)
    return nullptr;
  return v->container->first;
}

JtValue *jtNextSibling(const JtValue *v) { return v->next; }

JtValue *jtArrayAt(const JtValue *v, int n) {
  if (v->type != JT_ARRAY || n < 0 || n >= v->container->count)
    return nullptr;
  // An array's index keeps list order, unlike an object's, so slot n is element n. Without an
  // index the list is walked n links from the first child.
  if (v->container->index)
    return v->container->index[n];
  JtValue *child = v->container->first;
  while (n-- > 0)
    child = child->next;
  return child;
}

// ---------------------------------------------------------------------------
// Path lookup

static bool keyEquals(const char *stored, const char *key, size_t length) {
  // The key is a slice of a path and need not end at length, so the comparison is bounded and the
  // stored key must end exactly there: "ab" does not match a stored "abc".
  return stored && strncmp(stored, key, length) == 0 && stored[length] == 0;
}

static JtValue *findMember(const JtValue *object, const char *key,
                           size_t length) {
  const JtContainer *c = object->container;
  if (c->index) {
    // Binary search over members sorted by key; a match, if there is one, lies in [low, high).
    int32_t low = 0, high = c->count;
    while (low < high) {
      int32_t middle = low + (high - low) / 2;
      JtValue *entry = c->index[middle];
      int order = strncmp(entry->key, key, length);
      if (order == 0) {
        if (entry->key[length] == 0)
          return entry;
        // Looking for "ab" at an entry "abc", strncmp gives 0 but the entry sorts after the key,
        // so the search must go on to the left.
        order = 1; // longer than the key and equal over its length
      }
      if (order > 0)
        high = middle;
      else
        low = middle + 1;
    }
    return nullptr;
  }
  for (JtValue *member = c->first; member; member = member->next)
    if (keyEquals(member->key, key, length))
      return member;
  return nullptr;
}

// Walks the path one step at a time: ".a[2].b" takes member a, its element 2, then member b. An
// empty path gives v itself. A missing member or element makes current null, which ends the loop
// and is returned.
JtValue *jtFind(const JtValue *v, const char *path) {
  JtValue *current = const_cast<JtValue *>(v);
  const char *p = path;
  while (*p && current) {
    if (*p == '.') {
      if (current->type != JT_OBJECT)
        return nullptr;
      // A final point stands for the object reached so far, so "." gives v and ".a." gives a,
      // provided each is an object.
      if (p[1] == 0)
        return current;
      const char *key = p + 1;
      const char *end = key;
      while (*end && *end != '.' && *end != '[')
        end++;
      // An empty key, as in "..a" or ".[0]", is a malformed path.
      if (end == key)
        return nullptr;
      current = findMember(current, key, static_cast<size_t>(end - key));
      p = end;
    } else if (*p == '[') {
      if (current->type != JT_ARRAY)
        return nullptr;
      // Empty brackets name the array itself and are accepted only at the end of the path.
      if (p[1] == ']')
        return p[2] == 0 ? current : nullptr;
      const char *digit = p + 1;
      int64_t n = 0;
      for (; *digit >= '0' && *digit <= '9'; digit++)
        if (n <= INT32_MAX)
          n = n * 10 + (*digit - '0');
      if (digit == p + 1 || *digit != ']' || n > INT32_MAX)
        return nullptr;
      current = jtArrayAt(current, static_cast<int>(n));
      p = digit + 1;
    } else {
      return nullptr;
    }
  }
  return current;
}

// ---------------------------------------------------------------------------
// Indexes

int jtCompareKeys(const void *a, const void *b) {
  // qsort passes pointers to the array slots, hence the extra dereference. Both keys must be
  // non-null. strcmp and the strncmp in findMember order bytes alike, which the binary search
  // depends on.
  const JtValue *first = *static_cast<JtValue *const *>(a);
  const JtValue *second = *static_cast<JtValue *const *>(b);
  return strcmp(first->key, second->key);
}

void jtBuildIndex(JtValue *root, JtValue *v) {
  // Depth first with a stack of its own, children in list order, so that
  // documents of any depth can be indexed.
  std::vector<JtValue *> pending{v};
  const JtValue *node = storageNode(root);
  while (!pending.empty()) {
    JtValue *current = pending.back();
    pending.pop_back();
    if (!(current->type & JT_CONTAINER_BIT))
      continue;
    JtContainer *c = current->container;
    // An empty container gets no index, and one that already has an index is not entered again.
    // The count check also means that a null array below can only be a failed allocation.
    if (c->count <= 0 || c->index)
      continue;
    JtValue **index =
        node->allocator->allocPointerArray(node->storage, c->count);
    if (!index)
      jtOutOfMemory();
    int32_t n = 0;
    for (JtValue *child = c->first; child && n < c->count; child = child->next)
      index[n++] = child;
    // Pushed in reverse so that the first child is popped first. This has to precede the sort,
    // which would replace list order by key order.
    for (int32_t i = n; i > 0; i--)
      pending.push_back(index[i - 1]);
    // Only the pointer array is sorted; the sibling links keep the order in which members were
    // added.
    if (current->type == JT_OBJECT)
      qsort(index, static_cast<size_t>(n), sizeof(JtValue *), jtCompareKeys);
    c->index = index;
  }
}

void jtSetRootValue(JtValue *root, const JtValue *source) {
  root->type = source->type;
  // The payload bytes carry a number or a pointer alike, so a container is shared with source, not
  // copied, and must live as long as root. The root's parent is left alone because it leads to the
  // storage.
  memcpy(&root->integer, &source->integer, sizeof(root->integer));
  jtBuildIndex(root, root);
}

// ---------------------------------------------------------------------------
// Bounded string copies

int jtCopyString(char *destination, const char *source, int64_t size) {
  // With no room even for a terminator, destination is not written at all.
  if (size <= 0)
    return 0;
  int64_t i = 0;
  // One byte is kept for the terminator: size 4 and "hello" store "hel" and return 3. The result
  // is the length stored, not the source length.
  for (; i < size - 1 && source[i]; i++)
    destination[i] = source[i];
  destination[i] = 0;
  return static_cast<int>(i);
}

int jtAppendString(char *destination, const char *source, int64_t size) {
  if (size <= 0)
    return 0;
  // size is the whole capacity of destination, existing text included, and bounds the search for
  // its end.
  const void *nul = memchr(destination, 0, static_cast<size_t>(size));
  // Text that fills the buffer without a terminator is cut to size - 1 bytes and nothing is
  // appended.
  if (!nul) {
    destination[size - 1] = 0;
    return static_cast<int>(size - 1);
  }
  int64_t length = static_cast<const char *>(nul) - destination;
  // The copy gets only the remaining room: with size 8 and "abcde" stored, "fghi" has 3 bytes,
  // adds "fg" and the result is 7.
  return static_cast<int>(length) +
         jtCopyString(destination + length, source, size - length);
}
