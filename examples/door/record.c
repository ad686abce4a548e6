/* Probe functions that record their calls, linked instead of kv7pp.c: each
   call writes a line to standard error with the condition's value and the
   caller's address, as an address in the program file (less one, so that it
   lies inside the call instruction) for llvm-symbolizer or addr2line.
   A program instrumented with numbered probes needs kv7__gammaN and
   kv7__deltaN as well. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>

static void record(const char *value, void *caller) {
  Dl_info info;
  struct link_map *map;
  if (dladdr1(caller, &info, (void **)&map, RTLD_DL_LINKMAP))
    fprintf(stderr, "%s %#lx\n", value,
            (unsigned long)caller - (unsigned long)map->l_addr - 1);
}

__attribute__((noinline)) void kv7__alpha(void) {
  record("true", __builtin_return_address(0));
}

__attribute__((noinline)) void kv7__beta(void) {
  record("false", __builtin_return_address(0));
}
