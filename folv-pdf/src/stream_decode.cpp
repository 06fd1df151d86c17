/*
 * Turns a stream's stored bytes into its decoded data by running the filters its dictionary names.
 * stream_steps reads /Filter and /DecodeParms into a list of steps, and decode_filter runs them in
 * order, the output of one step becoming the input of the next. decode_stream keeps the result,
 * while decoded_size and check_stream_decodes share that path but avoid holding the output of a
 * last step where they can. Size limits and the document's decode budget bound the work, and a
 * DecodeCharge tracks how much of the budget a chain holds while it runs. Failures come back as
 * StreamDecodeError values, which tell malformed data from unsupported filters.
 */
#include "folv/pdf/stream_decode.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "filters.hpp"
#include "folv/core/text.hpp"

namespace folv::pdf {
namespace {

StreamDecodeError malformed(std::string text) { return StreamDecodeError::malformed(std::move(text)); }

// Follows a value that may be a reference. A failed resolution becomes a malformed error that
// spells the value in PDF syntax, so the message shows which entry was at fault.
std::expected<const Object*, StreamDecodeError> resolve_value(const Document& document, const Object& value) {
  auto resolved = document.resolve(value);
  if (!resolved) {
    return std::unexpected(
        malformed(fmt::format("{} does not resolve: {}", to_pdf_syntax(value), resolved.error().text())));
  }
  return resolved->object;
}

// Gives the filters in the order they are to be run, under their full names. A missing or null
// /Filter and an empty array all give an empty list, which callers take as data stored without a
// filter. A null inside the array is an error, because resolve_filter_name accepts nothing but a
// name.
std::expected<std::vector<std::string>, StreamDecodeError> filter_names(const Document& document,
                                                                        const Dictionary& dict) {
  std::vector<std::string> names;
  const Object* entry = dict.get("Filter");
  if (entry == nullptr) return names;
  auto value = resolve_value(document, *entry);
  if (!value) return std::unexpected(value.error());
  if ((*value)->is_null()) return names;
  if (const Array* array = (*value)->as_array()) {
    for (const Object& item : *array) {
      auto name = resolve_filter_name(document, item, "/Filter entry");
      if (!name) return std::unexpected(name.error());
      names.push_back(std::move(*name));
    }
    return names;
  }
  auto name = resolve_filter_name(document, **value, "/Filter");
  if (!name) return std::unexpected(name.error());
  names.push_back(std::move(*name));
  return names;
}

// The result has exactly `filters` entries whatever /DecodeParms holds, so stream_steps can pair
// it with the names by index. With three filters and an array of one dictionary, the first entry
// is read and the other two keep their defaults.
std::expected<std::vector<DecodeParams>, StreamDecodeError> filter_params(const Document& document,
                                                                          const Dictionary& dict, std::size_t filters) {
  std::vector<DecodeParams> params(filters);
  const Object* entry = dict.get("DecodeParms");
  if (entry == nullptr) return params;
  auto value = resolve_value(document, *entry);
  if (!value) return std::unexpected(value.error());
  const Object& parms = **value;
  if (parms.is_null()) return params;
  if (const Array* array = parms.as_array()) {
    // Entries beyond the filters are no filter's, and a filter without one has the
    // defaults, as renderers read them.
    for (std::size_t i = 0; i < std::min(filters, array->size()); ++i) {
      auto item = resolve_value(document, (*array)[i]);
      if (!item) return std::unexpected(item.error());
      if ((*item)->is_null()) continue;
      const Dictionary* entry_dict = (*item)->as_dictionary();
      if (entry_dict == nullptr) {
        return std::unexpected(malformed(
            fmt::format("/DecodeParms entry is a {}, expected a dictionary or null", object_type_name(**item))));
      }
      auto read = read_decode_parms(document, *entry_dict);
      if (!read) return std::unexpected(read.error());
      params[i] = *read;
    }
    return params;
  }
  if (const Dictionary* parms_dict = parms.as_dictionary()) {
    // A lone dictionary does not say which filter it belongs to, so it is taken only beside
    // exactly one. Zero filters fail here too, whereas an array beside zero filters is passed over
    // unread.
    if (filters != 1) {
      return std::unexpected(malformed(fmt::format("/DecodeParms is a dictionary but there are {} filters", filters)));
    }
    auto read = read_decode_parms(document, *parms_dict);
    if (!read) return std::unexpected(read.error());
    params[0] = *read;
    return params;
  }
  return std::unexpected(
      malformed(fmt::format("/DecodeParms is a {}, expected a dictionary or an array", object_type_name(parms))));
}

enum class Decoder : std::uint8_t { Flate, Lzw, Ascii85, AsciiHex, RunLength };

// Picks the decoder by full name, so "Fl" and "FlateDecode" choose the same one. Both failures are
// of the unsupported kind and differ only in text: a name listed in kKnownUndecoded is given bare,
// as "DCTDecode", and another one as "filter Foo".
std::expected<Decoder, StreamDecodeError> decoder_for(std::string_view spelled) {
  const std::string_view name = full_filter_name(spelled);
  static constexpr std::pair<std::string_view, Decoder> kDecoders[] = {{"FlateDecode", Decoder::Flate},
                                                                       {"LZWDecode", Decoder::Lzw},
                                                                       {"ASCII85Decode", Decoder::Ascii85},
                                                                       {"ASCIIHexDecode", Decoder::AsciiHex},
                                                                       {"RunLengthDecode", Decoder::RunLength}};
  static constexpr std::string_view kKnownUndecoded[] = {"Crypt", "DCTDecode", "JPXDecode", "JBIG2Decode",
                                                         "CCITTFaxDecode"};
  for (const auto& [known, decoder] : kDecoders) {
    if (name == known) return decoder;
  }
  if (std::find(std::begin(kKnownUndecoded), std::end(kKnownUndecoded), name) != std::end(kKnownUndecoded)) {
    return std::unexpected(StreamDecodeError::unsupported(std::string(name)));
  }
  return std::unexpected(StreamDecodeError::unsupported(fmt::format("filter {}", name)));
}

// The two ASCII decoders are not handed the charge, so decode_filter has to charge their output
// itself. They also ignore `keep_cut` and `copied`. A new Decoder value needs a case here, since
// falling out of the switch is undefined behaviour.
std::expected<filters::StepOutput, StreamDecodeError> run_decoder(Decoder decoder, std::string_view input,
                                                                  std::uint64_t limit, const DecodeParams& params,
                                                                  DecodeCharge& charge, bool keep_cut, bool copied) {
  switch (decoder) {
    case Decoder::Flate: return filters::flate_decode(input, limit, charge, keep_cut, copied);
    case Decoder::Lzw: return filters::lzw_decode(input, limit, params.early_change, charge, keep_cut, copied);
    case Decoder::Ascii85: return filters::ascii85_decode(input, limit);
    case Decoder::AsciiHex: return filters::ascii_hex_decode(input, limit);
    case Decoder::RunLength: return filters::run_length_decode(input, limit, charge, keep_cut, copied);
  }
  std::unreachable();
}

}  // namespace

bool is_decodable_filter(std::string_view name) { return decoder_for(name).has_value(); }

// The shift turns bytes into whole MiB, rounding down: 268435456 is shown as 256.
StreamDecodeError StreamDecodeError::over_budget(std::uint64_t capacity) {
  return malformed(
      fmt::format("decoded data exceeds the {} MiB that one export's streams may hold at once", capacity >> 20));
}

std::string StreamDecodeError::message() const {
  return fmt::format("{} stream data: {}", kind_ == Kind::Malformed ? "malformed" : "unsupported", text_);
}

// Moves the bytes out when they are owned and copies them when they are only a view, so the
// returned string does not depend on the decoder's input staying alive.
std::string FilterOutput::take() && {
  if (auto* owned = std::get_if<std::string>(&bytes_)) return std::move(*owned);
  return std::string(std::get<std::string_view>(bytes_));
}

namespace filters {

// Appends what fits under `limit` and tells whether something was left out. With a limit of 10, 8
// bytes held and 5 offered, 2 are appended and the result is true; offering just 2 fills it
// exactly and gives false. The inner minimum keeps the room at zero, rather than wrapping round,
// when `out` is already past the limit.
bool append_limited(std::string& out, std::string_view bytes, std::uint64_t limit) {
  std::uint64_t room = limit - std::min<std::uint64_t>(limit, out.size());
  bool cut = bytes.size() > room;
  std::size_t count = cut ? static_cast<std::size_t>(room) : bytes.size();
  std::size_t needed = out.size() + count;
  if (needed > out.capacity()) {
    // Grow geometrically, but never past the limit.
    std::uint64_t grown = std::min<std::uint64_t>(2 * std::uint64_t{out.capacity()}, limit);
    DecodeCharge unbounded(nullptr);
    // The larger of the two sizes is taken because doubling may fall short, as it does from a
    // capacity of zero. From a capacity of 100 with 130 needed and a limit of 150, doubling gives
    // 200, the limit cuts that to 150, and 150 is asked for.
    unbounded.grow(out, static_cast<std::size_t>(std::max<std::uint64_t>(needed, grown)));
  }
  out.append(bytes.data(), count);
  return cut;
}

}  // namespace filters

// The returned view is either a string constant or `name` itself, so for a name that is no
// abbreviation it lasts only as long as the caller's bytes.
std::string_view full_filter_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"}};
  for (const auto& [abbreviation, full] : kAbbreviations) {
    if (name == abbreviation) return full;
  }
  return name;
}

