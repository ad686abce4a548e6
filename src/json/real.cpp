// Doubles to text and text to doubles through 60-bit fixed-point mantissas,
// independent of the C library's formatting and locale.
#include "json/real.h"
#include "json/internal.h"
#include "json/json.h"

#include <cinttypes>
#include <cmath>
#include <cstring>

void jtMulMantissa(JtMantissa *result, const JtMantissa *a,
                   const JtMantissa *b) {
  uint64_t t = ((uint64_t{a->low} * b->low) >> 32) + uint64_t{a->low} * b->high;
  uint64_t u = uint64_t{a->high} * b->low + (t & 0xFFFFFFFFu);
  uint64_t high = uint64_t{a->high} * b->high + (t >> 32) + (u >> 32);
  uint64_t product = (high << 4) | ((u & 0xFFFFFFFFu) >> 28);
  result->high = static_cast<uint32_t>(product >> 32);
  result->low = static_cast<uint32_t>(product);
}

static uint64_t multiply(uint64_t a, uint64_t b) {
  JtMantissa x{static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a)};
  JtMantissa y{static_cast<uint32_t>(b >> 32), static_cast<uint32_t>(b)};
  JtMantissa product;
  jtMulMantissa(&product, &x, &y);
  return (uint64_t{product.high} << 32) | product.low;
}

// m times the table power for k (the positive table for k > 0, the negative
// one for k < 0), whose exponent of the other base is added to or taken from
// exponent.
static uint64_t applyPower(uint64_t m, int k, const JtPower *positive,
                           const JtPower *negative, int &exponent) {
  if (k >= 1) {
    exponent += positive[k - 1].exponent;
    return multiply(m, positive[k - 1].mantissa);
  }
  if (k <= -1) {
    exponent -= negative[-k - 1].exponent;
    return multiply(m, negative[-k - 1].mantissa);
  }
  return m;
}

// ---------------------------------------------------------------------------
// Formatting

static const char zeros[] = "000000000000000000"; // 18

void jtFormatReal(char *text, double x) {
  // Texts the parser reads back: an exponent beyond the double range gives
  // the infinity again; JSON has no number for NaN, so it becomes null.
  if (std::isnan(x)) {
    strcpy(text, "null");
    return;
  }
  if (std::isinf(x)) {
    strcpy(text, x < 0 ? "-1.0E999" : "1.0E999");
    return;
  }
  int e = 0;
  double m = std::frexp(x, &e);
  char *out = text;
  if (m < 0) { // -0.0 counts as positive
    *out++ = '-';
    m = -m;
  }
  // |x| = M * 2^b with 2^60 <= M < 2^61, then M * 10^z.
  uint64_t mantissa = static_cast<uint64_t>(m * 9007199254740992.0) << 8;
  int b = e - 61;
  int z = 0;
  if (b > JT_BINARY_POWERS) {
    for (const JtLargePower &power : jtLargePowers)
      if (b >= power.binary) {
        mantissa = multiply(mantissa, power.twoOverTen);
        b -= power.binary;
        z += power.decimal;
      }
  } else if (b < -JT_BINARY_POWERS) {
    for (const JtLargePower &power : jtLargePowers)
      if (-b >= power.binary) {
        mantissa = multiply(mantissa, power.tenOverTwo);
        b += power.binary;
        z -= power.decimal;
      }
  }
  mantissa = applyPower(mantissa, b, jtPowersOfTwo, jtNegativePowersOfTwo, z);

  if (mantissa + 500 < 1000) {
    strcpy(out, "0.0");
    return;
  }
  uint64_t q = (mantissa + 500) / 1000; // 15 or 16 digits
  z += 3;
  while (q % 10 == 0) {
    q /= 10;
    z++;
  }
  char digits[24];
  int n = snprintf(digits, sizeof(digits), "%" PRIu64, q);

  if (z >= 0 && n + z <= 15)
    sprintf(out, "%s%.*s.0", digits, z, zeros);
  else if (z >= -15 && z < 0 && n <= -z)
    sprintf(out, "0.%.*s%s", -z - n, zeros, digits);
  else if (z >= -15 && z < 0)
    sprintf(out, "%.*s.%s", n + z, digits, digits + n + z);
  else if (n == 1)
    sprintf(out, "%c.0E%d", digits[0], z);
  else
    sprintf(out, "%c.%sE%d", digits[0], digits + 1, z + n - 1);
}

// ---------------------------------------------------------------------------
// Parsing

static int hexDigit(char c) {
  return jtHexValue(static_cast<unsigned char>(c));
}

namespace {
// Digits of one number: the first 15 significant ones in value, scaled by
// base^exponent.
struct Digits {
  uint64_t value = 0;
  int64_t exponent = 0;
  int significant = 0;
  bool any = false;
  bool point = false;

