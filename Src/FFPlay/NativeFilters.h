// Video filters that the host program implements itself. The filter library takes no filters from
// outside, so the player runs these: the entries of the filter description that name a
// registered native filter are taken out of the text handed to libavfilter and applied, in
// order, to each frame that leaves the graph (see FilterDescription.h for where they may stand).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace tw {

// One frame on its way through the native filters. A filter reads a plane through InPlane and
// writes it through OutPlane; planes nobody writes stay as they are. OutPlane gives the frame's
// own memory when the frame may be written in place, otherwise a new buffer made once for the
// whole chain, into which the planes nobody wrote are copied at the end. So each plane is read
// and written once per filter that changes it, and not at all by a filter that leaves it alone.
class TNativeFrame {
 public:
  explicit TNativeFrame(AVFrame* AFrame);
  ~TNativeFrame();
  TNativeFrame(const TNativeFrame&) = delete;
  TNativeFrame& operator=(const TNativeFrame&) = delete;

  int Format() const;  // an AVPixelFormat
  int Width() const;
  int Height() const;
  // Planes of the format (3 for YUV 4:2:0, 4 with alpha), 0 for a format that is not planar.
  int PlaneCount() const { return FPlanes; }
  // Chroma subsampling shifts of the format.
  int HSub() const { return FHSub; }
  int VSub() const { return FVSub; }
  // Samples per row and rows of a plane; chroma sizes round up (a 5-pixel row has 3 chroma
  // samples at 4:2:0).
  int PlaneWidth(int APlane) const;
  int PlaneHeight(int APlane) const;

  // The plane's current pixels: what an earlier filter wrote, or the input.
  const uint8_t* InPlane(int APlane) const;
  int InStride(int APlane) const;
  // Writable memory for the plane (nullptr when no memory could be had). Once a plane was asked
  // for, InPlane returns the same memory, so a later filter reads what this one wrote: a filter
  // takes its InPlane pointers before it asks for OutPlane. Writing from InPlane to OutPlane of
  // the same plane is allowed: they may be the same memory.
  uint8_t* OutPlane(int APlane);
  int OutStride(int APlane) const;

  // Ends the chain: the planes nobody wrote are copied into a new buffer, and the frame given
  // to the constructor refers to the result. Negative AVERROR when memory ran out on the way.
  int Finish();

 private:
  bool MakeOutput();

  AVFrame* FFrame;
  AVFrame* FOutput = nullptr;  // the new buffer, when the frame could not be written in place
  bool FInPlace = false;
  bool FFailed = false;
  int FPlanes = 0;
  int FHSub = 0;
  int FVSub = 0;
  bool FWritten[4] = {};
};

class TNativeFilter {
 public:
  virtual ~TNativeFilter() = default;
  // Processes one frame. Negative AVERROR to refuse it (the frame is then dropped).
  virtual int FilterFrame(TNativeFrame& AFrame) = 0;
};

// Makes an instance from an entry's argument text (unescaped as libavfilter unescapes it; empty
// when the entry has none, AHasArgs telling the two apart). Returns nullptr when the arguments
// are refused; the factory has logged why.
using TNativeFilterFactory = std::function<std::unique_ptr<TNativeFilter>(const std::string& AArgs, bool AHasArgs)>;

// Adds a filter under AName. False, and nothing changes, when the name is taken already: a
// second registration is harmless.
bool RegisterNativeFilter(const std::string& AName, TNativeFilterFactory AFactory);
bool IsNativeFilter(const std::string& AName);
// nullptr when no filter has that name, or when its factory refused the arguments.
std::unique_ptr<TNativeFilter> CreateNativeFilter(const std::string& AName, const std::string& AArgs, bool AHasArgs);

// The native filters of one filter graph, run on the video thread on each frame out of the sink.
class TNativeFilterChain {
 public:
  bool Empty() const { return FFilters.empty(); }
  void Add(std::unique_ptr<TNativeFilter> AFilter) { FFilters.push_back(std::move(AFilter)); }
  void Clear() { FFilters.clear(); }
  // Runs the filters over AFrame in order. AFrame may come back referring to a new buffer.
  // Negative AVERROR when a filter refused the frame or memory ran out.
  int Run(AVFrame* AFrame);

 private:
  std::vector<std::unique_ptr<TNativeFilter>> FFilters;
};

}  // namespace tw
