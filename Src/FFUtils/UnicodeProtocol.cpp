#include "FFUtils/UnicodeProtocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string_view>

#include "FFUtils/TextConversion.h"

namespace tw {

namespace {

// Whether the protocol is registered with the format library.
std::atomic<bool> GProtocolRegistered{false};

struct TImageExtension {
  AVCodecID Codec;
  const char* Extension;
};

// Image file extensions and the codecs of their pictures, for libraries that do not export
// their own image-name guess. Compared without regard to case; the first match wins.
constexpr TImageExtension kImageExtensions[] = {
    {AV_CODEC_ID_MJPEG, "jpeg"},        {AV_CODEC_ID_MJPEG, "jpg"},         {AV_CODEC_ID_MJPEG, "jps"},
    {AV_CODEC_ID_LJPEG, "ljpg"},        {AV_CODEC_ID_JPEGLS, "jls"},        {AV_CODEC_ID_PNG, "png"},
    {AV_CODEC_ID_PNG, "pns"},           {AV_CODEC_ID_APNG, "mng"},          {AV_CODEC_ID_PPM, "ppm"},
    {AV_CODEC_ID_PPM, "pnm"},           {AV_CODEC_ID_PGM, "pgm"},           {AV_CODEC_ID_PGMYUV, "pgmyuv"},
    {AV_CODEC_ID_PBM, "pbm"},           {AV_CODEC_ID_PAM, "pam"},           {AV_CODEC_ID_MPEG1VIDEO, "mpg1-img"},
    {AV_CODEC_ID_MPEG2VIDEO, "mpg2-img"}, {AV_CODEC_ID_MPEG4, "mpg4-img"}, {AV_CODEC_ID_FFV1, "ffv1-img"},
    {AV_CODEC_ID_RAWVIDEO, "y"},        {AV_CODEC_ID_RAWVIDEO, "raw"},      {AV_CODEC_ID_BMP, "bmp"},
    {AV_CODEC_ID_GIF, "gif"},           {AV_CODEC_ID_TARGA, "tga"},         {AV_CODEC_ID_TIFF, "tiff"},
    {AV_CODEC_ID_TIFF, "tif"},          {AV_CODEC_ID_SGI, "sgi"},           {AV_CODEC_ID_PTX, "ptx"},
    {AV_CODEC_ID_PCX, "pcx"},           {AV_CODEC_ID_BRENDER_PIX, "pix"},   {AV_CODEC_ID_SUNRAST, "sun"},
    {AV_CODEC_ID_SUNRAST, "ras"},       {AV_CODEC_ID_SUNRAST, "rs"},        {AV_CODEC_ID_SUNRAST, "im1"},
    {AV_CODEC_ID_SUNRAST, "im8"},       {AV_CODEC_ID_SUNRAST, "im24"},      {AV_CODEC_ID_SUNRAST, "im32"},
    {AV_CODEC_ID_SUNRAST, "sunras"},    {AV_CODEC_ID_JPEG2000, "j2c"},      {AV_CODEC_ID_JPEG2000, "j2k"},
    {AV_CODEC_ID_JPEG2000, "jp2"},      {AV_CODEC_ID_JPEG2000, "jpc"},      {AV_CODEC_ID_DPX, "dpx"},
    {AV_CODEC_ID_EXR, "exr"},           {AV_CODEC_ID_PICTOR, "pic"},        {AV_CODEC_ID_V210X, "yuv10"},
    {AV_CODEC_ID_XBM, "xbm"},           {AV_CODEC_ID_XFACE, "xface"},       {AV_CODEC_ID_XWD, "xwd"},
};
static_assert(std::size(kImageExtensions) == 48);

// ASCII comparison without regard to case, as the libraries compare names (not the locale's).
bool SameTextASCII(const char* A, const char* B) {
  for (;; ++A, ++B) {
    char a = *A, b = *B;
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == 0) return true;
  }
}

// The open file behind the protocol's handle.
struct TUnicodeFile {
  int Fd = -1;
};

TUnicodeFile* FileOf(void* AHandle) { return static_cast<TUnicodeFile*>(AHandle); }

// Size of the buffer of our own I/O contexts (the libraries' own file contexts use the same).
constexpr int kIOBufferSize = 32768;

}  // namespace

