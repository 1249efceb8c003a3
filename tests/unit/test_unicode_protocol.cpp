#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFUtils/InputNames.h"
#include "FFUtils/TextConversion.h"
#include "FFUtils/UnicodeProtocol.h"

using namespace tw;
namespace fs = std::filesystem;

namespace {

const std::string kMedia = TW_MEDIA_DIR;

// Sets the character-type locale for the length of a scope.
class TScopedCType {
 public:
  explicit TScopedCType(const char* AName) : FOld(std::setlocale(LC_CTYPE, nullptr)) {
    FOk = std::setlocale(LC_CTYPE, AName) != nullptr;
  }
  ~TScopedCType() { std::setlocale(LC_CTYPE, FOld.c_str()); }
  bool Ok() const { return FOk; }

 private:
  std::string FOld;
  bool FOk = false;
};

// Makes AFolder the current folder for the length of a scope.
class TScopedCurrentDir {
 public:
  explicit TScopedCurrentDir(const fs::path& AFolder) : FOld(fs::current_path()) { fs::current_path(AFolder); }
  ~TScopedCurrentDir() {
    std::error_code ec;
    fs::current_path(FOld, ec);
  }

 private:
  fs::path FOld;
};

std::string ReadAll(const fs::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const fs::path& APath, const std::string& AData) {
  std::ofstream out(APath, std::ios::binary | std::ios::trunc);
  out << AData;
}

// Loads the libraries the names and I/O need, and gives each test a folder of its own whose
// path has a dot in it.
class UnicodeProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg();
    char tmpl[] = "/tmp/tw-unicode.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    FDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!FDir.empty()) fs::remove_all(FDir, ec);
  }
  // A copy of a test media file under a new name in the test's folder.
  std::string CopyMedia(const std::string& AMedia, const std::string& AName) const {
    const fs::path to = FDir / AName;
    fs::copy_file(kMedia + "/" + AMedia, to);
    return to.string();
  }
  std::string File(const std::string& AName) const { return (FDir / AName).string(); }
  fs::path FDir;
};

}  // namespace

// --- Image names -----------------------------------------------------------------------------

TEST_F(UnicodeProtocol, EveryExtensionOfTheImageTableInEitherCase) {
  ASSERT_EQ(ff::ff_guess_image2_codec, nullptr) << "the library's own guess is in use";
  const std::string list =
      "jpeg jpg jps ljpg jls png pns mng ppm pnm pgm pgmyuv pbm pam mpg1-img mpg2-img mpg4-img ffv1-img y raw "
      "bmp gif tga tiff tif sgi ptx pcx pix sun ras rs im1 im8 im24 im32 sunras j2c j2k jp2 jpc dpx exr pic "
      "yuv10 xbm xface xwd";
  std::istringstream in(list);
  int count = 0;
  for (std::string ext; in >> ext; ++count) {
    std::string upper = ext;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(GuessImageCodec("/m/picture." + ext), 0) << ext;
    EXPECT_NE(GuessImageCodec("/m/picture." + upper), 0) << upper;
  }
  EXPECT_EQ(count, 48);
}

