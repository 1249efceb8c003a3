// Taking the native filters out of a filter description. A description is libavfilter's
// filter-graph text: chains separated by ";", filters separated by ",", each filter
// "[in]...name@id=args[out]..." with quoting by '...' and escaping by backslash. The native
// filters run after the graph, on each frame out of its sink, so they must stand at the end of
// the chain that feeds the graph's output: at the tail of the last chain when it ends without a
// label, or at the tail of the chain that ends in the label "out".
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tw {

struct TNativeEntry {
  std::string Name;   // the filter's name, without an "@id"
  std::string Args;   // the argument text, unescaped as libavfilter unescapes it
  bool HasArgs = false;
};

struct TSplitDescription {
  std::string Graph;                  // what libavfilter runs; empty for nothing
  std::vector<TNativeEntry> Natives;  // run in this order after the graph
};

// Splits ADescription into the part libavfilter runs and the native entries (AIsNative tells
// which names are native filters). A description without native entries comes back as it is,
// whatever its syntax: libavfilter judges it. False, with AError, when native entries stand
// where they cannot run (inside a chain, with labels of their own, or after a chain that does
// not feed the output).
bool SplitNativeFilters(const std::string& ADescription, const std::function<bool(const std::string&)>& AIsNative,
                        TSplitDescription& AResult, std::string& AError);

}  // namespace tw
