/*
 * Applies brightness and contrast (eq) to one 8-bit plane, and hue and saturation rotation to a
 * pair of chroma planes, in fixed point with 16 fraction bits. EqCoefficients and HueCoefficients
 * turn settings of -100..100 into integer coefficients. The scalar, SSE2 and AVX2 kernel sets
 * compute the same formulas. The vector sets take 16 or 32 samples per step and end each row with
 * the scalar loop. The list of sets is built once, and ActiveKernels hands out its last, widest
 * entry.
 */
#include "filters/Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
// Defined for any x86 GCC-style build even without -mavx2: the AVX2 functions carry their own
// target attribute and are only listed after a run-time CPU check.
#define TW_KERNELS_AVX2 1
#endif

namespace tw::kernels {

namespace {

// Out-of-range settings act like -100 or 100.
int Limit100(int AValue) { return std::clamp(AValue, -100, 100); }

// Example: -5 gives 0, 300 gives 255.
uint8_t Saturate(int AValue) { return static_cast<uint8_t>(AValue < 0 ? 0 : AValue > 255 ? 255 : AValue); }

// ---------------------------------------------------------------------------------------------
// Plain C++. Also the tails of the vector loops: they end on the same sample values.

void EqRowScalar(uint8_t* ADst, const uint8_t* ASrc, int AFrom, int AWidth, TEqCoefficients ACoef) {
  // floor(s * Factor / 65536) + Offset, then limited to 0..255.
  for (int x = AFrom; x < AWidth; ++x) ADst[x] = Saturate(((ASrc[x] * ACoef.Factor) >> 16) + ACoef.Offset);
}

// After >> 16 the 128 * 65536 part re-centres the result on 128, and 32768 rounds to nearest.
constexpr int kHueRound = 128 * 65536 + 32768;  // 8421376

void HueRowScalar(uint8_t* ADstU, uint8_t* ADstV, const uint8_t* ASrcU, const uint8_t* ASrcV, int AFrom, int AWidth,
                  THueCoefficients ACoef) {
  for (int x = AFrom; x < AWidth; ++x) {
    // Chroma is centred on 128, so u and v lie in -128..127.
    const int u = ASrcU[x] - 128;
    const int v = ASrcV[x] - 128;
    // >> on a negative int rounds down (C++20): the floor the formula asks for.
    ADstU[x] = Saturate((ACoef.C * u - ACoef.S * v + kHueRound) >> 16);
    // Rotation u' = C*u - S*v, v' = S*u + C*v. Example: C 65536, S 0, source 100 (u -28):
    // (-1835008 + 8421376) >> 16 = floor(100.5) = 100, the input unchanged.
    ADstV[x] = Saturate((ACoef.S * u + ACoef.C * v + kHueRound) >> 16);
  }
}

void EqScalar(uint8_t* ADst, ptrdiff_t ADstStride, const uint8_t* ASrc, ptrdiff_t ASrcStride, int AWidth,
              int AHeight, TEqCoefficients ACoef) {
  // Strides step whole rows, so padded rows and different source and destination layouts work;
  // width counts only the samples written.
  for (int y = 0; y < AHeight; ++y, ADst += ADstStride, ASrc += ASrcStride) EqRowScalar(ADst, ASrc, 0, AWidth, ACoef);
}

void HueScalar(uint8_t* ADstU, uint8_t* ADstV, ptrdiff_t ADstStrideU, ptrdiff_t ADstStrideV, const uint8_t* ASrcU,
               const uint8_t* ASrcV, ptrdiff_t ASrcStrideU, ptrdiff_t ASrcStrideV, int AWidth, int AHeight,
               THueCoefficients ACoef) {
  for (int y = 0; y < AHeight; ++y) {
    HueRowScalar(ADstU, ADstV, ASrcU, ASrcV, 0, AWidth, ACoef);
    ADstU += ADstStrideU;
    ADstV += ADstStrideV;
    ASrcU += ASrcStrideU;
    ASrcV += ASrcStrideV;
  }
}

// ---------------------------------------------------------------------------------------------
// SSE2. eq in 16 bits: factor = hi * 65536 + lo with hi 0..2, and
// (s * factor) >> 16 = s * hi + ((s * lo) >> 16), the latter an unsigned high-half multiply.
// Results lie in -384..893 before the saturating pack to 0..255.
//
// hue with pmaddwd: each position becomes the pair of words (x * 256, x) for x = u or v
// (-128..127), and c = cH * 256 + cL with cH = c >> 8 (-512..512) and cL = c & 255, so that one
// multiply-add of the pair with (cH, cL) gives c * x exactly in 32 bits. Then
// floor((X + 8421376) / 65536) limited to 0..255 is floor((X + 32768) / 65536) limited to
// -128..127 (two signed saturating packs), plus 128 (the sign bit flipped).

#if defined(__SSE2__)

template <int FHi>
inline __m128i EqWords128(__m128i AWords, __m128i ALo, __m128i AOffset) {
  __m128i r;
  // FHi is Factor >> 16. It reaches 2 only at Factor 131072 (contrast 100), where lo is 0, so
  // doubling is the whole product.
  if constexpr (FHi == 2) {
    r = _mm_add_epi16(AWords, AWords);  // lo is 0
  } else {
    // Unsigned high-half multiply: lo may exceed 32767, and s is a zero-extended 0..255.
    r = _mm_mulhi_epu16(AWords, ALo);
    if constexpr (FHi == 1) r = _mm_add_epi16(r, AWords);
  }
  return _mm_add_epi16(r, AOffset);
}

template <int FHi>
void EqRowsSSE2(uint8_t* ADst, ptrdiff_t ADstStride, const uint8_t* ASrc, ptrdiff_t ASrcStride, int AWidth,
                int AHeight, TEqCoefficients ACoef) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_set1_epi16(static_cast<short>(ACoef.Factor & 0xffff));
  // Offset lies in -384..127, so it fits the signed word.
  const __m128i offset = _mm_set1_epi16(static_cast<short>(ACoef.Offset));
  for (int y = 0; y < AHeight; ++y, ADst += ADstStride, ASrc += ASrcStride) {
    int x = 0;
    // 16 samples per step; EqRowScalar finishes the rest of the row from x.
    for (; x + 16 <= AWidth; x += 16) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ASrc + x));
      // Unpacking against zero widens the bytes to unsigned words: samples 0-7, then 8-15.
      const __m128i a = EqWords128<FHi>(_mm_unpacklo_epi8(s, zero), lo, offset);
      const __m128i b = EqWords128<FHi>(_mm_unpackhi_epi8(s, zero), lo, offset);
      // packus limits the signed words to 0..255, as Saturate does.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ADst + x), _mm_packus_epi16(a, b));
    }
    EqRowScalar(ADst, ASrc, x, AWidth, ACoef);
  }
}

