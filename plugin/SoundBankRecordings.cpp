// The recordings the product ships, apart from the decoder: the fuzz targets decode a tiny
// stand-in set instead, so that their minute goes into inputs rather than into the music.
#include "SoundBank.h"

#include <BinaryData.h>

namespace qr
{
SoundBank::Sources SoundBank::embeddedRecordings()
{
    return { { { BinaryData::musik_mp3, (size_t) BinaryData::musik_mp3Size },
               { BinaryData::gulp_mp3, (size_t) BinaryData::gulp_mp3Size },
               { BinaryData::applaus_mp3, (size_t) BinaryData::applaus_mp3Size },
               { BinaryData::glasbruch_mp3, (size_t) BinaryData::glasbruch_mp3Size } } };
}
} // namespace qr