// The abbreviation is expanded before the conversion to UTF-8, so later code sees full names and
// text that can go into messages. `context` says in the error which entry held something other
// than a name.
std::expected<std::string, StreamDecodeError> resolve_filter_name(const Document& document, const Object& value,
                                                                  std::string_view context) {
  auto resolved = resolve_value(document, value);
  if (!resolved) return std::unexpected(resolved.error());
  if (auto name = (*resolved)->as_name()) return core::text::utf8_lossy(full_filter_name(*name));
  return std::unexpected(malformed(fmt::format("{} is a {}, expected a name", context, object_type_name(**resolved))));
}

std::expected<FilterOutput, StreamDecodeError> decode_filter(std::string_view input,
                                                             const std::vector<FilterStep>& steps,
                                                             const DecodeLimits& limits) {
  DecodeCharge unbounded(nullptr);
  return decode_filter(input, steps, limits, unbounded);
}

// On success the charge still holds the share of the final output, which the caller passes on or
// lets go. An earlier step's output and the output made from it are held together for a while, so
// the budget must have room for both.
std::expected<FilterOutput, StreamDecodeError> decode_filter(std::string_view input,
                                                             const std::vector<FilterStep>& steps,
                                                             const DecodeLimits& limits, DecodeCharge& charge) {
  // With no steps the output is a view of `input`, not a copy, so the caller must keep those bytes
  // alive while it uses the result.
  if (steps.empty()) return FilterOutput(input);
  // The steps run in order, each choosing its decoder when it runs: a failing step ends
  // the chain before a later step's name is looked at.
  std::string current;
  // The share of the budget that `current` holds. It starts at zero because the caller's input is
  // not charged here.
  std::uint64_t current_charged = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const FilterStep& step = steps[i];
    auto chosen = decoder_for(step.name);
    if (!chosen) return std::unexpected(chosen.error());
    const Decoder decoder = *chosen;
    bool last = i + 1 == steps.size();
    // The decoders that grow at most a few times their input stop where the budget ends
    // and are charged once done; the others charge as they grow.
    const bool charges_itself = decoder != Decoder::Ascii85 && decoder != Decoder::AsciiHex;
    const std::uint64_t step_limit = last ? limits.last_limit : limits.intermediate_limit;
    // A decoder that does not charge itself would not notice the budget running out, so its limit
    // is lowered to what is left.
    const std::uint64_t limit = charges_itself ? step_limit : std::min(step_limit, charge.left());
    // Taken before the decoder runs so that the step's own share can be told from its input's,
    // which is still charged. If the input holds 10 and the step takes 30, the charge goes from 10
    // to 40, the difference is 30, and releasing the 10 leaves 30.
    const std::uint64_t held_before = charge.held();
    auto output = run_decoder(decoder, i == 0 ? input : std::string_view(current), limit, step.params, charge,
                              last && limits.truncate_last, last && limits.copied);
    if (!output) return std::unexpected(output.error());
    // Output cut at a limit below the step's own was stopped by the budget: with a step limit of
    // 100 and 40 left, running past 40 is reported as over budget, even where truncation is
    // allowed. The capacity is charged, not the size, because that is the memory held, and so the
    // charge can fail even when the bytes fitted.
    if (!charges_itself && ((output->exceeded && limit < step_limit) || !charge.add(output->bytes.capacity()))) {
      return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
    }
    // The step's input is dropped below; its share goes back.
    const std::uint64_t step_charged = charge.held() - held_before;
    charge.release(current_charged);
    current_charged = step_charged;
    // Only a last step may be cut, and only on request; a cut earlier step would feed the next one
    // incomplete data.
    if (output->exceeded && !(last && limits.truncate_last)) {
      return std::unexpected(StreamDecodeError::size_limit());
    }
    // Only Flate and LZW take a predictor. It is undone before the next step reads the bytes, and
    // is told whether they were cut, since they may then end in the middle of a row.
    if (decoder == Decoder::Flate || decoder == Decoder::Lzw) {
      auto predicted = filters::apply_predictor(output->bytes, step.params, step.name, limits, output->exceeded);
      if (!predicted) return std::unexpected(predicted.error());
    }
    current = std::move(output->bytes);
  }
  return FilterOutput(std::move(current));
}