void EqSSE2(uint8_t* ADst, ptrdiff_t ADstStride, const uint8_t* ASrc, ptrdiff_t ASrcStride, int AWidth, int AHeight,
            TEqCoefficients ACoef) {
  // Example: contrast 50 gives Factor 98304, so hi 1 and lo 32768.
  switch (ACoef.Factor >> 16) {
    case 0: EqRowsSSE2<0>(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ACoef); return;
    case 1: EqRowsSSE2<1>(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ACoef); return;
    default: EqRowsSSE2<2>(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ACoef); return;
  }
}

// The word pairs (x * 256, x) of 16 signed bytes: positions 0-3, 4-7, 8-11, 12-15.
inline void HuePairs128(__m128i ASigned, __m128i (&APairs)[4]) {
  const __m128i zero = _mm_setzero_si128();
  // The signed byte goes into the high byte of each word, giving x * 256.
  const __m128i high0 = _mm_unpacklo_epi8(zero, ASigned);  // x * 256
  const __m128i high1 = _mm_unpackhi_epi8(zero, ASigned);
  // The arithmetic shift gets x back with its sign.
  const __m128i low0 = _mm_srai_epi16(high0, 8);  // x
  const __m128i low1 = _mm_srai_epi16(high1, 8);
  // Each 32-bit lane now holds (x * 256, x); four samples per register.
  APairs[0] = _mm_unpacklo_epi16(high0, low0);
  APairs[1] = _mm_unpackhi_epi16(high0, low0);
  APairs[2] = _mm_unpacklo_epi16(high1, low1);
  APairs[3] = _mm_unpackhi_epi16(high1, low1);
}

