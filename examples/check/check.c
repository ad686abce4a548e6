/* A request is served when the user is logged in and has quota left. CHECK
   yields whether its condition holds, and counts the checks that fail. */
int failed_checks;
#define CHECK(cond) ((cond) ? 1 : (failed_checks++, 0))

int serve(int logged_in, int quota_left) {
  return CHECK(logged_in && quota_left > 0);
}