DecodeLimits stream_decode_limits(const Document& document) {
  // Within an export's budget, the budget is the bound: a stream past it fails with the
  // budget's error, whichever of the export's readers meets it first.
  const std::uint64_t limit =
      document.decode_budget() ? std::max(kStreamDecodeLimit, document.decode_budget()->capacity()) : kStreamDecodeLimit;
  // Both limits are the same, so a filter is held to the same size wherever it stands in the
  // chain.
  return DecodeLimits{.last_limit = limit, .intermediate_limit = limit};
}

std::expected<std::shared_ptr<const std::string>, StreamDecodeError> decode_stream(const Document& document,
                                                                                   const Stream& stream) {
  return decode_stream(document, stream, stream_decode_limits(document));
}

namespace {

// The stream's /Filter chain with each step's /DecodeParms.
std::expected<std::vector<FilterStep>, StreamDecodeError> stream_steps(const Document& document,
                                                                       const Stream& stream) {
  // /F means that the data lies in another file, so the bytes stored here are not what the filters
  // apply to. This is checked before the filters are looked at.
  if (stream.dict.contains("F")) return std::unexpected(StreamDecodeError::unsupported("external stream"));
  auto names = filter_names(document, stream.dict);
  if (!names) return std::unexpected(names.error());
  auto params = filter_params(document, stream.dict, names->size());
  if (!params) return std::unexpected(params.error());
  std::vector<FilterStep> steps;
  steps.reserve(names->size());
  for (std::size_t i = 0; i < names->size(); ++i) {
    steps.push_back(FilterStep{(*params)[i], std::move((*names)[i])});
  }
  return steps;
}

}  // namespace