  void add(int digit, int base) {
    any = true;
    if (significant == 0 && digit == 0) {
      if (point)
        exponent--;
    } else if (significant < 15) {
      value =
          value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
      significant++;
      if (point)
        exponent--;
    } else if (!point) {
      exponent++;
    }
  }

  // Reads digits of the base with at most one point up to the first other
  // byte; a second point ends the scan with JT_REAL_SECOND_DOT.
  int scan(const char *&p, int base) {
    for (;; p++) {
      int digit = jtHexValue(static_cast<unsigned char>(*p));
      if (digit >= 0 && digit < base)
        add(digit, base);
      else if (*p == '.' && !point)
        point = true;
      else
        return *p == '.' ? JT_REAL_SECOND_DOT : JT_REAL_OK;
    }
  }
};
} // namespace

// The digits of an exponent after its letter; status 260 without digits,
// 261 at a significant digit beyond the allowed count.
static int readExponent(const char *&p, int64_t &exponent, int allowed) {
  bool negative = *p == '-';
  if (*p == '+' || *p == '-')
    p++;
  int64_t value = 0;
  int significant = 0;
  bool any = false;
  int status = JT_REAL_OK;
  for (; jtIsDigit(*p); p++) {
    any = true;
    if (significant == 0 && *p == '0')
      continue;
    if (significant == allowed) {
      status = JT_REAL_LONG_EXPONENT;
      break;
    }
    value = value * 10 + (*p - '0');
    significant++;
  }
  if (!any)
    return JT_REAL_NO_EXPONENT;
  exponent += negative ? -value : value;
  return status;
}

static int finishStatus(int status, const char *p, const char **end) {
  if (status == JT_REAL_OK && static_cast<unsigned char>(*p) > ' ')
    status = JT_REAL_TRAILING;
  if (end)
    *end = p;
  return status;
}

// v * 10^a rounded to 53 bits, for v != 0.
static double scaleDecimal(uint64_t v, int64_t a) {
  // Beyond the reach of the tables the value is out of the double range.
  if (a > 1319)
    return HUGE_VAL;
  if (a < -1319)
    return 0.0;
  int shift = __builtin_clzll(v) - 2; // highest set bit to bit 61
  v <<= shift;
  int e = -shift;
  if (a > 30) {
    for (const JtLargePower &power : jtLargePowers)
      if (power.decimal <= a) {
        v = multiply(v, power.tenOverTwo);
        a -= power.decimal;
        e += power.binary;
        if (a <= 30)
          break;
      }
  } else if (a < -30) {
    for (const JtLargePower &power : jtLargePowers)
      if (power.decimal <= -a) {
        v = multiply(v, power.twoOverTen);
        a += power.decimal;
        e -= power.binary;
        if (a >= -30)
          break;
      }
  }
  v = applyPower(v, static_cast<int>(a), jtPowersOfTen, jtNegativePowersOfTen,
                 e);
  int drop = (v >> 62) & 1 ? 10 : (v >> 61) & 1 ? 9 : 8;
  v = (v >> drop) + ((v >> (drop - 1)) & 1);
  return std::ldexp(static_cast<double>(v), e + drop);
}

// The hexadecimal form after "0x": hexadecimal digits with an optional
// point, then an optional binary exponent after 'p' of up to four
// significant decimal digits.
static int parseHex(double *result, const char *p, bool negative,
                    const char **end) {
  Digits digits;
  int status = digits.scan(p, 16);
  int64_t exponent = digits.exponent * 4;
  if (status == JT_REAL_OK && (*p == 'p' || *p == 'P')) {
    p++;
    status = readExponent(p, exponent, 4);
  }
  double value = 0.0;
  if (digits.value != 0) {
    if (exponent > 2000)
      exponent = 2000;
    if (exponent < -2000)
      exponent = -2000;
    value = std::ldexp(static_cast<double>(digits.value),
                       static_cast<int>(exponent));
    if (negative)
      value = -value;
  }
  *result = value;
  return finishStatus(status, p, end);
}

int jtParseReal(double *result, const char *text, const char **end) {
  const char *p = text;
  while (*p == ' ' || *p == '\t')
    p++;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-')
    p++;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      (hexDigit(p[2]) >= 0 || (p[2] == '.' && hexDigit(p[3]) >= 0)))
    return parseHex(result, p + 2, negative, end);

  Digits digits;
  int status = digits.scan(p, 10);
  if (!digits.any) {
    *result = 0.0;
    if (end)
      *end = text;
    return JT_REAL_NO_DIGITS;
  }
  int64_t a = digits.exponent;
  if (status == JT_REAL_OK && (*p == 'e' || *p == 'E')) {
    p++;
    status = readExponent(p, a, 3);
  }
  double value = 0.0;
  if (digits.value != 0) {
    value = a == 0 ? static_cast<double>(digits.value)
                   : scaleDecimal(digits.value, a);
    if (negative)
      value = -value;
  }
  *result = value;
  return finishStatus(status, p, end);
}