int GuessImageCodec(const std::string& AName) {
  if (ff::ff_guess_image2_codec) return ff::ff_guess_image2_codec(AName.c_str());
  const size_t dot = AName.rfind('.');
  if (dot == std::string::npos) return 0;
  const char* ext = AName.c_str() + dot + 1;
  for (const auto& e : kImageExtensions)
    if (SameTextASCII(ext, e.Extension)) return e.Codec;
  return 0;
}

bool NeedsUnicodeProtocol(const std::string& AName) {
  // Names with one of these schemes are URLs the libraries open themselves.
  static constexpr std::string_view kSchemes[] = {"unicode", "stream", "gopher", "http", "pipe", "rtp", "tcp", "udp"};
  const size_t colon = AName.find(':');
  if (colon != std::string::npos) {
    const std::string_view scheme = std::string_view(AName).substr(0, colon);
    for (const std::string_view known : kSchemes)
      if (scheme == known) return false;
  }
  return AnsiToUTF8(UTF8ToAnsi(AName)) != AName;
}

std::string FileNameToURL(const TPathFileName& AName) {
  // The components' names are UTF-8 already, and the file system takes the bytes as they are:
  // the same bytes name the file for every kind of input.
  if (GuessImageCodec(AName) != 0 && UnicodeProtocolRegistered() && NeedsUnicodeProtocol(AName))
    return kUnicodeURLPrefix + AName;
  // A local file whose name the library would take for a URL: "./" before it leaves no scheme.
  // (Names that need it never start with '/'.)
  if (LocalNameReadsAsURL(AName)) return "./" + AName;
  return AName;
}

TPathFileName URLToFileName(const std::string& AURL) {
  // Inputs opened through our own I/O context keep their URL as the context's name, whatever
  // kind of file they are.
  if (IsUnicodeURL(AURL)) return StripProtocolPrefix(AURL);
  // "./" in front of a name that needs it is FileNameToURL's.
  if (AURL.compare(0, 2, "./") == 0) {
    const std::string name = AURL.substr(2);
    if (LocalNameReadsAsURL(name)) return name;
  }
  return AURL;
}

bool IsUnicodeURL(const std::string& AURL) {
  return AURL.size() > kUnicodeURLPrefixLength && AURL.compare(0, kUnicodeURLPrefixLength, kUnicodeURLPrefix) == 0;
}

