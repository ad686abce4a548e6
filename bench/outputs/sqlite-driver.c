/* Runs an SQL script against a database file and prints every row and
 * every error, so that two builds of SQLite can be compared by their
 * output. Statements that fail are reported and the script goes on.
 * Usage: sqlite-driver SCRIPT DATABASE
 * Exit status: the number of failed statements (at most 100). */
#include "sqlite3.h"
#include <stdio.h>
#include <stdlib.h>

static char *read_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return NULL;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc(size + 1);
  if (fread(text, 1, size, f) != (size_t)size) {
    fclose(f);
    free(text);
    return NULL;
  }
  text[size] = 0;
  fclose(f);
  return text;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SCRIPT DATABASE\n", argv[0]);
    return 101;
  }
  char *script = read_file(argv[1]);
  sqlite3 *db;
  if (!script || sqlite3_open(argv[2], &db) != SQLITE_OK) {
    fprintf(stderr, "cannot open %s or %s\n", argv[1], argv[2]);
    return 102;
  }
  int failed = 0, statements = 0;
  const char *next = script;
  while (*next) {
    sqlite3_stmt *stmt = NULL;
    const char *tail;
    if (sqlite3_prepare_v2(db, next, -1, &stmt, &tail) != SQLITE_OK) {
      printf("error: %s\n", sqlite3_errmsg(db));
      failed++;
      /* Skip to the end of the statement that failed to prepare. */
      while (*next && *next != ';')
        next++;
      if (*next)
        next++;
      continue;
    }
    next = tail;
    if (!stmt)
      continue;
    statements++;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      int n = sqlite3_column_count(stmt);
      for (int i = 0; i < n; i++) {
        const unsigned char *v = sqlite3_column_text(stmt, i);
        printf("%s%s", i ? "|" : "", v ? (const char *)v : "NULL");
      }
      printf("\n");
    }
    if (rc != SQLITE_DONE) {
      printf("error: %s\n", sqlite3_errmsg(db));
      failed++;
    }
    sqlite3_finalize(stmt);
  }
  printf("statements %d, failed %d, total changes %d\n", statements, failed,
         sqlite3_total_changes(db));
  sqlite3_close(db);
  free(script);
  return failed > 100 ? 100 : failed;
}
