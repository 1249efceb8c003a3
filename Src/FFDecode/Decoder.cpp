#include "FFDecode/Decoder.h"

namespace tw {

TFFDecoder::TFFDecoder(TComponent* AOwner) : TFFBaseComponent(AOwner) {}

TFFDecoder::~TFFDecoder() = default;

}  // namespace tw
