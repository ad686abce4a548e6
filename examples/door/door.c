/* The door opens for a known badge while the alarm is off and the door is
   not locked. */
int door_opens(int badge_ok, int alarm_on, int locked) {
  if (badge_ok && !alarm_on && !locked)
    return 1;
  return 0;
}