std::expected<std::shared_ptr<const std::string>, StreamDecodeError> decode_stream(const Document& document,
                                                                                   const Stream& stream,
                                                                                   const DecodeLimits& limits) {
  auto steps = stream_steps(document, stream);
  if (!steps) return std::unexpected(steps.error());
  if (steps->empty()) {
    // Unfiltered data is shared without a copy and without a charge to the budget. A stream with
    // no data gives an empty string, so the caller gets no null pointer from this branch.
    if (stream.data) return stream.data;
    return std::make_shared<const std::string>();
  }
  DecodeCharge charge(document.decode_budget());
  auto decoded = decode_filter(stream.bytes(), *steps, limits, charge);
  if (!decoded) return std::unexpected(decoded.error());
  // At least one step ran, so the output is owned and take() moves it. The charge goes along with
  // the string instead of ending with this function.
  return std::move(charge).hand_on(std::move(*decoded).take());
}

// A result above `most` means only that the data is larger than that. For a last ASCII step with
// `most` at 1000 and 5000 bytes of output, decoding stops at 1001 and 1001 is returned. Without
// filters the stored size is given whatever `most` is.
std::expected<std::uint64_t, StreamDecodeError> decoded_size(const Document& document, const Stream& stream,
                                                             std::uint64_t most) {
  auto steps = stream_steps(document, stream);
  if (!steps) return std::unexpected(steps.error());
  if (steps->empty()) return stream.bytes().size();
  // A last step that can grow thousands of times its input is counted, holding nothing;
  // any other last step is decoded, one byte past `most` at most.
  const auto last = decoder_for(steps->back().name);
  // An unsupported last filter is not counted and stays in the chain, so decode_filter reports it,
  // after any error of an earlier step.
  const bool counted = last && *last != Decoder::Ascii85 && *last != Decoder::AsciiHex;
  const FilterStep counted_step = steps->back();
  if (counted) steps->pop_back();
  const DecodeLimits limits = stream_decode_limits(document);
  DecodeCharge charge(document.decode_budget());
  // When the last step is counted, the chain here is only what comes before it and must not be
  // truncated, or the count would be of partial input. If it was the sole step, the chain is empty
  // and the stored bytes are read through a view.
  auto decoded = decode_filter(
      stream.bytes(), *steps,
      {.last_limit = counted ? limits.last_limit : most + 1, .intermediate_limit = limits.intermediate_limit,
       .truncate_last = !counted},
      charge);
  if (!decoded) return std::unexpected(decoded.error());
  if (!counted) return decoded->bytes().size();
  switch (*last) {
    case Decoder::Lzw: return filters::lzw_count(decoded->bytes(), most, counted_step.params.early_change);
    case Decoder::RunLength: return filters::run_length_count(decoded->bytes(), most);
    default: return filters::flate_count(decoded->bytes(), most);
  }
}

