// File names for the format library, and the program's own "unicode" file protocol.
//
// Names reach the format library as 8-bit C strings. On this platform the file system takes the
// bytes of a name as they are and the components hold names as UTF-8, so a name is handed over
// as its own UTF-8 bytes; image names (single pictures and numbered sequences, known by their
// extension) too: re-encoding them in the locale's character set would name another file.
//
// "unicode:utf8:" followed by a UTF-8 path is the URL form of the program's file protocol. The
// format library of this generation takes no protocols from outside, so such URLs are opened
// through an I/O context of our own: OpenInputURL is the input thread's and the decoder's way to
// open any name, plain or "unicode:utf8:", and CloseInputURL the matching close.
#pragma once
#include <cstdint>
#include <string>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFUtils/InputNames.h"

namespace tw {

// "unicode:utf8:", the 13 bytes that start a URL of the program's file protocol.
inline constexpr char kUnicodeURLPrefix[] = "unicode:utf8:";
inline constexpr size_t kUnicodeURLPrefixLength = sizeof(kUnicodeURLPrefix) - 1;

// Non-zero (a codec identifier) when AName looks like the name of an image file by its
// extension; 0 otherwise.
int GuessImageCodec(const std::string& AName);

// True when AName (UTF-8) cannot be represented in the locale's character set, unless it is a
// URL of one of the protocols "unicode", "stream", "gopher", "http", "pipe", "rtp", "tcp", "udp".
bool NeedsUnicodeProtocol(const std::string& AName);

// The name to hand to avformat_open_input (or OpenInputURL) for the file AName: AName itself,
// or, for a local file whose name the library would take for a URL (LocalNameReadsAsURL:
// "2024-05-01T10:30.mp4"), "./" + AName.
std::string FileNameToURL(const TPathFileName& AName);

// The file name behind a name that comes back from the format library (the inverse of
// FileNameToURL): the path of a "unicode:utf8:" URL, the name after a "./" that FileNameToURL
// puts before it, any other name as it is.
TPathFileName URLToFileName(const std::string& AURL);

// True when AURL is "unicode:utf8:" followed by at least one byte.
bool IsUnicodeURL(const std::string& AURL);

// The file name in a protocol URL: everything up to and including the first ':' goes, then again
// up to and including the first ':' of what is left ("unicode:utf8:/a:b" gives "/a:b").
TPathFileName StripProtocolPrefix(const std::string& AURL);

// Called by the loader once the format library is loaded. The library takes no outside protocol
// records, so the protocol stays unregistered and the answer is false; "unicode:utf8:" URLs are
// served by OpenInputURL and OpenUnicodeIO instead.
bool RegisterProtocolOnce();
// Whether the protocol is registered with the format library (false on this generation).
bool UnicodeProtocolRegistered();

// --- The protocol's file operations --------------------------------------------------------
// AFlags are the format library's access flags: AVIO_FLAG_READ (1), AVIO_FLAG_WRITE (2) or
// AVIO_FLAG_READ_WRITE (3). Read opens an existing file; read-write opens an existing file
// without truncating it, or creates it; write creates the file or truncates an existing one.

// Opens the file of AURL ("unicode:utf8:" + path) and stores the open file in *AHandle. Answers
// 0, or the system's reason as a negative error code when the file cannot be opened
// (AVERROR(ENOENT), -2, for a file that does not exist; AVERROR(EISDIR) for a folder;
// AVERROR(EINVAL) for a path with a zero byte).
int UnicodeOpen(void** AHandle, const std::string& AURL, int AFlags);
// Up to ASize bytes into ABuffer: the number read, AVERROR_EOF at the end of the file, -1 on
// failure.
int UnicodeRead(void* AHandle, uint8_t* ABuffer, int ASize);
// Writes ASize bytes: the number written or -1.
int UnicodeWrite(void* AHandle, uint8_t* ABuffer, int ASize);
// AWhence SEEK_SET, SEEK_CUR or SEEK_END: the new position; AVSEEK_SIZE: the file's size in
// bytes. -1 on failure.
int64_t UnicodeSeek(void* AHandle, int64_t APos, int AWhence);
// Closes the file; AHandle is gone afterwards.
int UnicodeClose(void* AHandle);

// --- I/O contexts ----------------------------------------------------------------------------

// Opens AURL for AFlags as an I/O context in *APb. A name with a fault (InputNameFault) is
// refused with AVERROR(EINVAL). "unicode:utf8:" URLs get an I/O context of our own over the
// protocol's file operations; any other name goes to avio_open2. Answers 0 or a negative error
// code (and *APb null).
int OpenUnicodeIO(AVIOContext** APb, const std::string& AURL, int AFlags);
// Flushes, closes and frees an I/O context from OpenUnicodeIO and sets *APb to null.
void CloseUnicodeIO(AVIOContext** APb);
// Whether APb is an I/O context of our own.
bool IsUnicodeIO(const AVIOContext* APb);

// avformat_open_input for any name; a name with a fault (InputNameFault) is refused with
// AVERROR(EINVAL), as the library would open another file for it. *ACtx may hold a context from
// avformat_alloc_context (with an interrupt callback, flags, ...) or be null. A "unicode:utf8:"
// URL is opened through our own I/O context (set as the context's pb: custom I/O), unless the
// context already carries a pb of the caller's; every other name goes to avformat_open_input as
// it is. As with avformat_open_input, on failure the context is freed and *ACtx set to null.
int OpenInputURL(AVFormatContext** ACtx, const std::string& AURL, const AVInputFormat* AFmt,
                 AVDictionary** AOptions);
// avformat_close_input, then, for a context that reads through our own I/O context, frees that
// context and closes the file. *ACtx is null afterwards; a null *ACtx is left alone.
void CloseInputURL(AVFormatContext** ACtx);

}  // namespace tw
