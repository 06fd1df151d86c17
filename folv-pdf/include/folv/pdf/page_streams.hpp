// What the streams of one page decode to, for a reader that decodes them out of our
// sight: the renderer of the proof's thumbnails, which takes no allocator of ours.
#pragma once

#include <cstdint>
#include <map>

#include "folv/pdf/decode_budget.hpp"
#include "folv/pdf/document.hpp"

namespace folv::pdf {

// What the streams of one document were found to decode to, by object: a stream that many
// pages share (a font, an image) is counted once.
using StreamSizes = std::map<ObjectId, std::uint64_t>;

// Takes into `charge` what every stream that page `page` reaches decodes to, each stream
// once (a content stream as often as the page lists it, as the renderer joins them) and
// counted without being held (or found in `sizes`, where it is kept): its contents and
// whatever its resources and annotations reach (forms, images, fonts, patterns, soft
// masks), no other page and not the page tree. Content the renderer parses (the page's and
// its forms') is taken twice, for the decoded bytes and what their parse holds; an image
// whose filter is not decoded here at the 4 bytes a pixel of a renderer's bitmap, of the
// largest size it or its data declares (a CCITT image's columns and rows, a JPX
// codestream's size); a stream whose earlier filters pass
// the budget or the decoder's limit, as more than the budget holds; a stream that does not
// decode, at its stored size. An object that does not read is the renderer's to name. False when
// the budget refuses.
bool charge_page_streams(const Document& document, ObjectId page, DecodeCharge& charge, StreamSizes& sizes);

}  // namespace folv::pdf
