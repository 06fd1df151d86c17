/*
 * Joins the export stages to the colour library through two adapters, one for page forms and one
 * for RGB samples, each hiding a library object behind an interface of this program. A page
 * arrives as a blob, is unpacked into the library's form, converted, and packed back into the same
 * blob. The remaining functions decide from the job's mode and the input's flag whether an input
 * is converted at all, and turn the settings into a text under which converted pages can be told
 * apart.
 */
#include "folvane/export/pipeline_color.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "folv/color/export_converter.hpp"
#include "folv/color/output_profile.hpp"
#include "folv/color/rgb_mapper.hpp"
#include "folv/core/job.hpp"
#include "folv/core/log.hpp"
#include "folv/pdf/spool.hpp"
#include "folvane/inputs/cache_dirs.hpp"

namespace folvane {

namespace core = folv::core;

ColorSettings color_settings(const core::ColorConfig& color, const std::filesystem::path& icc_dir) {
  return ColorSettings{.output_profile = color.output_profile,
                       .intent = color.intent,
                       .bpc = color.bpc,
                       .tac_limit_pct = color.tac_limit_pct,
                       .convert_spots = color.convert_spots,
                       .icc_dir = icc_dir};
}

namespace {

// The blob's fields that the document pass reads and replaces, moved there and back.
class IccPageConverter final : public PageConverter {
 public:
  explicit IccPageConverter(folv::color::ExportConverter converter) : converter_(std::move(converter)) {}

  // The content comes decoded; the shared objects are copied for the pass to change.
  std::expected<void, ConvertError> convert_blob(folv::sheet::XObjectBlob& blob) override {
    std::vector<std::pair<folv::pdf::ObjectId, folv::pdf::Object>> objects;
    objects.reserve(blob.objects.size());
    for (const auto& [id, object] : blob.objects) objects.emplace_back(id, *object);
    // The dictionary, path and extra objects are moved out, so until they are moved back below the
    // blob is incomplete.
    folv::color::PageForm page{std::string(folv::sheet::content_bytes(blob)), std::move(blob.dict),
                               std::move(blob.source_path), std::move(blob.extra_xobjects), std::move(objects)};
    // Only the result is kept here, not acted on, because the moved fields must return to the blob
    // on failure too.
    auto converted = converter_.convert(page);
    blob.content = std::make_shared<const std::string>(std::move(page.content));
    blob.dict = std::move(page.dict);
    blob.source_path = std::move(page.source_path);
    blob.extra_xobjects = std::move(page.extra_xobjects);
    // The blob still holds its old shared objects, so a failed conversion leaves them in place.
    // After a success they are replaced by new ones rather than changed, as other holders may
    // share the old ones.
    if (converted) {
      blob.objects.clear();
      for (auto& [id, object] : page.objects) {
        blob.objects.emplace_back(id, std::make_shared<const folv::pdf::Object>(std::move(object)));
      }
    }
    return converted;
  }

 private:
  folv::color::ExportConverter converter_;
};

// A spool on the disk of the program's cache rather than in a temporary folder, which may
// lie in memory.
std::expected<std::shared_ptr<folv::pdf::Spool>, std::string> new_spool() {
  auto folder = cache_root();
  if (!folder) return std::unexpected(folder.error());
  auto spool = folv::pdf::Spool::create(*folder);
  // Gives both the error's text and its cause, since the caller logs this line and drops the error
  // itself.
  if (!spool) return std::unexpected(fmt::format("{} ({})", spool.error().text(), spool.error().cause()));
  return std::move(*spool);
}

}  // namespace

std::expected<std::unique_ptr<PageConverter>, ConvertError> new_color_converter(
    const ColorSettings& settings, std::shared_ptr<folv::pdf::DecodeBudget> budget) {
  auto converter = folv::color::new_export_converter(settings);
  if (!converter) return std::unexpected(std::move(converter.error()));
  converter->set_decode_budget(std::move(budget));
  // The converted images wait in the spool for the writer; without one they wait in memory.
  auto spool = new_spool();
  // A missing spool costs memory but does not fail the export, so it is only logged.
  if (spool) {
    converter->set_spool(std::move(*spool));
  } else {
    core::logger("folvane_lib::pipeline")->warn("converted images are held in memory: {}", spool.error());
  }
  return std::make_unique<IccPageConverter>(std::move(*converter));
}

std::string conversion_variant(const ColorSettings& settings) {
  // A job without a limit reads "tac none", which keeps it apart from one whose limit is 0. A
  // setting that changes the converted result must appear in this text, or pages made with
  // different settings would get the same variant.
  return fmt::format("{} intent {} bpc {} tac {} spots {}", folv::color::output_profile_file(settings.output_profile),
                     static_cast<int>(settings.intent), settings.bpc,
                     settings.tac_limit_pct ? fmt::to_string(*settings.tac_limit_pct) : "none", settings.convert_spots);
}

std::string input_variant(const core::Job& job, const core::Input& input) {
  if (!converts_any_input(job) || !converts_input(job.color, input)) return {};
  // The profile folder can stay empty because conversion_variant leaves it out of the text.
  return conversion_variant(color_settings(job.color, {}));
}

namespace {

// RGB pictures through the output profile, as the proof overview's thumbnails need them.
class IccSampleMapper final : public SampleMapper {
 public:
  explicit IccSampleMapper(folv::color::RgbMapper mapper) : mapper_(std::move(mapper)) {}

  std::expected<std::optional<std::string>, std::string> map_rgb(std::string_view rgb) override {
    auto mapped = mapper_.map_samples(rgb);
    if (!mapped) return std::unexpected(mapped.error().message());
    return std::move(*mapped);
  }

 private:
  folv::color::RgbMapper mapper_;
};

}  // namespace

std::expected<std::unique_ptr<SampleMapper>, std::string> new_color_mapper(const ColorSettings& settings) {
  auto mapper = folv::color::new_rgb_mapper(settings);
  if (!mapper) return std::unexpected(mapper.error().message());
  return std::make_unique<IccSampleMapper>(std::move(*mapper));
}

bool converts_input(const core::ColorConfig& color, const core::Input& input) {
  switch (color.mode) {
    case core::ColorMode::Convert: return true;
    case core::ColorMode::PassThrough: return false;
    case core::ColorMode::PerInput: return input.color_convert;
  }
  // Each mode returns above. A new mode needs its own case, as reaching this point is undefined
  // behaviour.
  std::unreachable();
}

bool converts_any_input(const core::Job& job) {
  // A job without inputs yields false even in mode Convert.
  return std::ranges::any_of(job.inputs, [&](const core::Input& input) { return converts_input(job.color, input); });
}

}  // namespace folvane