// (cH, cL) as the two words of a 32-bit lane.
int PairOf(int ACoef) {
  // Example: c = -300 gives cH = -2 and cL = 212, and -2 * 256 + 212 = -300. cH goes in the low
  // word so that it meets x * 256.
  const uint32_t high = static_cast<uint32_t>(ACoef >> 8) & 0xffff;  // arithmetic shift: floor
  const uint32_t low = static_cast<uint32_t>(ACoef & 255);
  return static_cast<int>((low << 16) | high);
}

void HueSSE2(uint8_t* ADstU, uint8_t* ADstV, ptrdiff_t ADstStrideU, ptrdiff_t ADstStrideV, const uint8_t* ASrcU,
             const uint8_t* ASrcV, ptrdiff_t ASrcStrideU, ptrdiff_t ASrcStrideV, int AWidth, int AHeight,
             THueCoefficients ACoef) {
  const __m128i c = _mm_set1_epi32(PairOf(ACoef.C));
  const __m128i s = _mm_set1_epi32(PairOf(ACoef.S));
  // The coefficient pair of -S, so one add gives C*u - S*v.
  const __m128i negS = _mm_set1_epi32(PairOf(-ACoef.S));
  // Only the rounding half: the 128 * 65536 part is the xor with sign after packing.
  const __m128i round = _mm_set1_epi32(32768);
  const __m128i sign = _mm_set1_epi8(static_cast<char>(0x80));
  for (int y = 0; y < AHeight; ++y) {
    int x = 0;
    for (; x + 16 <= AWidth; x += 16) {
      __m128i u[4], v[4];
      // xor with 0x80 turns 0..255 into the signed value - 128, the u or v of the scalar loop.
      HuePairs128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ASrcU + x)), sign), u);
      HuePairs128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ASrcV + x)), sign), v);
      __m128i nu[4], nv[4];
      for (int i = 0; i < 4; ++i) {
        nu[i] = _mm_add_epi32(_mm_madd_epi16(u[i], c), _mm_madd_epi16(v[i], negS));
        nv[i] = _mm_add_epi32(_mm_madd_epi16(u[i], s), _mm_madd_epi16(v[i], c));
        // Arithmetic shift floors, as >> does in HueRowScalar.
        nu[i] = _mm_srai_epi32(_mm_add_epi32(nu[i], round), 16);
        nv[i] = _mm_srai_epi32(_mm_add_epi32(nv[i], round), 16);
      }
      // Both packs saturate to -128..127; the xor then adds 128. Example: 150 becomes 127, then
      // 255.
      const __m128i outU = _mm_packs_epi16(_mm_packs_epi32(nu[0], nu[1]), _mm_packs_epi32(nu[2], nu[3]));
      const __m128i outV = _mm_packs_epi16(_mm_packs_epi32(nv[0], nv[1]), _mm_packs_epi32(nv[2], nv[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ADstU + x), _mm_xor_si128(outU, sign));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ADstV + x), _mm_xor_si128(outV, sign));
    }
    // The last fewer-than-16 samples of the row.
    HueRowScalar(ADstU, ADstV, ASrcU, ASrcV, x, AWidth, ACoef);
    ADstU += ADstStrideU;
    ADstV += ADstStrideV;
    ASrcU += ASrcStrideU;
    ASrcV += ASrcStrideV;
  }
}

#endif  // __SSE2__

// ---------------------------------------------------------------------------------------------
// AVX2: the same in 256 bits. Unpacking and packing work within each 128-bit half, so the
// samples come out in their order without a permute.

#if defined(TW_KERNELS_AVX2)

