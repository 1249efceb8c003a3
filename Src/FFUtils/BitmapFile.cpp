/*
 * Writes a TBitmap out as a BMP file and reads BMP files back into a TBitmap, using little-endian
 * byte helpers shared by both directions. Saving first validates the format and size, then builds
 * the whole file in memory: headers, colour masks or palette, and bottom-up rows, with 16-bit
 * words repacked. It then writes the result under a fresh temporary name and renames it over the
 * target. Loading reads the whole file, checks each header field against the file's length, picks
 * the pixel format from the depth and masks, converts rows into a new TBitmap, and assigns it only
 * at the end.
 */
#include "FFUtils/BitmapFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "FFLog/FFLog.h"
#include "FFUtils/InputNames.h"

namespace tw {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
// Compression codes: BI_BITFIELDS means three colour masks follow the 40-byte info header.
constexpr uint32_t kBI_RGB = 0;
constexpr uint32_t kBI_BITFIELDS = 3;
constexpr int32_t kPixelsPerMeter = 3780;  // 96 dots per inch
// Larger pictures are refused when reading rather than trusted to the header's word.
constexpr int64_t kMaxLoadBytes = int64_t{1} << 30;

// Text for an errno value, taken from the generic error category.
std::string SystemError(int AErrno) { return std::error_code(AErrno, std::generic_category()).message(); }

// Little-endian, low byte first; the casts keep only the low 16 bits. Example: Put32(0x12345678)
// appends 78 56 34 12.
void Put16(std::vector<uint8_t>& AOut, uint32_t AValue) {
  AOut.push_back(static_cast<uint8_t>(AValue));
  AOut.push_back(static_cast<uint8_t>(AValue >> 8));
}

void Put32(std::vector<uint8_t>& AOut, uint32_t AValue) {
  Put16(AOut, AValue & 0xFFFF);
  Put16(AOut, AValue >> 16);
}

// Little-endian reads; callers check beforehand that the bytes lie inside the buffer.
uint32_t Get16(const uint8_t* AData) { return uint32_t{AData[0]} | (uint32_t{AData[1]} << 8); }
uint32_t Get32(const uint8_t* AData) { return Get16(AData) | (Get16(AData + 2) << 16); }

// The colour of an index of the 3:3:2 palette: bits 2-0 red, 5-3 green, 7-6 blue.
void PaletteColour(uint32_t AIndex, uint8_t& ARed, uint8_t& AGreen, uint8_t& ABlue) {
  // Spreads the 3-bit fields so 0 maps to 0 and 7 to 255. Example: field 3 gives (765+3)/7 = 109;
  // blue field 2 gives 170.
  ARed = static_cast<uint8_t>(((AIndex & 7) * 255 + 3) / 7);
  AGreen = static_cast<uint8_t>((((AIndex >> 3) & 7) * 255 + 3) / 7);
  ABlue = static_cast<uint8_t>(((AIndex >> 6) & 3) * 85);
}

uint8_t PaletteIndex(uint8_t ARed, uint8_t AGreen, uint8_t ABlue) {
  // Inverse of PaletteColour, taking the top bits of each channel. Example: 109 >> 5 = 3, so every
  // palette colour maps back to its own index.
  return static_cast<uint8_t>((ARed >> 5) | ((AGreen >> 5) << 3) | ((ABlue >> 6) << 6));
}

// Exchanges the low and the high five-bit field of a 16-bit pixel (red and blue), keeping the
// green field of AGreenBits bits between them.
uint32_t SwapRedBlue(uint32_t APixel, int AGreenBits) {
  // Example with green 6 bits: highShift is 11, and pixel 0x001F (red low) becomes 0xF800.
  const int highShift = 5 + AGreenBits;
  const uint32_t greenMask = ((1u << AGreenBits) - 1) << 5;
  return ((APixel & 0x1F) << highShift) | (APixel & greenMask) | ((APixel >> highShift) & 0x1F);
}

// Position and width of the run of set bits in a colour mask; false for an empty or broken run.
bool MaskField(uint32_t AMask, int& AShift, int& ABits) {
  // Example: 0x07E0 gives shift 5 and 6 bits, and 0x07E0 >> 5 = 0x3F passes. 0x0F0F fails because
  // bits remain above the first run.
  if (AMask == 0) return false;
  AShift = 0;
  while (!(AMask & (1u << AShift))) ++AShift;
  ABits = 0;
  while (AShift + ABits < 32 && (AMask & (1u << (AShift + ABits)))) ++ABits;
  // The ABits == 32 case avoids the undefined shift 1u << 32.
  return ABits == 32 || (AMask >> AShift) == (1u << ABits) - 1;
}

// Loops because write may accept only part of the data, and retries calls interrupted by a signal.
bool WriteAll(int AFile, const std::vector<uint8_t>& AData, int& AErrno) {
  size_t done = 0;
  while (done < AData.size()) {
    const ssize_t n = ::write(AFile, AData.data() + done, AData.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      AErrno = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool SaveBitmapFile(const TBitmap& ABitmap, const std::string& APath, std::string& AError) {
  if (std::string fault = ZeroByteFault(APath); !fault.empty()) {
    AError = std::move(fault);
    return false;
  }
  // pf15bit and pf16bit both use 16 bits in the file; BitsPixel must equal the file depth, so a
  // pf15bit bitmap needs BitsPixel 16.
  uint32_t fileBits = 0;
  switch (ABitmap.PixelFormat) {
    case pf8bit: fileBits = 8; break;
    case pf15bit:
    case pf16bit: fileBits = 16; break;
    case pf24bit: fileBits = 24; break;
    case pf32bit: fileBits = 32; break;
    default: break;
  }
  if (fileBits == 0 || static_cast<uint32_t>(ABitmap.BitsPixel) != fileBits) {
    AError = FormatMessage("Cannot save a bitmap of pixel format %d with %d bits per pixel",
                           static_cast<int>(ABitmap.PixelFormat), ABitmap.BitsPixel);
    return false;
  }
  if (ABitmap.Empty()) {
    AError = "Cannot save an empty bitmap";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(ABitmap.RowBytes());
  const size_t imageBytes = rowBytes * static_cast<size_t>(ABitmap.Height);
  // The margin keeps offset plus image size, at most 1090 bytes of headers and palette, inside the
  // 32-bit size field.
  if (ABitmap.Pixels.size() < imageBytes || imageBytes > 0xFFFFFFFFu - 2048) {
    AError = FormatMessage("The bitmap's pixels do not match its size %dx%d", ABitmap.Width, ABitmap.Height);
    return false;
  }

  // Only 5:6:5 needs masks; pf15bit relies on BI_RGB's default 5:5:5 layout for 16 bits.
  const bool bitfields = ABitmap.PixelFormat == pf16bit;
  const uint32_t paletteBytes = ABitmap.PixelFormat == pf8bit ? 256 * 4 : 0;
  // Example: pf8bit gives 14+40+1024 = 1078, pf16bit gives 14+40+12 = 66, and other depths give
  // 54.
  const uint32_t offset = kFileHeaderSize + kInfoHeaderSize + (bitfields ? 12 : 0) + paletteBytes;
  std::vector<uint8_t> file;
  file.reserve(offset + imageBytes);
  // BITMAPFILEHEADER
  file.push_back('B');
  file.push_back('M');
  Put32(file, offset + static_cast<uint32_t>(imageBytes));
  Put32(file, 0);  // two reserved words
  Put32(file, offset);
  // BITMAPINFOHEADER; a positive height means the bottom row comes first.
  Put32(file, kInfoHeaderSize);
  Put32(file, static_cast<uint32_t>(ABitmap.Width));
  Put32(file, static_cast<uint32_t>(ABitmap.Height));
  Put16(file, 1);
  Put16(file, fileBits);
  Put32(file, bitfields ? kBI_BITFIELDS : kBI_RGB);
  Put32(file, static_cast<uint32_t>(imageBytes));
  Put32(file, kPixelsPerMeter);
  Put32(file, kPixelsPerMeter);
  // 256 palette entries only for 8 bits; 0 otherwise.
  Put32(file, paletteBytes ? 256 : 0);
  Put32(file, 0);
  if (bitfields) {
    Put32(file, 0xF800);
    Put32(file, 0x07E0);
    Put32(file, 0x001F);
  }
  for (uint32_t i = 0; i < paletteBytes / 4; ++i) {
    uint8_t r, g, b;
    PaletteColour(i, r, g, b);
    file.push_back(b);
    file.push_back(g);
    file.push_back(r);
    file.push_back(0);
  }
  // The height was written positive, so rows go last to first.
  for (int32_t row = ABitmap.Height - 1; row >= 0; --row) {
    const uint8_t* line = ABitmap.ScanLine(row);
    if (fileBits != 16) {
      // The bitmap's padding rule matches the file's, so a row including its padding is copied as
      // is.
      file.insert(file.end(), line, line + rowBytes);
      continue;
    }
    // The bitmap's words hold red in the low bits; the file's hold blue there.
    const int greenBits = ABitmap.PixelFormat == pf16bit ? 6 : 5;
    // The padding word of an odd-width row is swapped too.
    for (size_t x = 0; x + 1 < rowBytes; x += 2) Put16(file, SwapRedBlue(Get16(line + x), greenBits));
  }

  // The process id plus a shared counter keeps temporary names apart across threads and processes.
  // O_EXCL refuses an existing name, which is retried up to 100 times; any other error stops the
  // attempt.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = APath + FormatMessage(".%ld-%u.tmp", static_cast<long>(::getpid()), counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    AError = FormatMessage("Cannot create %s: %s", temp.c_str(), SystemError(errno).c_str());
    return false;
  }
  int error = 0;
  bool ok = WriteAll(fd, file, error);
  // A close error is recorded only when writing succeeded, so the first error is the one reported.
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
  }
  // The rename replaces APath in one step; before it, any file of that name is untouched.
  if (ok && std::rename(temp.c_str(), APath.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    AError = FormatMessage("Cannot write %s: %s", APath.c_str(), SystemError(error).c_str());
  }
  return ok;
}

bool LoadBitmapFile(const std::string& APath, TBitmap& ABitmap, std::string& AError) {
  if (std::string fault = ZeroByteFault(APath); !fault.empty()) {
    AError = std::move(fault);
    return false;
  }
  std::ifstream in(APath, std::ios::binary);
  if (!in) {
    AError = FormatMessage("Cannot open %s: %s", APath.c_str(), SystemError(errno).c_str());
    return false;
  }
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bad = [&](const char* AWhy) {
    AError = FormatMessage("%s is not a BMP file this system reads: %s", APath.c_str(), AWhy);
    return false;
  };
  // The file and info headers must both be present before any field is read.
  if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M') return bad("no header");
  const uint32_t offset = Get32(&file[10]);
  const uint8_t* info = &file[kFileHeaderSize];
  const uint32_t infoSize = Get32(info);
  const int32_t width = static_cast<int32_t>(Get32(info + 4));
  const int32_t storedHeight = static_cast<int32_t>(Get32(info + 8));
  const uint32_t planes = Get16(info + 12);
  const uint32_t bits = Get16(info + 14);
  const uint32_t compression = Get32(info + 16);
  uint32_t colours = Get32(info + 32);
  if (infoSize < kInfoHeaderSize || kFileHeaderSize + static_cast<uint64_t>(infoSize) > file.size())
    return bad("unknown info header");
  if (planes != 1) return bad("more than one plane");
  // INT32_MIN is refused because negating it overflows.
  if (width <= 0 || storedHeight == 0 || storedHeight == INT32_MIN) return bad("no size");
  const bool topDown = storedHeight < 0;
  const int32_t height = topDown ? -storedHeight : storedHeight;
  // Computed in 64 bits so a huge width cannot overflow. Example: width 3 at 24 bits gives
  // ((72+31)/32)*4 = 12 bytes.
  const int64_t rowBytes = ((int64_t{width} * bits + 31) / 32) * 4;
  if (rowBytes * height > kMaxLoadBytes) return bad("too large");
  // The check is written as a subtraction so that offset plus pixel bytes cannot overflow.
  if (offset > file.size() || file.size() - offset < static_cast<uint64_t>(rowBytes * height))
    return bad("fewer pixels than the header announces");

  TBitmap result;
  std::vector<uint8_t> paletteIndex;  // 8 bits: file index -> 3:3:2 index
  // Default masks for BI_RGB 16-bit files, which use 5:5:5.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  int shifts[3] = {}, widths[3] = {};
  if (compression != kBI_RGB && !(compression == kBI_BITFIELDS && (bits == 16 || bits == 32)))
    return bad("compressed");
  if (compression == kBI_BITFIELDS) {
    // The masks are read directly after the first 40 bytes of the info header, whatever infoSize
    // says.
    if (file.size() < kFileHeaderSize + kInfoHeaderSize + 12) return bad("no colour masks");
    for (int i = 0; i < 3; ++i) masks[i] = Get32(info + kInfoHeaderSize + 4 * static_cast<size_t>(i));
  }
  switch (bits) {
    case 8: {
      result.PixelFormat = pf8bit;
      // A count of 0, or more than 256, is treated as a full palette.
      if (colours == 0 || colours > 256) colours = 256;
      // The palette follows the info header at its stated size.
      const uint64_t palette = kFileHeaderSize + uint64_t{infoSize};
      if (palette + colours * 4 > file.size()) return bad("palette missing");
      // File indexes beyond the stated colour count map to index 0.
      paletteIndex.assign(256, 0);
      for (uint32_t i = 0; i < colours; ++i) {
        const uint8_t* entry = &file[palette + i * 4];
        // Palette entries are stored blue, green, red.
        paletteIndex[i] = PaletteIndex(entry[2], entry[1], entry[0]);
      }
      break;
    }
    case 16:
      for (int i = 0; i < 3; ++i)
        if (!MaskField(masks[i], shifts[i], widths[i])) return bad("unusable colour masks");
      // Only 5:5:5 and 5:6:5 layouts are accepted, the two the bitmap formats can hold.
      if (widths[0] != 5 || widths[2] != 5 || (widths[1] != 5 && widths[1] != 6)) return bad("unusable colour masks");
      result.PixelFormat = widths[1] == 6 ? pf16bit : pf15bit;
      break;
    case 24: result.PixelFormat = pf24bit; break;
    case 32:
      // 32-bit masks must describe the bitmap's own blue-green-red-alpha byte order, since those
      // rows are copied unchanged.
      if (compression == kBI_BITFIELDS && (masks[0] != 0x00FF0000 || masks[1] != 0x0000FF00 || masks[2] != 0x000000FF))
        return bad("unusable colour masks");
      result.PixelFormat = pf32bit;
      break;
    default: return bad("unsupported depth");
  }
  result.BitsPixel = static_cast<int32_t>(bits);
  result.SetSize(width, height);

  // For 24 and 32 bits this equals the file's rowBytes, so memcpy takes whole padded rows.
  const size_t copyBytes = static_cast<size_t>(result.RowBytes());  // the same padding rule
  for (int32_t row = 0; row < height; ++row) {
    // For a bottom-up file, bitmap row 0 comes from the last stored row.
    const int32_t fileRow = topDown ? row : height - 1 - row;
    const uint8_t* source = &file[offset + static_cast<size_t>(fileRow) * static_cast<size_t>(rowBytes)];
    uint8_t* target = result.ScanLine(row);
    if (bits == 8) {
      for (int32_t x = 0; x < width; ++x) target[x] = paletteIndex[source[x]];
    } else if (bits == 16) {
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t pixel = Get16(source + 2 * static_cast<size_t>(x));
        const uint32_t red = (pixel & masks[0]) >> shifts[0];
        const uint32_t green = (pixel & masks[1]) >> shifts[1];
        const uint32_t blue = (pixel & masks[2]) >> shifts[2];
        // Repacks into the bitmap's layout with red low. Example for 5:6:5: blue lands at bit 11.
        const uint32_t word = red | (green << 5) | (blue << (5 + widths[1]));
        target[2 * x] = static_cast<uint8_t>(word);
        target[2 * x + 1] = static_cast<uint8_t>(word >> 8);
      }
    } else {
      std::memcpy(target, source, copyBytes);
    }
  }
  // ABitmap is assigned only here, so every failure leaves it unchanged.
  ABitmap = std::move(result);
  return true;
}

}  // namespace tw
