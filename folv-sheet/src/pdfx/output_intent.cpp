/*
 * Embeds the ICC profile of an output intent in a PDF and compresses it ahead of time.
 * begin_deflate starts the encoding on another thread and leaves a shared future in the profile;
 * add_output_intent_if later waits on that future and hands the result to add_output_intent, which
 * writes the profile stream and the OutputIntent dictionary that refers to it. Without an encoding
 * the profile goes in uncompressed, so a failed compression does not fail the output. Encodings
 * are shared across the whole process under one mutex.
 */
#include "folv/sheet/pdfx/output_intent.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "folv/pdf/flate.hpp"
#include "log_targets.hpp"

namespace folv::sheet {
namespace {

constexpr std::size_t kSignatureOffset = 16;
// Signatures are compared as four whole bytes, so RGB keeps its trailing space. The number becomes
// the stream's /N, its count of components.
constexpr std::array<std::pair<std::string_view, std::int64_t>, 3> kColourSpaces{
    {{"CMYK", 4}, {"RGB ", 3}, {"GRAY", 1}}};

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
  std::string text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes.data(), i, bytes.size(), c);
    text += c < 0 ? std::string_view("\xEF\xBF\xBD") : bytes.substr(start, i - start);
  }
  return text;
}

// How many profiles' encodings the process keeps: a handful of output profiles exist.
constexpr std::size_t kKeptEncodings = 8;

}  // namespace

void begin_deflate(OutputIntentProfile& profile) {
  if (!profile.icc) return;
  using Encoding = std::shared_future<std::shared_ptr<const std::string>>;
  static std::mutex mutex;
  static std::vector<std::pair<std::shared_ptr<const std::string>, Encoding>> kept;
  std::lock_guard lock(mutex);
  for (const auto& [icc, encoding] : kept) {
    // Compares the bytes, not the pointers: a profile read again into another buffer still finds
    // its encoding, finished or running.
    if (*icc == *profile.icc) {
      profile.deflated = encoding;
      return;
    }
  }
  // The task captures the shared pointer, so the profile's bytes outlive `profile`. A failed
  // encoding gives null, which add_output_intent takes as no encoding.
  profile.deflated = std::async(std::launch::async, [icc = profile.icc]() -> std::shared_ptr<const std::string> {
                       auto encoded = pdf::flate_encode(*icc);
                       if (!encoded) return nullptr;
                       return std::make_shared<const std::string>(std::move(*encoded));
                     }).share();
  // Entries stand in order of insertion, so the ninth distinct profile pushes out the first;
  // futures already handed out stay valid.
  if (kept.size() == kKeptEncodings) kept.erase(kept.begin());
  kept.emplace_back(profile.icc, profile.deflated);
}

std::expected<pdf::ObjectId, core::CoreError> add_output_intent(pdf::Document& document, std::string_view icc,
                                                                std::string_view identifier,
                                                                std::shared_ptr<const std::string> deflated) {
  // The signature ends at byte 20, so a shorter profile is refused before substr reads it.
  if (icc.size() < kSignatureOffset + 4) {
    return std::unexpected(core::CoreError::pdf(
        fmt::format("output intent ICC profile is {} bytes, too short for a colour-space header", icc.size())));
  }
  std::string_view signature = icc.substr(kSignatureOffset, 4);
  const auto* space = std::find_if(kColourSpaces.begin(), kColourSpaces.end(),
                                   [&](const auto& entry) { return entry.first == signature; });
  if (space == kColourSpaces.end()) {
    return std::unexpected(core::CoreError::pdf(fmt::format(
        "output intent ICC profile has colour space '{}', expected CMYK, RGB  or GRAY", lossy_text(signature))));
  }
  pdf::Stream profile;
  profile.dict = pdf::Dictionary{{"Length", pdf::Object::integer(static_cast<std::int64_t>(icc.size()))},
                                 {"N", pdf::Object::integer(space->second)}};
  if (deflated) {
    // /Length counts the bytes as stored, so the encoded size replaces the raw one.
    profile.dict.set("Length", pdf::Object::integer(static_cast<std::int64_t>(deflated->size())));
    profile.dict.set("Filter", pdf::Object::name("FlateDecode"));
    profile.data = std::move(deflated);
    profile.compressed = true;
  } else {
    profile.data = std::make_shared<const std::string>(icc);
  }
  pdf::ObjectId profile_id = document.add(std::move(profile));
  pdf::Object condition = pdf::Object::string(identifier);
  writer_log()->info("embedded OutputIntent cs_name={}", identifier);
  return document.add(pdf::Dictionary{{"Type", pdf::Object::name("OutputIntent")},
                                      {"S", pdf::Object::name("GTS_PDFX")},
                                      {"OutputConditionIdentifier", condition},
                                      {"OutputCondition", condition},
                                      {"Info", condition},
                                      {"DestOutputProfile", pdf::Object(profile_id)}});
}

std::expected<std::optional<pdf::ObjectId>, core::CoreError> add_output_intent_if(
    pdf::Document& document, const std::optional<OutputIntentProfile>& profile, bool wanted) {
  if (!wanted || !profile || !profile->icc) return std::nullopt;
  // get() blocks until the encoding is done; a profile never given to begin_deflate has no valid
  // future and goes in raw.
  auto deflated = profile->deflated.valid() ? profile->deflated.get() : nullptr;
  auto id = add_output_intent(document, *profile->icc, profile->identifier, std::move(deflated));
  if (!id) return std::unexpected(id.error());
  return *id;
}

}  // namespace folv::sheet
