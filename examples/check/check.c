/* A request is served when the user is logged in and has quota left. CHECK
   leaves the function with 0 as soon as its condition is false. */
#define CHECK(cond) if (!(cond)) return 0

int serve(int logged_in, int quota_left) {
  CHECK(logged_in && quota_left > 0);
  return 1;
}