TPathFileName StripProtocolPrefix(const std::string& AURL) {
  std::string name = AURL;
  for (int i = 0; i < 2; ++i) {
    const size_t colon = name.find(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
  }
  return name;
}

bool RegisterProtocolOnce() {
  // The format library keeps a fixed list of protocols; records from outside are not taken.
  GProtocolRegistered.store(false, std::memory_order_release);
  return false;
}

bool UnicodeProtocolRegistered() { return GProtocolRegistered.load(std::memory_order_acquire); }

int UnicodeOpen(void** AHandle, const std::string& AURL, int AFlags) {
  *AHandle = nullptr;
  const std::string path = StripProtocolPrefix(AURL);
  if (path.empty()) return AVERROR(ENOENT);
  if (!InputNameFault(AURL).empty()) return AVERROR(EINVAL);
  int mode;
  switch (AFlags & AVIO_FLAG_READ_WRITE) {
    case AVIO_FLAG_WRITE:
      mode = O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case AVIO_FLAG_READ_WRITE:
      mode = O_RDWR | O_CREAT;  // an existing file keeps its contents
      break;
    default:
      mode = O_RDONLY;
      break;
  }
  int fd;
  do fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return AVERROR(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return AVERROR(EISDIR);
  }
  *AHandle = new TUnicodeFile{fd};
  return 0;
}

int UnicodeRead(void* AHandle, uint8_t* ABuffer, int ASize) {
  if (ASize <= 0) return ASize == 0 ? 0 : -1;
  ssize_t n;
  do n = ::read(FileOf(AHandle)->Fd, ABuffer, static_cast<size_t>(ASize));
  while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  // A reader of the I/O layer must never answer 0: the end of the file is AVERROR_EOF.
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int UnicodeWrite(void* AHandle, uint8_t* ABuffer, int ASize) {
  if (ASize < 0) return -1;
  size_t done = 0;
  while (done < static_cast<size_t>(ASize)) {
    const ssize_t n = ::write(FileOf(AHandle)->Fd, ABuffer + done, static_cast<size_t>(ASize) - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return ASize;
}

int64_t UnicodeSeek(void* AHandle, int64_t APos, int AWhence) {
  const int fd = FileOf(AHandle)->Fd;
  AWhence &= ~AVSEEK_FORCE;
  if (AWhence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
  }
  if (AWhence != SEEK_SET && AWhence != SEEK_CUR && AWhence != SEEK_END) return -1;
  const off_t pos = ::lseek(fd, static_cast<off_t>(APos), AWhence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int UnicodeClose(void* AHandle) {
  TUnicodeFile* file = FileOf(AHandle);
  if (!file) return 0;
  const int r = ::close(file->Fd);
  delete file;
  return r == 0 ? 0 : -1;
}

bool IsUnicodeIO(const AVIOContext* APb) { return APb && APb->seek == &UnicodeSeek; }

int OpenUnicodeIO(AVIOContext** APb, const std::string& AURL, int AFlags) {
  *APb = nullptr;
  if (!InputNameFault(AURL).empty()) return AVERROR(EINVAL);
  if (!IsUnicodeURL(AURL)) return ff::avio_open2(APb, AURL.c_str(), AFlags, nullptr, nullptr);
  void* file = nullptr;
  const int r = UnicodeOpen(&file, AURL, AFlags);
  if (r < 0) return r;
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kIOBufferSize));
  if (!buffer) {
    UnicodeClose(file);
    return AVERROR(ENOMEM);
  }
  const bool reads = (AFlags & AVIO_FLAG_WRITE) == 0 || (AFlags & AVIO_FLAG_READ) != 0;
  const bool writes = (AFlags & AVIO_FLAG_WRITE) != 0;
  AVIOContext* pb = ff::avio_alloc_context(buffer, kIOBufferSize, writes ? 1 : 0, file,
                                           reads ? &UnicodeRead : nullptr, writes ? &UnicodeWrite : nullptr,
                                           &UnicodeSeek);
  if (!pb) {
    ff::av_free(buffer);
    UnicodeClose(file);
    return AVERROR(ENOMEM);
  }
  *APb = pb;
  return 0;
}

void CloseUnicodeIO(AVIOContext** APb) {
  if (!APb || !*APb) return;
  if (!IsUnicodeIO(*APb)) {
    ff::avio_closep(APb);
    return;
  }
  AVIOContext* pb = *APb;
  *APb = nullptr;
  if (pb->write_flag) ff::avio_flush(pb);
  void* file = pb->opaque;
  // The library may have replaced the buffer we gave it; free the one it holds now.
  ff::av_freep(&pb->buffer);
  ff::avio_context_free(&pb);
  UnicodeClose(file);
}

int OpenInputURL(AVFormatContext** ACtx, const std::string& AURL, const AVInputFormat* AFmt,
                 AVDictionary** AOptions) {
  if (!InputNameFault(AURL).empty()) {
    // The same contract as avformat_open_input: a failed open frees the caller's context.
    if (*ACtx) ff::avformat_free_context(*ACtx);
    *ACtx = nullptr;
    return AVERROR(EINVAL);
  }
  if (!IsUnicodeURL(AURL) || (*ACtx && (*ACtx)->pb))
    return ff::avformat_open_input(ACtx, AURL.c_str(), AFmt, AOptions);
  AVIOContext* pb = nullptr;
  int r = OpenUnicodeIO(&pb, AURL, AVIO_FLAG_READ);
  if (r >= 0 && !*ACtx) {
    *ACtx = ff::avformat_alloc_context();
    if (!*ACtx) r = AVERROR(ENOMEM);
  }
  if (r < 0) {
    // The same contract as avformat_open_input: a failed open frees the caller's context.
    if (*ACtx) ff::avformat_free_context(*ACtx);
    *ACtx = nullptr;
    CloseUnicodeIO(&pb);
    return r;
  }
  (*ACtx)->pb = pb;
  (*ACtx)->flags |= AVFMT_FLAG_CUSTOM_IO;
  r = ff::avformat_open_input(ACtx, AURL.c_str(), AFmt, AOptions);
  // On failure the library has freed the context but leaves a custom I/O context to its owner.
  if (r < 0) CloseUnicodeIO(&pb);
  return r;
}

void CloseInputURL(AVFormatContext** ACtx) {
  if (!ACtx || !*ACtx) return;
  AVIOContext* pb = nullptr;
  if (((*ACtx)->flags & AVFMT_FLAG_CUSTOM_IO) && IsUnicodeIO((*ACtx)->pb)) pb = (*ACtx)->pb;
  // avformat_close_input leaves a custom I/O context alone.
  ff::avformat_close_input(ACtx);
  CloseUnicodeIO(&pb);
}

}  // namespace tw
