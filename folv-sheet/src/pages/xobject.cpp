#include "folv/sheet/pages/xobject.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "folv/core/text.hpp"
#include "folv/pdf/page_boxes.hpp"
#include "folv/pdf/stream_decode.hpp"
#include "log_targets.hpp"

namespace folv::sheet {
namespace {

constexpr int kMaxContentsDepth = 17;
constexpr int kMaxAncestors = 64;

core::CoreError pdf_error(std::string text) { return core::CoreError::pdf(std::move(text)); }

std::string rect_text(const pdf::PageRect& r) {
  return fmt::format("[{} {} {} {}]", core::text::display(r.x0), core::text::display(r.y0), core::text::display(r.x1),
                     core::text::display(r.y1));
}

// The boxes for the log: "visible=[0 0 612 792] trim=[…] bleed=[…] rotate=0 user_unit=1".
std::string boxes_text(const pdf::PageBoxes& boxes) {
  return fmt::format("visible={} trim={} bleed={} rotate={} user_unit={}", rect_text(boxes.visible),
                     rect_text(boxes.trim), rect_text(boxes.bleed), boxes.rotate, core::text::display(boxes.user_unit));
}

pdf::Object real_array(std::initializer_list<double> values) {
  pdf::Array array;
  for (double value : values) array.push_back(pdf::Object::real(static_cast<float>(value)));
  return array;
}

pdf::Object form_matrix(const pdf::PageBoxes& boxes) {
  const auto [x0, y0, x1, y1] = boxes.trim;
  double u = boxes.user_unit;
  switch (boxes.rotate) {
    case 90: return real_array({0, -u, u, 0, -y0 * u, x1 * u});
    case 180: return real_array({-u, 0, 0, -u, x1 * u, y1 * u});
    case 270: return real_array({0, u, -u, 0, y1 * u, -x0 * u});
    default: return real_array({u, 0, 0, u, -x0 * u, -y0 * u});
  }
}

// The page's own /Resources, else the nearest ancestor's.
std::expected<const pdf::Object*, core::CoreError> find_resources(const pdf::Document& document,
                                                                  const pdf::Dictionary& page) {
  if (const pdf::Object* own = page.get("Resources")) return own;
  const pdf::Dictionary* node = &page;
  for (int i = 0; i < kMaxAncestors; ++i) {
    const pdf::Object* parent = node->get("Parent");
    if (parent == nullptr || !parent->is_reference()) return nullptr;
    auto ancestor = document.dictionary(*parent->as_reference());
    if (!ancestor) {
      return std::unexpected(pdf_error(fmt::format("cannot read ancestor {}: {}",
                                                   pdf::to_string(*parent->as_reference()), ancestor.error().text())));
    }
    node = *ancestor;
    if (const pdf::Object* found = node->get("Resources")) return found;
  }
  return nullptr;
}

// Whether `object` names no other object.
bool is_direct(const pdf::Object& object) {
  if (object.is_reference()) return false;
  if (const pdf::Array* array = object.as_array()) return std::ranges::all_of(*array, is_direct);
  if (const pdf::Dictionary* dict = object.as_dictionary()) {
    return std::ranges::all_of(*dict, [](const pdf::Dictionary::Entry& entry) { return is_direct(entry.value); });
  }
  return true;
}

// The page's one content stream when it can go into the form as stored: its filters
// are ones the program decodes (so the form stays readable where the page was) and
// name no other object; otherwise none.
const pdf::Stream* stored_content(const pdf::Document& document, const pdf::Object& contents) {
  const pdf::Object* single = &contents;
  if (const pdf::Array* array = contents.as_array()) {
    if (array->size() != 1) return nullptr;
    single = &array->front();
  }
  auto id = single->as_reference();
  if (!id) return nullptr;
  const pdf::Object* target = document.find(*id);
  const pdf::Stream* stream = target != nullptr ? target->as_stream() : nullptr;
  if (stream == nullptr || stream->dict.contains("F")) return nullptr;
  const pdf::Object* filter = stream->dict.get("Filter");
  if (filter == nullptr) return nullptr;  // decoded already: the writer compresses it
  const pdf::Object* parms = stream->dict.get("DecodeParms");
  if (!is_direct(*filter) || (parms != nullptr && !is_direct(*parms))) return nullptr;
  auto decodable = [](const pdf::Object& name) {
    auto text = name.as_name();
    return text && pdf::is_decodable_filter(*text);
  };
  const pdf::Array* chain = filter->as_array();
  const bool known = chain != nullptr ? std::ranges::all_of(*chain, decodable) : decodable(*filter);
  return known ? stream : nullptr;
}

// The walk of one page's /Contents. Each stream and array met is remembered by its
// place in the document with the part of `out` it gave, so a DAG of shared arrays
// costs one walk of each and copies. While the walk lasts, `out` counts against the
// document's decode budget beside the streams it decodes; an array's listings of parts
// already met are counted before anything of it is copied, so content listed again and
// again is refused at its size, not once it is held.
class ContentJoin {
 public:
  ContentJoin(const pdf::Document& document, std::string& out, const ContentLimits& limits, pdf::DecodeCharge& charge)
      : document_(document),
        out_(out),
        limits_(limits),
        bytes_(document.decode_budget() ? std::max(limits.bytes, document.decode_budget()->capacity()) : limits.bytes),
        charge_(charge) {}