TEST_F(UnicodeProtocol, ImageNamesAreKnownByTheTextAfterTheLastDot) {
  const struct {
    const char* name;
    bool image;
  } cases[] = {
      {"/m/still.png", true},
      {"/m/STILL.PNG", true},
      {"/m/Photo.JpEg", true},
      {"/m/img%03d.png", true},         // a numbered sequence
      {"/m/frame-%d.tif", true},
      {"/m/Grüße ☃.bmp", true},
      {"http://host/pic.jpg", true},    // an image name, whatever the scheme
      {"/m/clip.mp4", false},
      {"/m/noextension", false},
      {"/m/photos.png/readme", false},  // the dot belongs to a folder
      {"/m/a.b/c", false},
      {"/m/archive.png.gz", false},
      {"/m/still.pngx", false},
      {"/m/still.", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GuessImageCodec(c.name) != 0, c.image) << c.name;
}

// --- Character sets --------------------------------------------------------------------------

TEST_F(UnicodeProtocol, LocaleConversionsReplaceWhatTheSetLacks) {
  {
    TScopedCType c("C");
    ASSERT_TRUE(c.Ok());
    EXPECT_EQ(UTF8ToAnsi("Grüße ☃.png"), "Gr??e ?.png");  // one '?' per character, not per byte
    EXPECT_EQ(UTF8ToAnsi("plain ascii"), "plain ascii");
    EXPECT_EQ(AnsiToUTF8("caf\xE9"), "caf\xEF\xBF\xBD");
    EXPECT_EQ(UTF8ToAnsi(""), "");
  }
  TScopedCType u("C.UTF-8");
  if (!u.Ok()) GTEST_SKIP() << "no UTF-8 locale";
  EXPECT_EQ(UTF8ToAnsi("Grüße ☃.png"), "Grüße ☃.png");
  EXPECT_EQ(UTF8ToAnsi("a\xFF" "b\xE2\x98"), "a?b?");  // bytes that are not UTF-8, and a cut-off character
  EXPECT_EQ(AnsiToUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Longer than the converter's working buffer.
  const std::string big(5000, 'x');
  EXPECT_EQ(UTF8ToAnsi(big + "ü"), big + "ü");
}

TEST_F(UnicodeProtocol, NeedsTheProtocolWhenTheLocaleCannotHoldTheName) {
  const struct {
    const char* name;
    bool inC;      // the C locale: ASCII
    bool inUTF8;   // a UTF-8 locale
  } cases[] = {
      {"/m/still.png", false, false},
      {"/m/Grüße ☃.png", true, false},
      {"http://host/Grüße.jpg", false, false},     // a URL of a listed protocol
      {"udp://host:1234/ü", false, false},
      {"unicode:utf8:/m/Grüße.png", false, false},
      {"HTTP://host/ü.jpg", true, false},          // the scheme is compared with its case
      {"ttp:/m/ü.png", true, false},               // not a listed scheme, though inside one
      {"file:/m/ü.png", true, false},
      {"/m/bad\xFF.png", true, true},              // not UTF-8 at all
  };
  {
    TScopedCType c("C");
    ASSERT_TRUE(c.Ok());
    for (const auto& k : cases) EXPECT_EQ(NeedsUnicodeProtocol(k.name), k.inC) << "C: " << k.name;
  }
  TScopedCType u("C.UTF-8");
  if (!u.Ok()) GTEST_SKIP() << "no UTF-8 locale";
  for (const auto& k : cases) EXPECT_EQ(NeedsUnicodeProtocol(k.name), k.inUTF8) << "UTF-8: " << k.name;
}

// --- Names to and from the format library ------------------------------------------------------

TEST_F(UnicodeProtocol, EveryNameReachesTheLibraryAsItsOwnBytesAndComesBack) {
  EXPECT_FALSE(RegisterProtocolOnce());
  EXPECT_FALSE(UnicodeProtocolRegistered());
  const char* names[] = {
      "/m/clip.mp4",         "/m/Grüße ☃.wav",   "/m/Grüße ☃.PNG",      "/m/img%03d.png",
      "/m/ünï/img%03d.JPG",  "http://host/a.jpg", "rel/dir.with.dots/f", "/m/bad\xFF.png",
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    TScopedCType l(locale);
    if (!l.Ok()) continue;
    for (const char* n : names) {
      EXPECT_EQ(FileNameToURL(n), n) << locale << ": " << n;
      EXPECT_EQ(URLToFileName(FileNameToURL(n)), n) << locale << ": " << n;
    }
  }
}

TEST_F(UnicodeProtocol, URLToFileNameStripsTheProtocolOfAnyFile) {
  const struct {
    const char* url;
    const char* name;
  } cases[] = {
      {"unicode:utf8:/m/Grüße ☃.png", "/m/Grüße ☃.png"},
      {"unicode:utf8:/m/Grüße ☃.wav", "/m/Grüße ☃.wav"},
      {"unicode:utf8:/m/a:b.png", "/m/a:b.png"},  // later colons stay
      {"unicode:utf8:x", "x"},
      {"unicode:utf8:", "unicode:utf8:"},          // 13 bytes: not a protocol URL
      {"unicode:utf16:/m/a.png", "unicode:utf16:/m/a.png"},
      {"Unicode:utf8:/m/a.png", "Unicode:utf8:/m/a.png"},
      {"/m/unicode:utf8:a.png", "/m/unicode:utf8:a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(URLToFileName(c.url), c.name) << c.url;
}

// The locale's set cannot hold the name, yet the file opens by its bytes.
TEST_F(UnicodeProtocol, ImageWithANameOutsideTheLocaleOpensByItsName) {
  TScopedCType c("C");
  ASSERT_TRUE(c.Ok());
  const std::string path = CopyMedia("still.png", "Grüße ☃.png");
  ASSERT_TRUE(NeedsUnicodeProtocol(path));
  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(OpenInputURL(&ctx, FileNameToURL(path), nullptr, nullptr), 0);
  EXPECT_EQ(URLToFileName(ctx->url), path);
  EXPECT_GE(ff::avformat_find_stream_info(ctx, nullptr), 0);
  CloseInputURL(&ctx);
  EXPECT_EQ(ctx, nullptr);
}

// --- Local names that read like URLs ----------------------------------------------------------

TEST_F(UnicodeProtocol, LocalNamesThatReadLikeURLsGoThroughTheFileProtocol) {
  for (const char* existing : {"2024-05-01T10:30.mp4", "http:clip.mp4", "pipe:0", "unicode:utf8:clip.png"})
    WriteAll(File(existing), "x");
  const TScopedCurrentDir here(FDir);
  const struct {
    std::string name;
    std::string url;
    std::string back;  // the name URLToFileName gives for url; empty: name
  } cases[] = {
      // Relative names whose text before the colon is no protocol of the library's: local files,
      // whether they exist or not (a missing one fails as a missing file).
      {"2024-05-01T10:30.mp4", "./2024-05-01T10:30.mp4", ""},
      {"2024-05-02T10:30.mp4", "./2024-05-02T10:30.mp4", ""},
      {"C:clip.mp4", "./C:clip.mp4", ""},
      {"a+b.c-d:e", "./a+b.c-d:e", ""},
      {"a:b%00.mp4", "./a:b%00.mp4", ""},  // a name, not a URL: "%00" is three characters of it
      // An existing file wins over the protocol its name starts with.
      {"http:clip.mp4", "./http:clip.mp4", ""},
      {"pipe:0", "./pipe:0", ""},
      {"unicode:utf8:clip.png", "./unicode:utf8:clip.png", ""},
      // Names the library reads as files by itself.
      {"clip.mp4", "clip.mp4", ""},
      {"sub/a:b.mp4", "sub/a:b.mp4", ""},
      {"./a:b.mp4", "./a:b.mp4", "a:b.mp4"},
      {"a b:c.mp4", "a b:c.mp4", ""},  // the space ends what could be a scheme
      {"/m/2024-05-01T10:30.mp4", "/m/2024-05-01T10:30.mp4", ""},
      {"file:a:b.mp4", "file:a:b.mp4", ""},
      {"-", "-", ""},
      {"", "", ""},
      // URLs of the library's protocols, of protocols it lacks, and of the program's own.
      {"http://host.invalid/a:b.mp4", "http://host.invalid/a:b.mp4", ""},
      {"udp://127.0.0.1:1234", "udp://127.0.0.1:1234", ""},
      {"tcp://127.0.0.1:9", "tcp://127.0.0.1:9", ""},
      {"pipe:1", "pipe:1", ""},
      {"concat:a.mp4|b.mp4", "concat:a.mp4|b.mp4", ""},
      {"subfile,,start,0,end,0,,:/m/a.mp4", "subfile,,start,0,end,0,,:/m/a.mp4", ""},
      {"nosuch://host.invalid/a.mp4", "nosuch://host.invalid/a.mp4", ""},
      {"unicode:utf8:/m/a:b.png", "unicode:utf8:/m/a:b.png", "/m/a:b.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameToURL(c.name), c.url) << c.name;
    EXPECT_EQ(URLToFileName(c.url), c.back.empty() ? c.name : c.back) << c.url;
  }
}

TEST_F(UnicodeProtocol, RelativeNameWithAColonOpensTheFileItNames) {
  CopyMedia("tone.wav", "2024-05-01T10:30.wav");
  const TScopedCurrentDir here(FDir);
  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(OpenInputURL(&ctx, FileNameToURL("2024-05-01T10:30.wav"), nullptr, nullptr), 0);
  EXPECT_STREQ(ctx->iformat->name, "wav");
  EXPECT_EQ(URLToFileName(ctx->url), "2024-05-01T10:30.wav");
  CloseInputURL(&ctx);
  // A missing one is a missing file, not an unknown protocol.
  EXPECT_EQ(OpenInputURL(&ctx, FileNameToURL("2024-05-02T10:30.wav"), nullptr, nullptr), AVERROR(ENOENT));
  EXPECT_EQ(ctx, nullptr);
}

// A zero byte ends a name for the library: what follows it would be dropped, and another file
// opened. A "file:" URL with "%00" names a zero byte to whoever reads it as a URL, while the
// library takes the three characters as part of the name.
TEST_F(UnicodeProtocol, NamesThatWouldOpenAnotherFileAreRefused) {
  const std::string wav = CopyMedia("tone.wav", "clip.wav");
  const std::string escaped = CopyMedia("tone.wav", "clip.wav%00.txt");
  CopyMedia("tone.wav", "a:b%00.wav");
  const TScopedCurrentDir here(FDir);
  const std::string zero(1, '\0');
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {wav + zero + ".txt", true},
      {wav + zero, true},
      {kUnicodeURLPrefix + wav + zero + ".txt", true},
      {"file://" + wav + "%00.txt", true},
      {"file:" + wav + "%00.txt", true},
      {"FILE://" + wav + "%00.txt", true},
      {escaped, false},  // a plain name: the file of that name
      {"a:b%00.wav", false},
      {"file://" + wav, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_EQ(InputNameFault(c.name).empty(), !c.refused) << InputNameFault(c.name);
    AVFormatContext* ctx = ff::avformat_alloc_context();
    ASSERT_NE(ctx, nullptr);
    const int r = OpenInputURL(&ctx, FileNameToURL(c.name), nullptr, nullptr);
    if (c.refused) {
      EXPECT_EQ(r, AVERROR(EINVAL));
      EXPECT_EQ(ctx, nullptr);
    } else {
      EXPECT_EQ(r, 0);
    }
    CloseInputURL(&ctx);
  }
  AVIOContext* pb = nullptr;
  EXPECT_EQ(OpenUnicodeIO(&pb, kUnicodeURLPrefix + wav + zero + ".txt", AVIO_FLAG_READ), AVERROR(EINVAL));
  EXPECT_EQ(OpenUnicodeIO(&pb, wav + zero + ".txt", AVIO_FLAG_READ), AVERROR(EINVAL));
  EXPECT_EQ(pb, nullptr);
  void* h = nullptr;
  EXPECT_EQ(UnicodeOpen(&h, kUnicodeURLPrefix + File("new.txt") + zero + "x", AVIO_FLAG_WRITE), AVERROR(EINVAL));
  EXPECT_FALSE(fs::exists(File("new.txt")));
}

TEST_F(UnicodeProtocol, FailedOpensOfRefusedNamesSayWhyAndShowTheWholeName) {
  const std::string zero(1, '\0');
  const struct {
    std::string name;
    int code;
    std::string text;
  } cases[] = {
      {"/m/a.mp4" + zero + ".txt", AVERROR(EINVAL), "/m/a.mp4\\0.txt: a file name cannot hold a zero byte"},
      {"file:///m/a.mp4%00.txt", AVERROR(EINVAL), "file:///m/a.mp4%00.txt: a file URL cannot hold a zero byte (%00)"},
      {"/m/missing.mp4", AVERROR(ENOENT), "/m/missing.mp4: No such file or directory"},
      {"/m/a.mp4%00.txt", AVERROR(ENOENT), "/m/a.mp4%00.txt: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(OpenFailureText(c.name, c.code), c.text);
}

// --- Opening inputs ----------------------------------------------------------------------------

TEST_F(UnicodeProtocol, NonAsciiFilesOpenAndProbeByNameAndByUnicodeURL) {
  const struct {
    const char* media;
    const char* name;
    AVMediaType type;
    int64_t payload;  // bytes of all packets; -1: not checked
  } files[] = {
      {"tone.wav", "Grüße ☃.wav", AVMEDIA_TYPE_AUDIO, 2 * 48000 * 4},
      {"still.png", "Grüße ☃.png", AVMEDIA_TYPE_VIDEO, -1},
      {"still.jpg", "Grüße ☃.JPG", AVMEDIA_TYPE_VIDEO, -1},
  };
  for (const auto& f : files) {
    const std::string path = CopyMedia(f.media, f.name);
    for (const bool viaURL : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (viaURL ? " by URL" : " by name"));
      const std::string url = viaURL ? kUnicodeURLPrefix + path : FileNameToURL(path);
      AVFormatContext* ctx = nullptr;
      ASSERT_EQ(OpenInputURL(&ctx, url, nullptr, nullptr), 0);
      ASSERT_NE(ctx, nullptr);
      EXPECT_EQ(IsUnicodeIO(ctx->pb), viaURL);
      EXPECT_EQ((ctx->flags & AVFMT_FLAG_CUSTOM_IO) != 0, viaURL);
      EXPECT_EQ(URLToFileName(ctx->url), path);
      ASSERT_GE(ff::avformat_find_stream_info(ctx, nullptr), 0);
      ASSERT_EQ(ctx->nb_streams, 1u);
      EXPECT_EQ(ctx->streams[0]->codecpar->codec_type, f.type);

      AVPacket* pkt = ff::av_packet_alloc();
      int64_t bytes = 0;
      int r;
      while ((r = ff::av_read_frame(ctx, pkt)) >= 0) {
        bytes += pkt->size;
        ff::av_packet_unref(pkt);
      }
      ff::av_packet_free(&pkt);
      EXPECT_EQ(r, AVERROR_EOF);
      EXPECT_GT(bytes, 0);
      if (f.payload >= 0) {
        EXPECT_EQ(bytes, f.payload);
      }
      CloseInputURL(&ctx);
      EXPECT_EQ(ctx, nullptr);
    }
  }
}

TEST_F(UnicodeProtocol, ContextOfTheCallerIsUsedAndFreedOnFailure) {
  const std::string wav = CopyMedia("tone.wav", "Grüße ☃.wav");
  const std::string noise = CopyMedia("random.bin", "Grüße ☃.bin");
  fs::create_directory(FDir / "a folder.wav");
  const struct {
    std::string url;
    int result;  // 0, or the expected error; 1: any error
  } cases[] = {
      {kUnicodeURLPrefix + wav, 0},
      {kUnicodeURLPrefix + File("missing ☃.wav"), AVERROR(ENOENT)},
      {kUnicodeURLPrefix + File("a folder.wav"), AVERROR(EISDIR)},
      {kUnicodeURLPrefix + noise, 1},  // opens, but the library finds no format in it
      {File("missing ☃.wav"), AVERROR(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // A context of the caller's, as the input thread makes it (with an interrupt callback).
    AVFormatContext* ctx = ff::avformat_alloc_context();
    ASSERT_NE(ctx, nullptr);
    ctx->interrupt_callback.callback = [](void*) { return 0; };
    const int r = OpenInputURL(&ctx, c.url, nullptr, nullptr);
    if (c.result == 0) {
      ASSERT_EQ(r, 0);
      EXPECT_NE(ctx->interrupt_callback.callback, nullptr);
      EXPECT_TRUE(IsUnicodeIO(ctx->pb));
      CloseInputURL(&ctx);
    } else {
      if (c.result == 1) {
        EXPECT_LT(r, 0);
      } else {
        EXPECT_EQ(r, c.result);
      }
      EXPECT_EQ(ctx, nullptr);
    }
    CloseInputURL(&ctx);  // a second close is harmless
  }
}

TEST_F(UnicodeProtocol, ForcedFormatAndOptionsPassThrough) {
  const std::string wav = CopyMedia("tone.wav", "Grüße ☃.data");
  AVDictionary* opts = nullptr;
  ff::av_dict_set(&opts, "probesize", "4096", 0);
  ff::av_dict_set(&opts, "no_such_option", "1", 0);
  AVFormatContext* ctx = nullptr;
  ASSERT_EQ(OpenInputURL(&ctx, kUnicodeURLPrefix + wav, ff::av_find_input_format("wav"), &opts), 0);
  EXPECT_STREQ(ctx->iformat->name, "wav");
  EXPECT_EQ(ctx->probesize, 4096);
  // The options the library did not take come back.
  ASSERT_EQ(ff::av_dict_count(opts), 1);
  EXPECT_NE(ff::av_dict_get(opts, "no_such_option", nullptr, 0), nullptr);
  ff::av_dict_free(&opts);
  CloseInputURL(&ctx);
}

// --- The protocol's file operations --------------------------------------------------------------

TEST_F(UnicodeProtocol, ReadOpenLeavesTheFileAndAnswersSizeAndEOF) {
  const std::string path = File("Grüße ☃.raw");
  WriteAll(path, "0123456789");
  void* h = nullptr;
  ASSERT_EQ(UnicodeOpen(&h, kUnicodeURLPrefix + path, AVIO_FLAG_READ), 0);
  ASSERT_NE(h, nullptr);
  uint8_t buf[64];
  EXPECT_EQ(UnicodeSeek(h, 0, AVSEEK_SIZE), 10);
  EXPECT_EQ(UnicodeSeek(h, 0, AVSEEK_SIZE | AVSEEK_FORCE), 10);
  EXPECT_EQ(UnicodeRead(h, buf, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
  EXPECT_EQ(UnicodeSeek(h, 0, SEEK_CUR), 4);  // the size query did not move the position
  EXPECT_EQ(UnicodeSeek(h, -3, SEEK_END), 7);
  EXPECT_EQ(UnicodeRead(h, buf, sizeof buf), 3);
  EXPECT_EQ(UnicodeRead(h, buf, sizeof buf), AVERROR_EOF);
  EXPECT_EQ(UnicodeRead(h, buf, sizeof buf), AVERROR_EOF);
  EXPECT_EQ(UnicodeSeek(h, 2, SEEK_SET), 2);
  EXPECT_EQ(UnicodeRead(h, buf, 1), 1);
  EXPECT_EQ(buf[0], '2');
  EXPECT_EQ(UnicodeSeek(h, -20, SEEK_SET), -1);
  EXPECT_EQ(UnicodeSeek(h, 0, 7), -1);
  EXPECT_EQ(UnicodeWrite(h, buf, 1), -1);  // opened for reading only
  EXPECT_EQ(UnicodeClose(h), 0);
  EXPECT_EQ(ReadAll(path), "0123456789");

  EXPECT_EQ(UnicodeOpen(&h, kUnicodeURLPrefix + File("missing.raw"), AVIO_FLAG_READ), AVERROR(ENOENT));
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(fs::exists(File("missing.raw")));
}

TEST_F(UnicodeProtocol, WriteOpensTruncateOnlyWhenWriteOnly) {
  const struct {
    int flags;
    bool existing;
    const char* after;  // the contents after writing "AB" at the start
  } cases[] = {
      {AVIO_FLAG_READ_WRITE, true, "AB23456789"},  // an existing file keeps its contents
      {AVIO_FLAG_READ_WRITE, false, "AB"},         // a missing one is created
      {AVIO_FLAG_WRITE, true, "AB"},               // write only: created anew
      {AVIO_FLAG_WRITE, false, "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << (c.existing ? " existing" : " new"));
    const std::string path = File("Grüße ☃.out");
    fs::remove(path);
    if (c.existing) WriteAll(path, "0123456789");
    void* h = nullptr;
    ASSERT_EQ(UnicodeOpen(&h, kUnicodeURLPrefix + path, c.flags), 0);
    EXPECT_EQ(UnicodeSeek(h, 0, AVSEEK_SIZE), c.existing && c.flags == AVIO_FLAG_READ_WRITE ? 10 : 0);
    uint8_t ab[] = {'A', 'B'};
    EXPECT_EQ(UnicodeWrite(h, ab, 2), 2);
    EXPECT_EQ(UnicodeClose(h), 0);
    EXPECT_EQ(ReadAll(path), c.after);
  }
}

TEST_F(UnicodeProtocol, IOContextReadsTheWholeFileThenEOF) {
  // Larger than the context's buffer.
  const std::string path = CopyMedia("tone.wav", "Grüße ☃.wav");
  const std::string expected = ReadAll(path);
  ASSERT_GT(expected.size(), 100000u);
  AVIOContext* pb = nullptr;
  ASSERT_EQ(OpenUnicodeIO(&pb, kUnicodeURLPrefix + path, AVIO_FLAG_READ), 0);
  ASSERT_TRUE(IsUnicodeIO(pb));
  EXPECT_EQ(ff::avio_size(pb), static_cast<int64_t>(expected.size()));
  std::string got;
  std::vector<unsigned char> buf(7777);
  int n;
  while ((n = ff::avio_read(pb, buf.data(), static_cast<int>(buf.size()))) > 0)
    got.append(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
  EXPECT_EQ(n, AVERROR_EOF);
  EXPECT_TRUE(ff::avio_feof(pb));
  EXPECT_TRUE(got == expected);
  // Seeking back works after the end.
  EXPECT_EQ(ff::avio_seek(pb, 12, SEEK_SET), 12);
  EXPECT_EQ(ff::avio_read(pb, buf.data(), 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 4), expected.substr(12, 4));
  CloseUnicodeIO(&pb);
  EXPECT_EQ(pb, nullptr);
  CloseUnicodeIO(&pb);
}

TEST_F(UnicodeProtocol, IOContextWritesReachTheFile) {
  const std::string path = File("Grüße ☃.txt");
  WriteAll(path, "old contents");
  {
    AVIOContext* pb = nullptr;
    ASSERT_EQ(OpenUnicodeIO(&pb, kUnicodeURLPrefix + path, AVIO_FLAG_READ_WRITE), 0);
    EXPECT_EQ(ff::avio_size(pb), 12);
    CloseUnicodeIO(&pb);
    EXPECT_EQ(ReadAll(path), "old contents");
  }
  AVIOContext* pb = nullptr;
  ASSERT_EQ(OpenUnicodeIO(&pb, kUnicodeURLPrefix + path, AVIO_FLAG_WRITE), 0);
  const std::string text(100000, 'z');
  ff::avio_write(pb, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  ff::avio_write(pb, reinterpret_cast<const unsigned char*>("end"), 3);
  CloseUnicodeIO(&pb);  // flushes what is still buffered
  EXPECT_TRUE(ReadAll(path) == text + "end");
}
