// Halving a picture plane by averaging 2x2 blocks.
#include "FFPlay/PlaneHalving.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace tw {

namespace {

// One output row from two source rows, from column AFrom on, one sample at a time; ALast is
// the source's last column.
void HalveRowTail(const uint8_t* ARow0, const uint8_t* ARow1, int ALast, uint8_t* AOut, int AFrom, int AWidth) {
  for (int x = AFrom; x < AWidth; ++x) {
    const int left = std::min(2 * x, ALast);
    const int right = std::min(2 * x + 1, ALast);
    AOut[x] = static_cast<uint8_t>((ARow0[left] + ARow0[right] + ARow1[left] + ARow1[right] + 2) >> 2);
  }
}

// The columns whose blocks lie wholly inside the source, 16 at a time; returns the first column
// not written. ANext0 and ANext1 are the next output row's source rows: a decoded picture is
// rarely in the cache, and asking for those rows while these are averaged hides much of the wait
// for memory (about a third of the time on a 1080p plane).
int HalveRowBlocks(const uint8_t* ARow0, const uint8_t* ARow1, const uint8_t* ANext0, const uint8_t* ANext1,
                   int ASrcWidth, uint8_t* AOut, int AWidth) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(0x00ff);
  const __m128i two = _mm_set1_epi16(2);
  // Sums of the horizontal pairs of 16 source samples, as 8 words.
  auto pairs = [&](const uint8_t* ASrc) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ASrc));
    return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
  };
  // Output columns x .. x+15 read source columns 2x .. 2x+31.
  for (; x + 16 <= AWidth && 2 * x + 32 <= ASrcWidth; x += 16) {
    _mm_prefetch(reinterpret_cast<const char*>(ANext0 + 2 * x), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(ANext1 + 2 * x), _MM_HINT_T0);
    const uint8_t* a = ARow0 + 2 * x;
    const uint8_t* b = ARow1 + 2 * x;
    const __m128i first = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pairs(a), pairs(b)), two), 2);
    const __m128i second = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pairs(a + 16), pairs(b + 16)), two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(AOut + x), _mm_packus_epi16(first, second));
  }
#else
  (void)ARow0;
  (void)ARow1;
  (void)ANext0;
  (void)ANext1;
  (void)ASrcWidth;
  (void)AOut;
  (void)AWidth;
#endif
  return x;
}

}  // namespace

void HalvePlane(const uint8_t* ASrc, int ASrcPitch, int ASrcWidth, int ASrcHeight, uint8_t* ADst, int ADstPitch,
                int ADstWidth, int ADstHeight) {
  if (!ASrc || !ADst || ASrcWidth <= 0 || ASrcHeight <= 0) return;
  auto row = [&](int ARow) { return ASrc + static_cast<std::ptrdiff_t>(std::min(ARow, ASrcHeight - 1)) * ASrcPitch; };
  for (int y = 0; y < ADstHeight; ++y) {
    const uint8_t* row0 = row(2 * y);
    const uint8_t* row1 = row(2 * y + 1);
    uint8_t* out = ADst + static_cast<std::ptrdiff_t>(y) * ADstPitch;
    const int done = HalveRowBlocks(row0, row1, row(2 * y + 2), row(2 * y + 3), ASrcWidth, out, ADstWidth);
    HalveRowTail(row0, row1, ASrcWidth - 1, out, done, ADstWidth);
  }
}

}  // namespace tw
