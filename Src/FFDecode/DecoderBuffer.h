// A growable byte buffer aligned for the media libraries' SIMD code, owned by the frame decoder.
// It is the program's own memory, not the libraries', so it can outlive them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tw {

class TDecoderBuffer {
 public:
  static constexpr size_t kAlign = 64;

  TDecoderBuffer() = default;
  ~TDecoderBuffer() { std::free(FData); }
  TDecoderBuffer(const TDecoderBuffer&) = delete;
  TDecoderBuffer& operator=(const TDecoderBuffer&) = delete;

  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }

  // Makes the buffer at least ASize bytes long, keeping the content when AKeep. Never shrinks.
  // False (the buffer unchanged) when the memory cannot be had.
  bool Reserve(size_t ASize, bool AKeep = false) {
    if (ASize <= FSize) return true;
    const size_t rounded = (ASize + kAlign - 1) / kAlign * kAlign;
    if (rounded < ASize) return false;
    auto* fresh = static_cast<uint8_t*>(std::aligned_alloc(kAlign, rounded));
    if (!fresh) return false;
    if (AKeep && FSize) std::memcpy(fresh, FData, FSize);
    std::free(FData);
    FData = fresh;
    FSize = rounded;
    return true;
  }
  void Release() {
    std::free(FData);
    FData = nullptr;
    FSize = 0;
  }

 private:
  uint8_t* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace tw
