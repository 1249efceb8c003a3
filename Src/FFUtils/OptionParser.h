// The records of the command-line option parser (TFFOptions::parse_options): option definition
// tables given by the application, and the options a parse found, sorted into a global group and
// a group for the file they apply to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct AVDictionary;
struct SwsContext;

namespace tw {

// Called for options defined with a callback: the application's context, the option name as
// written and its argument.
using Tfunc_arg = int32_t (*)(void* o, const char* opt, const char* arg);

// Flag bits of TOptionDef::flags that the parser looks at.
constexpr int32_t kOptionHasArgument = 0x0001;  // the next argument is the option's value
constexpr int32_t kOptionBoolean = 0x0002;      // may be negated as "-noNAME"
// An option with any of these bits belongs to a file or a stream; without them it is global.
constexpr int32_t kOptionFileOrStreamBits = 0x2000 | 0x4000 | 0x8000;

union TOptionDefUnion {
  void* dst_ptr;
  Tfunc_arg func_arg;
  size_t off;
};

// One entry of a definition table; a table ends with an entry whose name is null.
struct TOptionDef {
  const char* name = nullptr;
  int32_t flags = 0;
  TOptionDefUnion u = {};
  const char* help = nullptr;
  const char* argname = nullptr;
};

// One option found by a parse. key is the name as written (without "-", with any specifier) and
// val its argument; both are copies owned by the parse context, so the parsed command line need
// not outlive it.
struct TOption {
  const TOptionDef* opt;
  char* key;
  char* val;
};

struct TOptionGroup {
  TOption* opts;
  int32_t nb_opts;
  AVDictionary* codec_opts;
  AVDictionary* format_opts;
  AVDictionary* resample_opts;
  SwsContext* sws_opts;
  AVDictionary* swr_opts;
};

struct TOptionParseContext {
  TOptionGroup global_opts;
  TOptionGroup file_opts;
};

static_assert(std::is_trivially_copyable_v<TOption> && std::is_trivially_copyable_v<TOptionParseContext>);

// Grows AArray (allocated with the utility library's allocator, or null) from ACount to AWanted
// elements of AElemSize bytes, zero-filling the new ones, and sets ACount to AWanted. Nothing
// changes when ACount is already at least AWanted. The elements must be trivially copyable.
// Throws std::length_error("Array too big.") when AWanted elements would not fit in 2^31 - 1
// bytes, std::runtime_error("Could not alloc buffer.") when the allocation fails (AArray and
// ACount are then unchanged), and std::invalid_argument for a zero element size or a negative
// ACount.
void* GrowArray(void* AArray, size_t AElemSize, int32_t& ACount, int32_t AWanted);

template <class T>
T* GrowArray(T* AArray, int32_t& ACount, int32_t AWanted) {
  static_assert(std::is_trivially_copyable_v<T>, "GrowArray moves elements bytewise");
  return static_cast<T*>(GrowArray(static_cast<void*>(AArray), sizeof(T), ACount, AWanted));
}

}  // namespace tw
