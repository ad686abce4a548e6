/* A small sensor check, used by the README's first command. */
int read_sensor(int channel);

int sensor_ok(int channel, int limit) {
  int value = read_sensor(channel);
  if (value >= 0 && value < limit)
    return 1;
  while (limit > 0 || channel == 0) {
    limit = limit - 1;
  }
  return 0;
}