template <int FHi>
__attribute__((target("avx2"))) inline __m256i EqWords256(__m256i AWords, __m256i ALo, __m256i AOffset) {
  __m256i r;
  if constexpr (FHi == 2) {
    r = _mm256_add_epi16(AWords, AWords);
  } else {
    r = _mm256_mulhi_epu16(AWords, ALo);
    if constexpr (FHi == 1) r = _mm256_add_epi16(r, AWords);
  }
  return _mm256_add_epi16(r, AOffset);
}

template <int FHi>
__attribute__((target("avx2"))) void EqRowsAVX2(uint8_t* ADst, ptrdiff_t ADstStride, const uint8_t* ASrc,
                                                ptrdiff_t ASrcStride, int AWidth, int AHeight, TEqCoefficients ACoef) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lo = _mm256_set1_epi16(static_cast<short>(ACoef.Factor & 0xffff));
  const __m256i offset = _mm256_set1_epi16(static_cast<short>(ACoef.Offset));
  for (int y = 0; y < AHeight; ++y, ADst += ADstStride, ASrc += ASrcStride) {
    int x = 0;
    // 32 samples per step; the rest goes to EqRowScalar.
    for (; x + 32 <= AWidth; x += 32) {
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ASrc + x));
      const __m256i a = EqWords256<FHi>(_mm256_unpacklo_epi8(s, zero), lo, offset);
      const __m256i b = EqWords256<FHi>(_mm256_unpackhi_epi8(s, zero), lo, offset);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ADst + x), _mm256_packus_epi16(a, b));
    }
    EqRowScalar(ADst, ASrc, x, AWidth, ACoef);
  }
}

__attribute__((target("avx2"))) void EqAVX2(uint8_t* ADst, ptrdiff_t ADstStride, const uint8_t* ASrc,
                                            ptrdiff_t ASrcStride, int AWidth, int AHeight, TEqCoefficients ACoef) {
  switch (ACoef.Factor >> 16) {
    case 0: EqRowsAVX2<0>(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ACoef); return;
    case 1: EqRowsAVX2<1>(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ACoef); return;
    default: EqRowsAVX2<2>(ADst, ADstStride, ASrc, ASrcStride, AWidth, AHeight, ACoef); return;
  }
}

__attribute__((target("avx2"))) inline void HuePairs256(__m256i ASigned, __m256i (&APairs)[4]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i high0 = _mm256_unpacklo_epi8(zero, ASigned);
  const __m256i high1 = _mm256_unpackhi_epi8(zero, ASigned);
  const __m256i low0 = _mm256_srai_epi16(high0, 8);
  const __m256i low1 = _mm256_srai_epi16(high1, 8);
  APairs[0] = _mm256_unpacklo_epi16(high0, low0);
  APairs[1] = _mm256_unpackhi_epi16(high0, low0);
  APairs[2] = _mm256_unpacklo_epi16(high1, low1);
  APairs[3] = _mm256_unpackhi_epi16(high1, low1);
}

__attribute__((target("avx2"))) void HueAVX2(uint8_t* ADstU, uint8_t* ADstV, ptrdiff_t ADstStrideU,
                                             ptrdiff_t ADstStrideV, const uint8_t* ASrcU, const uint8_t* ASrcV,
                                             ptrdiff_t ASrcStrideU, ptrdiff_t ASrcStrideV, int AWidth, int AHeight,
                                             THueCoefficients ACoef) {
  const __m256i c = _mm256_set1_epi32(PairOf(ACoef.C));
  const __m256i s = _mm256_set1_epi32(PairOf(ACoef.S));
  const __m256i negS = _mm256_set1_epi32(PairOf(-ACoef.S));
  const __m256i round = _mm256_set1_epi32(32768);
  const __m256i sign = _mm256_set1_epi8(static_cast<char>(0x80));
  for (int y = 0; y < AHeight; ++y) {
    int x = 0;
    // 32 samples per step; HueRowScalar takes the rest of the row.
    for (; x + 32 <= AWidth; x += 32) {
      __m256i u[4], v[4];
      HuePairs256(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ASrcU + x)), sign), u);
      HuePairs256(_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ASrcV + x)), sign), v);
      __m256i nu[4], nv[4];
      for (int i = 0; i < 4; ++i) {
        nu[i] = _mm256_add_epi32(_mm256_madd_epi16(u[i], c), _mm256_madd_epi16(v[i], negS));
        nv[i] = _mm256_add_epi32(_mm256_madd_epi16(u[i], s), _mm256_madd_epi16(v[i], c));
        nu[i] = _mm256_srai_epi32(_mm256_add_epi32(nu[i], round), 16);
        nv[i] = _mm256_srai_epi32(_mm256_add_epi32(nv[i], round), 16);
      }
      const __m256i outU =
          _mm256_packs_epi16(_mm256_packs_epi32(nu[0], nu[1]), _mm256_packs_epi32(nu[2], nu[3]));
      const __m256i outV =
          _mm256_packs_epi16(_mm256_packs_epi32(nv[0], nv[1]), _mm256_packs_epi32(nv[2], nv[3]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ADstU + x), _mm256_xor_si256(outU, sign));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(ADstV + x), _mm256_xor_si256(outV, sign));
    }
    HueRowScalar(ADstU, ADstV, ASrcU, ASrcV, x, AWidth, ACoef);
    ADstU += ADstStrideU;
    ADstV += ADstStrideV;
    ASrcU += ASrcStrideU;
    ASrcV += ASrcStrideV;
  }
}

