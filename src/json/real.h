// Fixed-point arithmetic and power tables behind jtFormatReal and
// jtParseReal. Mantissas are unsigned 64-bit numbers with 60 fraction bits:
// m stands for m / 2^60. Every table mantissa is the exact value times 2^60
// rounded to the nearest integer.
#ifndef QUILLON_JSON_REAL_H
#define QUILLON_JSON_REAL_H

#include <cstdint>

struct JtMantissa {
  uint32_t high;
  uint32_t low;
};

// The 128-bit product of a and b shifted right by 60, truncated to 64 bits.
void jtMulMantissa(JtMantissa *result, const JtMantissa *a,
                   const JtMantissa *b);

// 2^binary is close to 10^decimal; both quotients are close to 1.
struct JtLargePower {
  int binary;
  int decimal;
  uint64_t twoOverTen; // 2^binary / 10^decimal
  uint64_t tenOverTwo; // 10^decimal / 2^binary
};
constexpr int JT_LARGE_POWERS = 8;
extern const JtLargePower jtLargePowers[JT_LARGE_POWERS];

// A power of one base as a mantissa times a power of the other base.
struct JtPower {
  uint64_t mantissa;
  int exponent;
};

// 2^k = mantissa * 10^exponent and 2^-k = mantissa * 10^-exponent, with the
// mantissa in [0.1, 1); entry k - 1 for k = 1 to 102.
constexpr int JT_BINARY_POWERS = 102;
extern const JtPower jtPowersOfTwo[JT_BINARY_POWERS];
extern const JtPower jtNegativePowersOfTwo[JT_BINARY_POWERS];

// 10^k = mantissa * 2^exponent and 10^-k = mantissa * 2^-exponent, with the
// mantissa in [0.5, 1); entry k - 1 for k = 1 to 30.
constexpr int JT_DECIMAL_POWERS = 30;
extern const JtPower jtPowersOfTen[JT_DECIMAL_POWERS];
extern const JtPower jtNegativePowersOfTen[JT_DECIMAL_POWERS];

#endif