// Only the first filter matters, because it is the one that reads the stored bytes. A chain that
// cannot be read gives false, not an error.
bool is_cut_flate_stream(const Document& document, const Stream& stream) {
  auto steps = stream_steps(document, stream);
  if (!steps || steps->empty()) return false;
  const auto first = decoder_for(steps->front().name);
  return first && *first == Decoder::Flate && filters::flate_is_cut(stream.bytes());
}

// Finds out whether decode_stream would succeed without holding the output of a last Flate step.
// Other last filters, unsupported ones included, are simply decoded and the result dropped.
std::expected<void, StreamDecodeError> check_stream_decodes(const Document& document, const Stream& stream) {
  auto steps = stream_steps(document, stream);
  if (!steps) return std::unexpected(steps.error());
  if (steps->empty()) return {};
  const auto last = decoder_for(steps->back().name);
  if (!last || *last != Decoder::Flate) {
    auto decoded = decode_stream(document, stream);
    if (!decoded) return std::unexpected(decoded.error());
    return {};
  }
  // The steps before a last Flate step are decoded as decode_stream decodes them; the
  // last is inflated in pieces that its predictor's check looks at and drops.
  const FilterStep flate = std::move(steps->back());
  steps->pop_back();
  const DecodeLimits limits = stream_decode_limits(document);
  DecodeCharge charge(document.decode_budget());
  // These steps are not the last of the real chain, so the final one among them gets the
  // intermediate limit. For a single Flate filter the list is empty and the inflater reads the
  // stored bytes directly.
  auto earlier = decode_filter(stream.bytes(), *steps,
                               {.last_limit = limits.intermediate_limit, .intermediate_limit = limits.intermediate_limit},
                               charge);
  if (!earlier) return std::unexpected(earlier.error());
  // The output is counted against the budget as if it were held, so that a stream fails
  // where its decoding would: past what the budget has left, or past the limit.
  const std::uint64_t most = std::min(limits.last_limit, charge.left());
  filters::PredictorCheck predictor(flate.params, flate.name, limits);
  auto exceeded =
      filters::flate_pieces(earlier->bytes(), most, [&](std::string_view piece) { predictor.feed(piece); });
  if (!exceeded) return std::unexpected(exceeded.error());
  // Tells which bound stopped the inflating. With a limit of 256 and 200 left in the budget, the
  // budget did; it is also blamed when the limit is no lower than its capacity, as
  // stream_decode_limits arranges. Otherwise the size limit is reported.
  if (*exceeded && (most < limits.last_limit || limits.last_limit >= charge.capacity())) {
    return std::unexpected(StreamDecodeError::over_budget(charge.capacity()));
  }
  if (*exceeded) return std::unexpected(StreamDecodeError::size_limit());
  // Asked only after the last piece has been fed, and not for output that ran past its bound, so
  // the size error comes before the predictor's.
  return predictor.finish();
}

}  // namespace folv::pdf
