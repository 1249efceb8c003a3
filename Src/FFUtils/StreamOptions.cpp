/*
 * Filters a codec option dictionary down to the entries one stream's codec accepts. It resolves
 * "name:specifier" keys against the stream and media-type prefixes such as "vb". StreamInfoOptions
 * runs that filter once per stream into a zeroed array, which FreeStreamInfoOptions frees entry by
 * entry before nulling the array pointer.
 */
#include "FFUtils/StreamOptions.h"

#include <cstring>
#include <string>

#include "FFLoad/FFEntries.h"

namespace tw {

AVDictionary* CodecOptionsForStream(AVDictionary* AOpts, AVCodecID ACodecId, AVFormatContext* AContext,
                                    AVStream* AStream, const AVCodec* ACodec) {
  if (!AOpts || !AContext || !AStream || !AStream->codecpar) return nullptr;
  // A context with an output format is treated as output, so encoding flags and encoders are used;
  // otherwise decoding.
  const bool output = AContext->oformat != nullptr;
  int flags = output ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
  if (!ACodec) ACodec = output ? ff::avcodec_find_encoder(ACodecId) : ff::avcodec_find_decoder(ACodecId);
  if (!ACodec) return nullptr;

  char prefix = '\0';
  // av_opt_find requires an option to carry every bit in flags, so the media-type bit hides
  // options meant for other types. Other media types get no prefix and no extra bit.
  switch (AStream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      prefix = 'v';
      flags |= AV_OPT_FLAG_VIDEO_PARAM;
      break;
    case AVMEDIA_TYPE_AUDIO:
      prefix = 'a';
      flags |= AV_OPT_FLAG_AUDIO_PARAM;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      prefix = 's';
      flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
      break;
    default:
      break;
  }

  const AVClass* cc = ff::avcodec_get_class();
  const AVClass* priv = ACodec->priv_class;
  // Searching the class itself, not its children.
  auto isOption = [flags](const AVClass* AClass, const char* AName) {
    // AV_OPT_SEARCH_FAKE_OBJ lets the class pointer stand in for an object, so no codec context
    // has to exist.
    return AClass && ff::av_opt_find(&AClass, AName, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
  };

  AVDictionary* result = nullptr;
  const AVDictionaryEntry* e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this walks the whole
  // dictionary in order.
  while ((e = ff::av_dict_get(AOpts, "", e, AV_DICT_IGNORE_SUFFIX))) {
    // The name without the specifier; the dictionary's own key stays as it is.
    std::string name = e->key;
    if (const char* colon = std::strchr(e->key, ':')) {
      const int match = ff::avformat_match_stream_specifier(AContext, AStream, colon + 1);
      // An invalid specifier aborts the whole call and drops the entries already collected.
      if (match < 0) {
        ff::av_dict_free(&result);
        return nullptr;
      }
      // A specifier that does not match skips the entry. For a video stream, "b:a" is dropped and
      // "b:v" becomes "b".
      if (match == 0) continue;
      name.resize(static_cast<size_t>(colon - e->key));
    }
    // Flag 0 replaces an existing key, so a later entry for the same name overrides an earlier
    // one. Names that fit neither class, nor the prefixed form, are dropped.
    if (isOption(cc, name.c_str()) || isOption(priv, name.c_str()))
      ff::av_dict_set(&result, name.c_str(), e->value, 0);
    else if (prefix && name.size() > 1 && name[0] == prefix && isOption(cc, name.c_str() + 1))
      ff::av_dict_set(&result, name.c_str() + 1, e->value, 0);
  }
  return result;
}

AVDictionary** StreamInfoOptions(AVFormatContext* AContext, AVDictionary* ACodecOpts) {
  if (!AContext || AContext->nb_streams == 0) return nullptr;
  // av_mallocz zeroes the array, so a stream with no applicable options keeps a null slot.
  auto** opts = static_cast<AVDictionary**>(ff::av_mallocz(AContext->nb_streams * sizeof(AVDictionary*)));
  if (!opts) {
    ff::av_log(nullptr, AV_LOG_ERROR, "Could not alloc memory for stream options.\n");
    return nullptr;
  }
  for (unsigned i = 0; i < AContext->nb_streams; ++i) {
    AVStream* st = AContext->streams[i];
    opts[i] = CodecOptionsForStream(ACodecOpts, st->codecpar->codec_id, AContext, st, nullptr);
  }
  return opts;
}

void FreeStreamInfoOptions(AVDictionary**& AOpts, unsigned ACount) {
  if (!AOpts) return;
  for (unsigned i = 0; i < ACount; ++i) ff::av_dict_free(&AOpts[i]);
  // av_freep also nulls the caller's pointer through the reference.
  ff::av_freep(&AOpts);
}

}  // namespace tw