  std::expected<void, core::CoreError> walk(const pdf::Object& contents, int depth) {
    if (depth >= kMaxContentsDepth) return std::unexpected(pdf_error("/Contents nesting too deep or cyclic"));
    auto target = resolved(contents);
    if (!target) return std::unexpected(target.error());
    if (*target != &contents) return walk(**target, depth + 1);
    const pdf::Stream* stream = contents.as_stream();
    const pdf::Array* array = contents.as_array();
    // Null (an object the file lacks among them) or any other kind paints nothing, as
    // other readers draw such a page: the rest of the page still prints.
    if (stream == nullptr && array == nullptr) {
      if (auto log = xobject_log(); log->should_log(spdlog::level::debug)) {
        log->debug("/Contents entry is a {}, read as empty", pdf::object_type_name(contents));
      }
      return {};
    }
    if (auto seen = parts_.find(&contents); seen != parts_.end()) return repeat(seen->second);
    Part part{out_.size(), 0, streams_, 0};
    if (stream != nullptr) {
      // Its bytes are copied into `out_` while they are held.
      pdf::DecodeLimits copied = pdf::stream_decode_limits(document_);
      copied.copied = true;
      auto data = pdf::decode_stream(document_, *stream, copied);
      if (!data) return std::unexpected(pdf_error("cannot decode content stream: " + data.error().message()));
      if (auto joined = join(**data); !joined) return joined;
    } else if (auto read = walk_array(*array, depth); !read) {
      return read;
    }
    part.size = out_.size() - part.start;
    part.streams = streams_ - part.streams_before;
    parts_.emplace(&contents, part);
    return {};
  }

 private:
  // The bytes a stream or array gave, from `start`; a blank leads them unless they
  // came first.
  struct Part {
    std::size_t start;
    std::size_t size;
    std::uint64_t streams_before;
    std::uint64_t streams;
  };

  // The object `contents` names, itself when it is no reference.
  std::expected<const pdf::Object*, core::CoreError> resolved(const pdf::Object& contents) const {
    auto id = contents.as_reference();
    if (!id) return &contents;
    auto target = document_.resolve_or_null(pdf::Object(*id));
    if (!target) {
      return std::unexpected(
          pdf_error(fmt::format("cannot fetch /Contents object {}: {}", pdf::to_string(*id), target.error().text())));
    }
    return target->object;
  }

  // Each element in turn; what the listings of a part still to come add is counted as soon
  // as the part's size is known: at the start for parts met before, after its first walk
  // for a part met here.
  std::expected<void, core::CoreError> walk_array(const pdf::Array& array, int depth) {
    std::map<const pdf::Object*, std::uint64_t> listed;
    for (const pdf::Object& element : array) {
      if (auto target = resolved(element); target) ++listed[*target];
    }
    std::uint64_t coming = 0;
    for (const auto& [target, times] : listed) {
      if (auto seen = parts_.find(target); seen != parts_.end()) coming += times * (seen->second.size + 1);
    }
    if (auto room = fits(coming); !room) return room;
    for (const pdf::Object& element : array) {
      auto target = resolved(element);
      const bool known = target && parts_.contains(*target);
      const std::size_t before = out_.size();
      if (auto read = walk(element, depth + 1); !read) return read;
      if (!target || known) {
        coming -= std::min<std::uint64_t>(coming, out_.size() - before);
        continue;
      }
      auto seen = parts_.find(*target);
      const std::uint64_t times = listed[*target] - 1;
      if (seen == parts_.end() || times == 0) continue;
      coming += times * (seen->second.size + 1);
      if (auto room = fits(coming); !room) return room;
    }
    return {};
  }

