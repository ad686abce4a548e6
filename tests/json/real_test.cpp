/*
 * Checks the conversion between doubles and text in both directions, and the fixed-point
 * arithmetic and power tables declared in the same headers. The conversion tests compare against
 * literal texts and values, including status codes and the number of bytes read. The table tests
 * can't rely on floating point, as its error would hide a wrong last bit, so they use a small
 * integer type of unlimited size and test each entry for being the nearest integer.
 */
#include "json/json.h"
#include "json/real.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

std::string format(double x) {
  // The array isn't initialised, so the string returned here depends on jtFormatReal ending its
  // text with a zero byte.
  char text[32];
  jtFormatReal(text, x);
  return text;
}

TEST(JsonReal, FormatsFixedAndScientificForms) {
  struct Case {
    double x;
    const char *text;
  };
  // The cases fix where the form changes: 1e14 and 1e-15 are still written out, 1e15 and 1e-16 get
  // an exponent. At least one digit follows the point in either form, and negative zero loses its
  // sign. A third and two thirds show rounding to 15 significant digits. NaN has no number text
  // and gives null.
  const Case cases[] = {
      {1e14, "100000000000000.0"},
      {1e15, "1.0E15"},
      {1e-15, "0.000000000000001"},
      {1e-16, "1.0E-16"},
      {-2.5e-20, "-2.5E-20"},
      {0.1, "0.1"},
      {0.2, "0.2"},
      {0.3, "0.3"},
      {1e308, "1.0E308"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {0.001234, "0.001234"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {123.456, "123.456"},
      {6.02214076e23, "6.02214076E23"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {9007199254740992.0, "9.00719925474099E15"},
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {125.0, "125.0"},
      {999999999999999.0, "999999999999999.0"},
      {1234567890123456.0, "1.234567890123456E15"}, // exact: 16 digits
      {0.000123, "0.000123"},
      {0.0123, "0.0123"},
      {12.0, "12.0"},
      {std::numeric_limits<double>::infinity(), "1.0E999"},
      {-std::numeric_limits<double>::infinity(), "-1.0E999"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(format(c.x), c.text) << c.text;
}

TEST(JsonReal, ParsesWithStatus) {
  struct Case {
    const char *text;
    double value;
    int status;
    int consumed; // bytes up to the end of the scanned number
  };
  // Digits after the fifteenth count as zeros, so 12345678901234567890.5 reads as 123456789012345
  // * 10^5. An exponent is taken up to three digits, leading zeros aside: 1e1000 stops after
  // 1e100, while 1e0005 is read whole. A blank ends the number without an error, another character
  // gives a status of its own. Hexadecimal input may have a fraction and a binary exponent:
  // 0X1.8P1 is 1.5 * 2 = 3.
  const Case cases[] = {
      {"1.5", 1.5, JT_REAL_OK, 3},
      {"-0.25", -0.25, JT_REAL_OK, 5},
      {"1.0e3", 1000.0, JT_REAL_OK, 5},
      {"0.000123", 0.000123, JT_REAL_OK, 8},
      {"123456.789e3", 123456789.0, JT_REAL_OK, 12},
      {"1.5x", 1.5, JT_REAL_TRAILING, 3},
      {"1.5 x", 1.5, JT_REAL_OK, 3},
      {"12345678901234567890.5", 12345678901234500000.0, JT_REAL_OK, 22},
      {"1e1000", 1e100, JT_REAL_LONG_EXPONENT, 5},
      {"1e", 1.0, JT_REAL_NO_EXPONENT, 2},
      {"e", 0.0, JT_REAL_NO_DIGITS, 0},
      {".", 0.0, JT_REAL_NO_DIGITS, 0},
      {"", 0.0, JT_REAL_NO_DIGITS, 0},
      {"1e5.5", 100000.0, JT_REAL_TRAILING, 3},
      {"1.2.3", 1.2, JT_REAL_SECOND_DOT, 3},
      {" \t+2.5", 2.5, JT_REAL_OK, 6},
      {"1E+2", 100.0, JT_REAL_OK, 4},
      {"25e-1", 2.5, JT_REAL_OK, 5},
      {"1e0005", 100000.0, JT_REAL_OK, 6},
      {"0.0000000000000000000000000000000001", 1e-34, JT_REAL_OK, 36},
      {"1e308", 1e308, JT_REAL_OK, 5},
      {"1e-300", 1e-300, JT_REAL_OK, 6},
      {"-.5", -0.5, JT_REAL_OK, 3},
      {"0x1p3", 8.0, JT_REAL_OK, 5},
      {"0x.8", 0.5, JT_REAL_OK, 4},
      {"-0x10", -16.0, JT_REAL_OK, 5},
      {"0X1.8P1", 3.0, JT_REAL_OK, 7},
      {"0xAp-1", 5.0, JT_REAL_OK, 6},
      {"0x", 0.0, JT_REAL_TRAILING, 1},
  };
  for (const Case &c : cases) {
    // Starts at a value that no case expects, so a call that returned a status without storing a
    // result would fail, also for texts without digits.
    double value = -123.0;
    const char *end = nullptr;
    EXPECT_EQ(jtParseReal(&value, c.text, &end), c.status) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
}

TEST(JsonReal, ZeroIsAlwaysPositive) {
  double value = 1.0;
  EXPECT_EQ(jtParseReal(&value, "-0.0", nullptr), JT_REAL_OK);
  EXPECT_EQ(value, 0.0);
  // Needed besides the comparison above, since -0.0 == 0.0 holds and would let a negative zero
  // pass.
  EXPECT_FALSE(std::signbit(value));
  EXPECT_EQ(jtParseReal(&value, "-", nullptr), JT_REAL_NO_DIGITS);
  EXPECT_FALSE(std::signbit(value));
}

TEST(JsonReal, ExponentsBeyondTheDoubleRangeSaturate) {
  double value = 0.0;
  jtParseReal(&value, "1e400", nullptr);
  EXPECT_TRUE(std::isinf(value));
  jtParseReal(&value, "1e-400", nullptr);
  EXPECT_EQ(value, 0.0);
  // Digits beyond the fifteenth raise the exponent past the tables' reach.
  std::string huge = "1" + std::string(1400, '0');
  jtParseReal(&value, huge.c_str(), nullptr);
  EXPECT_TRUE(std::isinf(value));
  // The value is 10^-1401, written without an exponent, so the scale comes from counting the zeros
  // after the point.
  std::string tiny = "0." + std::string(1400, '0') + "1";
  jtParseReal(&value, tiny.c_str(), nullptr);
  EXPECT_EQ(value, 0.0);
}

TEST(JsonReal, FormattedTextParsesBack) {
  // Every text of at most 15 significant digits gives back its double.
  for (double x : {1.0, 100.0, 1e14, 1e15, 0.5, 0.001234, 1e-15, 1e-16, 1.5,
                   123.456, 0.1, 0.2, 0.3, -2.5e-20, 6.02214076e23, 1e308,
                   std::numeric_limits<double>::denorm_min()}) {
    double back = 0.0;
    EXPECT_EQ(jtParseReal(&back, format(x).c_str(), nullptr), JT_REAL_OK);
    EXPECT_EQ(back, x) << format(x);
  }
}

// ---------------------------------------------------------------------------
// Mantissa product

uint64_t multiply(uint64_t a, uint64_t b) {
  // Splits both factors into 32-bit halves, high half first, and joins the result the same way, so
  // the tests can work with plain 64-bit numbers.
  JtMantissa x{static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a)};
  JtMantissa y{static_cast<uint32_t>(b >> 32), static_cast<uint32_t>(b)};
  JtMantissa r{0, 0};
  jtMulMantissa(&r, &x, &y);
  return (uint64_t{r.high} << 32) | r.low;
}

TEST(JsonReal, MulMantissaIsTheProductShiftedBy60) {
  // The number 2^60 stands for 1.0, so multiplying by it must change nothing. Read this way, the
  // product of 2^63 and 3 * 2^58 below is 8 * 0.75 = 6, which is 3 * 2^61.
  const uint64_t one = uint64_t{1} << 60;
  EXPECT_EQ(multiply(one, one), one);
  EXPECT_EQ(multiply(one, 12345), 12345u);
  EXPECT_EQ(multiply(uint64_t{1} << 63, 3 * (uint64_t{1} << 58)),
            3 * (uint64_t{1} << 61));
  EXPECT_EQ(multiply(uint64_t{1} << 63, uint64_t{1} << 63), 0u); // 2^66 cut
  // The exact product divided by 2^60 is 2^60 - 2 plus a tiny fraction, which shows that the
  // result is cut off and not rounded up.
  EXPECT_EQ(multiply(one - 1, one - 1), one - 2);
  // The sequence starts from a fixed seed and wraps around in unsigned arithmetic, so a failure
  // repeats on each run. Shifting b by 0 to 7 bits varies its size.
  uint64_t seed = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 1000; i++) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    uint64_t a = seed;
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    uint64_t b = seed >> (i % 8);
    unsigned __int128 exact = static_cast<unsigned __int128>(a) * b;
    EXPECT_EQ(multiply(a, b), static_cast<uint64_t>(exact >> 60));
  }
}

// ---------------------------------------------------------------------------
// Tables, checked with exact integer arithmetic.

// Unsigned integer of any size, little-endian 32-bit limbs.
struct Big {
  // The top limbs may be zero, as even Big(1) starts with two, so the number of limbs says nothing
  // about which value is larger.
  std::vector<uint32_t> limbs;

  explicit Big(uint64_t v = 0) {
    limbs = {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  }
  Big &times(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t &limb : limbs) {
      // Can't overflow: the largest limb times the largest factor plus the largest carry stays
      // below 2^64. The multiplication is done in place, and returning the object lets calls be
      // chained.
      uint64_t t = uint64_t{limb} * m + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry)
      limbs.push_back(static_cast<uint32_t>(carry));
    return *this;
  }
  Big &timesPow(uint32_t base, int exponent) {
    for (int i = 0; i < exponent; i++)
      times(base);
    return *this;
  }
  int compare(const Big &other) const {
    // Limbs that one side lacks count as zero, so numbers with different numbers of leading zero
    // limbs still compare by value.
    size_t n = std::max(limbs.size(), other.limbs.size());
    for (size_t i = n; i-- > 0;) {
      uint32_t a = i < limbs.size() ? limbs[i] : 0;
      uint32_t b = i < other.limbs.size() ? other.limbs[i] : 0;
      if (a != b)
        return a < b ? -1 : 1;
    }
    return 0;
  }
  // |this - other|
  Big distance(const Big &other) const {
    const Big &high = compare(other) >= 0 ? *this : other;
    const Big &low = compare(other) >= 0 ? other : *this;
    Big result;
    // The larger number sets the length. Should the smaller one have more limbs, the surplus ones
    // are zero and can be left out.
    result.limbs.assign(high.limbs.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < high.limbs.size(); i++) {
      int64_t t = int64_t{high.limbs[i]} - borrow -
                  (i < low.limbs.size() ? int64_t{low.limbs[i]} : 0);
      // A negative difference borrows 2^32 from the next limb: 0 - 1 stores 0xFFFFFFFF here and
      // takes 1 off the limb above.
      borrow = t < 0;
      result.limbs[i] = static_cast<uint32_t>(t + (borrow << 32));
    }
    return result;
  }
};

Big pow2(int n) { return Big(1).timesPow(2, n); }
Big pow10(int n) { return Big(1).timesPow(10, n); }

Big product(const Big &a, const Big &b) {
  Big result;
  result.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
  for (size_t i = 0; i < a.limbs.size(); i++) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.limbs.size(); j++) {
      // The largest possible sum, a full product plus the limb already there plus the carry, is
      // exactly 2^64 - 1 and still fits.
      uint64_t t =
          uint64_t{a.limbs[i]} * b.limbs[j] + result.limbs[i + j] + carry;
      result.limbs[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    // Assigned, not added, because earlier rows ended one limb lower and this one is still zero.
    result.limbs[i + b.limbs.size()] = static_cast<uint32_t>(carry);
  }
  return result;
}

// m / 2^60 is numerator / denominator rounded to the nearest integer:
// |m * denominator - numerator * 2^60| * 2 <= denominator.
void expectNearest(uint64_t m, Big numerator, const Big &denominator,
                   const std::string &what) {
  // The numerator is passed by value since it's scaled here. Multiplying both sides out avoids a
  // division: for 2 / 10 the mantissa is off by 2 after multiplying by 10, and doubled that is 4,
  // within the limit of 10.
  numerator.timesPow(2, 60);
  Big error = product(Big(m), denominator).distance(numerator).times(2);
  EXPECT_LE(error.compare(denominator), 0) << what;
}

TEST(JsonReal, LargePowerMantissasAreNearest) {
  // Each pair is chosen so that 2^binary and 10^decimal nearly agree, which keeps both quotients
  // close to 1. Both lists must have an entry for each of the JT_LARGE_POWERS rows, in the table's
  // order.
  const int binary[] = {970, 877, 681, 588, 485, 392, 196, 93};
  const int decimal[] = {292, 264, 205, 177, 146, 118, 59, 28};
  for (int i = 0; i < JT_LARGE_POWERS; i++) {
    const JtLargePower &p = jtLargePowers[i];
    EXPECT_EQ(p.binary, binary[i]);
    EXPECT_EQ(p.decimal, decimal[i]);
    std::string row = std::to_string(p.binary);
    expectNearest(p.twoOverTen, pow2(p.binary), pow10(p.decimal), row);
    expectNearest(p.tenOverTwo, pow10(p.decimal), pow2(p.binary), row);
  }
  // 2^970 / 10^292 is about 0.99792; 2^93 / 10^28 about 0.99035.
  EXPECT_NEAR(jtLargePowers[0].twoOverTen / std::ldexp(1.0, 60), 0.99792, 1e-5);
  EXPECT_NEAR(jtLargePowers[7].twoOverTen / std::ldexp(1.0, 60), 0.99035, 1e-5);
}

const uint64_t one = uint64_t{1} << 60;

// Entry k - 1 of the table is base^k (or base^-k) = m / 2^60 * other^e (or
// other^-e), with m the nearest integer and m / 2^60 in [1 / lowest, 1).
void expectPowerTable(const JtPower *table, int count, uint32_t base,
                      uint32_t other, bool negative, uint64_t lowest) {
  for (int k = 1; k <= count; k++) {
    const JtPower &p = table[k - 1];
    Big power = Big(1).timesPow(base, k);
    // Exponents are stored without a sign, also for negative powers. There the quotient turns
    // round: 2^-4 is 0.625 * 10^-1, so its mantissa is 10^1 / 2^4 and not 2^4 / 10^1.
    Big scale = Big(1).timesPow(other, p.exponent);
    std::string what =
        std::to_string(base) + "^" + (negative ? "-" : "") + std::to_string(k);
    if (negative)
      expectNearest(p.mantissa, scale, power, what);
    else
      expectNearest(p.mantissa, power, scale, what);
    // Multiplying instead of dividing keeps the lower bound exact, and a mantissa below 2^60 times
    // 10 still fits into 64 bits.
    EXPECT_GE(p.mantissa * lowest, one) << what;
    EXPECT_LT(p.mantissa, one) << what;
  }
}

TEST(JsonReal, PowersOfTwoAreNormalisedNearestMantissas) {
  // The scale is a power of ten here, so a mantissa can go down to a tenth; the tables of powers
  // of ten below scale by two and must reach a half.
  expectPowerTable(jtPowersOfTwo, JT_BINARY_POWERS, 2, 10, false, 10);
  expectPowerTable(jtNegativePowersOfTwo, JT_BINARY_POWERS, 2, 10, true, 10);
  // 2^1 as 0.2, 2^3 as 0.8, 2^4 as 0.16, 2^10 as 0.1024
  EXPECT_EQ(jtPowersOfTwo[0].exponent, 1);
  EXPECT_EQ(jtPowersOfTwo[2].exponent, 1);
  EXPECT_EQ(jtPowersOfTwo[3].exponent, 2);
  EXPECT_EQ(jtPowersOfTwo[9].exponent, 4);
  // 2^-1 as 0.5, 2^-4 as 0.625, 2^-10 as 0.9765625 (all exact)
  EXPECT_EQ(jtNegativePowersOfTwo[0].exponent, 0);
  EXPECT_EQ(jtNegativePowersOfTwo[0].mantissa, one / 2);
  EXPECT_EQ(jtNegativePowersOfTwo[3].exponent, 1);
  EXPECT_EQ(jtNegativePowersOfTwo[3].mantissa, one / 8 * 5);
  EXPECT_EQ(jtNegativePowersOfTwo[9].exponent, 3);
  // Divides first, which is exact for a power of two, because 2^60 * 1000 would overflow 64 bits.
  EXPECT_EQ(jtNegativePowersOfTwo[9].mantissa, one / 1024 * 1000);
}

TEST(JsonReal, PowersOfTenAreNormalisedNearestMantissas) {
  expectPowerTable(jtPowersOfTen, JT_DECIMAL_POWERS, 10, 2, false, 2);
  expectPowerTable(jtNegativePowersOfTen, JT_DECIMAL_POWERS, 10, 2, true, 2);
  // 10 as 0.625 * 2^4, 100 as 0.78125 * 2^7 (exact)
  EXPECT_EQ(jtPowersOfTen[0].exponent, 4);
  EXPECT_EQ(jtPowersOfTen[0].mantissa, one / 8 * 5);
  EXPECT_EQ(jtPowersOfTen[1].exponent, 7);
  EXPECT_EQ(jtPowersOfTen[1].mantissa, one / 128 * 100);
  // 0.1 as 0.8 * 2^-3, 0.01 as 0.64 * 2^-6
  EXPECT_EQ(jtNegativePowersOfTen[0].exponent, 3);
  // Neither 0.1 nor 0.01 has an exact binary mantissa, so just their exponents are compared here;
  // the mantissas are covered by the nearest-integer check above.
  EXPECT_EQ(jtNegativePowersOfTen[1].exponent, 6);
}

} // namespace
