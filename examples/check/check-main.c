/* Calls serve once with the two numbers of the command line. Not
   instrumented: only the code under test is. */
#include <stdio.h>
#include <stdlib.h>

int serve(int logged_in, int quota_left);

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LOGGED_IN QUOTA_LEFT\n", argv[0]);
    return 2;
  }
  printf("%d\n", serve(atoi(argv[1]), atoi(argv[2])));
  return 0;
}