  // Whether `bytes` more fit the join's limit and the budget's room beside what `out_`
  // holds already.
  std::expected<void, core::CoreError> fits(std::uint64_t bytes) const {
    if (bytes > bytes_ - std::min<std::uint64_t>(bytes_, out_.size())) {
      return std::unexpected(
          pdf_error("cannot decode content stream: " + pdf::StreamDecodeError::size_limit().message()));
    }
    const std::uint64_t needed = out_.size() + bytes;
    if (needed > out_.capacity() && needed - out_.capacity() > charge_.left()) {
      return std::unexpected(pdf_error("cannot decode content stream: " +
                                       pdf::StreamDecodeError::over_budget(charge_.capacity()).message()));
    }
    return {};
  }

  std::expected<void, core::CoreError> count(std::uint64_t streams, std::uint64_t bytes) {
    if (streams > limits_.streams - std::min(limits_.streams, streams_)) {
      return std::unexpected(pdf_error(fmt::format("/Contents joins more than {} streams", limits_.streams)));
    }
    if (auto room = fits(bytes); !room) return room;
    // Room for the bytes, doubling but never past the limit.
    const std::uint64_t needed = out_.size() + bytes;
    if (needed > out_.capacity()) {
      const std::uint64_t grown = std::min<std::uint64_t>(2 * std::uint64_t{out_.capacity()}, bytes_);
      if (!charge_.grow(out_, static_cast<std::size_t>(std::max(needed, grown))) &&
          !charge_.grow(out_, static_cast<std::size_t>(needed))) {
        return std::unexpected(pdf_error("cannot decode content stream: " +
                                         pdf::StreamDecodeError::over_budget(charge_.capacity()).message()));
      }
    }
    streams_ += streams;
    return {};
  }

  std::expected<void, core::CoreError> join(std::string_view data) {
    const bool blank = streams_ > 0;
    if (auto counted = count(1, data.size() + (blank ? 1 : 0)); !counted) return counted;
    if (blank) out_ += ' ';
    out_ += data;
    return {};
  }

  std::expected<void, core::CoreError> repeat(const Part& part) {
    if (part.streams == 0) return {};
    // Only the first part met can lack its leading blank; a repeat never comes first.
    const bool blank = part.streams_before == 0;
    if (auto counted = count(part.streams, part.size + (blank ? 1 : 0)); !counted) return counted;
    if (blank) out_ += ' ';
    out_.append(out_, part.start, part.size);
    return {};
  }

