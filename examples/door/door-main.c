/* Calls door_opens once with the three numbers of the command line. Not
   instrumented: only the code under test is. */
#include <stdio.h>
#include <stdlib.h>

int door_opens(int badge_ok, int alarm_on, int locked);

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s BADGE_OK ALARM_ON LOCKED\n", argv[0]);
    return 2;
  }
  printf("%d\n", door_opens(atoi(argv[1]), atoi(argv[2]), atoi(argv[3])));
  return 0;
}