#endif  // TW_KERNELS_AVX2

struct TKernelList {
  // Room for all three sets.
  TKernelSet Sets[3];
  size_t Count = 0;
};

TKernelList MakeKernelList() {
  TKernelList list;
  // Scalar is always present, so Count is at least 1 and ActiveKernels may index Count - 1.
  list.Sets[list.Count++] = {"scalar", EqScalar, HueScalar};
#if defined(__SSE2__)
  list.Sets[list.Count++] = {"sse2", EqSSE2, HueSSE2};
#endif
#if defined(TW_KERNELS_AVX2)
  // AVX2 is only listed when this CPU reports it.
  if (__builtin_cpu_supports("avx2")) list.Sets[list.Count++] = {"avx2", EqAVX2, HueAVX2};
#endif
  return list;
}

const TKernelList& KernelList() {
  // Built on first use; initialising a local static is thread-safe in C++.
  static const TKernelList list = MakeKernelList();
  return list;
}

}  // namespace

TEqCoefficients EqCoefficients(int ABrightness, int AContrast) {
  const int brightness = Limit100(ABrightness);
  const int contrast = Limit100(AContrast);
  TEqCoefficients coef;
  // Contrast -100..100 gives 0..131072, that is 0 to 2.0 in 16.16; contrast 50 gives 98304.
  coef.Factor = ((contrast + 100) * 65536) / 100;
  // Example: contrast 100, brightness 0: Factor 131072, Offset 255 - 128 - 256 = -129. s 128 then
  // becomes 256 - 129 = 127, and s 200 becomes 271, limited to 255.
  coef.Offset = ((brightness + 100) * 511) / 200 - 128 - coef.Factor / 512;
  return coef;
}

THueCoefficients HueCoefficients(int AHue, int ASaturation) {
  const int hue = Limit100(AHue);
  const int saturation = Limit100(ASaturation);
  // Hue -100..100 maps to an angle of -pi..pi.
  const long double angle = hue * std::numbers::pi_v<long double> / 100;
  THueCoefficients coef;
  // sin and cos scaled by (saturation + 100) / 100 in 16.16, rounded to nearest. Example: hue 50,
  // saturation 0 gives S 65536 and C 0.
  coef.S = static_cast<int>(std::floor(std::sin(angle) * 65536 * (saturation + 100) / 100 + 0.5L));
  coef.C = static_cast<int>(std::floor(std::cos(angle) * 65536 * (saturation + 100) / 100 + 0.5L));
  return coef;
}

std::span<const TKernelSet> AvailableKernels() {
  const TKernelList& list = KernelList();
  // In list order: scalar, then sse2 and avx2 where built and supported.
  return {list.Sets, list.Count};
}

const TKernelSet& ActiveKernels() {
  const TKernelList& list = KernelList();
  // The last set listed, the widest available.
  return list.Sets[list.Count - 1];
}

}  // namespace tw::kernels