  const pdf::Document& document_;
  std::string& out_;
  const ContentLimits& limits_;
  const std::uint64_t bytes_;
  pdf::DecodeCharge& charge_;
  std::uint64_t streams_ = 0;
  std::map<const pdf::Object*, Part> parts_;
};

}  // namespace

std::expected<XObjectBlob, core::CoreError> page_to_xobject(const pdf::SourceDoc& source, SharedResources& shared,
                                                            const std::filesystem::path& path, std::uint32_t page,
                                                            PageContent content) {
  const auto log = xobject_log();
  const bool tracing = log->should_log(spdlog::level::trace);
  if (tracing) log->trace("embedding source page as XObject path={} page={}", path.string(), page);
  const pdf::Document& document = source.document;
  const auto page_id = source.pages.find(page);
  if (!page_id) return std::unexpected(pdf_error(fmt::format("page {} not found in {}", page, path.string())));
  // Made only for a message.
  const auto label = [&] { return fmt::format("page {} of {}", page, path.string()); };
  auto labelled = [&](const core::CoreError& error) {
    return pdf_error(fmt::format("{}: {}", label(), error.message()));
  };
  auto page_dict = document.dictionary(*page_id);
  if (!page_dict) {
    return std::unexpected(pdf_error(fmt::format("cannot read page dict of {}: {}", label(), page_dict.error().text())));
  }
  auto boxes = pdf::PageBoxResolver().resolve(document, **page_dict, label);
  if (!boxes) return std::unexpected(pdf_error(boxes.error().text()));
  if (tracing) log->trace("page boxes resolved page={} boxes={}", page, boxes_text(*boxes));

  XObjectBlob blob;
  blob.source_path = path;
  blob.page = page;
  if (source.pages.listed_again().contains(*page_id)) blob.listed_page = *page_id;
  blob.width = (boxes->trim.x1 - boxes->trim.x0) * boxes->user_unit;
  blob.height = (boxes->trim.y1 - boxes->trim.y0) * boxes->user_unit;
  if (boxes->rotate == 90 || boxes->rotate == 270) std::swap(blob.width, blob.height);

  auto found = find_resources(document, **page_dict);
  if (!found) return std::unexpected(labelled(found.error()));
  const pdf::Object* contents = (*page_dict)->get("Contents");
  const pdf::Stream* stored =
      content == PageContent::AsStored && contents != nullptr ? stored_content(document, *contents) : nullptr;
  const pdf::PageRect& bleed = boxes->bleed;
  blob.dict = pdf::Dictionary{{"Type", pdf::Object::name("XObject")},
                              {"Subtype", pdf::Object::name("Form")},
                              {"FormType", pdf::Object::integer(1)},
                              {"BBox", real_array({bleed.x0, bleed.y0, bleed.x1, bleed.y1})},
                              {"Matrix", form_matrix(*boxes)}};
  if (stored != nullptr) {
    blob.content = stored->data;
    blob.dict.set("Filter", *stored->dict.get("Filter"));
    if (const pdf::Object* parms = stored->dict.get("DecodeParms")) blob.dict.set("DecodeParms", *parms);
  } else if (contents != nullptr) {
    // The joined content stays charged to the budget for as long as the form holds it; it
    // is freed before its charge ends.
    pdf::DecodeCharge charge(document.decode_budget());
    std::string joined;
    if (auto read = page_contents(document, *contents, joined, {}, charge); !read)
      return std::unexpected(labelled(read.error()));
    charge.shrink(joined);
    if (!joined.empty()) blob.content = std::move(charge).hand_on(std::move(joined));
  }

  const pdf::Object* resources = nullptr;
  if (*found != nullptr) {
    auto resolved = document.resolve_or_null(**found);
    if (!resolved) {
      return std::unexpected(labelled(core::CoreError::pdf(fmt::format(
          "cannot resolve reference {}: {}", pdf::to_string((*found)->as_reference().value_or(pdf::ObjectId{})),
          resolved.error().text()))));
    }
    if (resolved->object->as_dictionary() != nullptr) resources = resolved->object;
  }
  if (resources != nullptr) {
    auto objects = shared.reach(document, *resources);
    if (!objects) return std::unexpected(labelled(objects.error()));
    blob.objects = std::move(*objects);
    const std::set<pdf::ObjectId>& hidden = shared.groups_not_printed(document);
    for (const auto& [id, object] : blob.objects) {
      if (hidden.contains(id)) blob.groups_off.push_back(id);
    }
    blob.dict.set("Resources", *resources);
  } else if (!content_bytes(blob).empty()) {
    // Content without resources (none on the page or its ancestors, or no dictionary):
    // its paths draw as other readers draw them, names of resources find nothing. The
    // form's own empty dictionary keeps it from reading the sheet's.
    blob.dict.set("Resources", pdf::Dictionary{});
  }
  blob.dict.set("Length", pdf::Object::integer(static_cast<std::int64_t>(content_bytes(blob).size())));
  return blob;
}

std::expected<void, core::CoreError> page_contents(const pdf::Document& document, const pdf::Object& contents,
                                                   std::string& out, const ContentLimits& limits) {
  pdf::DecodeCharge charge(document.decode_budget());
  return page_contents(document, contents, out, limits, charge);
}

std::expected<void, core::CoreError> page_contents(const pdf::Document& document, const pdf::Object& contents,
                                                   std::string& out, const ContentLimits& limits,
                                                   pdf::DecodeCharge& charge) {
  return ContentJoin(document, out, limits, charge).walk(contents, 0);
}

}  // namespace folv::sheet
