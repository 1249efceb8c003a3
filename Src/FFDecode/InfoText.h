// The information text of an input: file, format, size, container metadata, duration, chapters,
// programs and one line per stream. Every line ends with CR LF. Numbers are written with "." as
// the decimal separator whatever the locale; texts from the media libraries are UTF-8.
//
// These routines read the format context: call them on the thread that reads it (see
// CustomDecoder.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVDictionary;
struct AVFormatContext;

namespace tw {

using TInfoLines = std::vector<std::string>;

// The whole text for AContext. AFileSize is the size shown (see InputFileSize, MediaInfo.h).
std::string FileInfoText(AVFormatContext* AContext, int64_t AFileSize);
// The lines joined, each followed by CR LF.
std::string JoinInfoLines(const TInfoLines& ALines);

// "hh:mm:ss.mmm" for a time in microseconds, rounded up by 5 ms before the milliseconds are
// cut; negative times get a leading "-"; "N/A" for AV_NOPTS_VALUE.
std::string FormatTime(int64_t ATime);
// Seconds with six decimals ("1.500000") for ATime in ATimeBase; "" for AV_NOPTS_VALUE.
std::string FormatSeconds(AVRational ATimeBase, int64_t ATime);
// ", 29.97 fps", ", 25 fps", ", 90k tbn": two decimals unless the value is whole, thousands as
// "k" when the value is a whole multiple of 1000.
std::string FormatRate(double AValue, const std::string& AUnit);
// The rate of a rational: FormatRate of num/den, computed from 64-bit terms.
std::string FormatRate(AVRational AValue, const std::string& AUnit);
// "1024 Byte", "1.00 KB", "1024.00 MB", "1.50 GB".
std::string FileSizeText(int64_t ASize);

// AIndent + "Metadata:" and one line per entry ("<indent>  key             : value"), values
// of several lines continued under an empty key. Nothing for no entries or for "language"
// alone; the key "language" is never listed.
void AddMetadata(TInfoLines& ALines, const AVDictionary* ADictionary, const std::string& AIndent);
// The line of stream AIndex of AContext, followed by its metadata.
void AddStreamLine(TInfoLines& ALines, AVFormatContext* AContext, int AIndex);

}  // namespace tw
