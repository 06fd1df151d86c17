#include "folvane/inputs/input_commands.hpp"

#include <algorithm>
#include <memory>
#include <semaphore>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "folvane/inputs/ingest.hpp"
#include "folvane/inputs/input_measure.hpp"

namespace folvane {
using folv::core::Input;
using folv::core::InputAddBatchReply;
using folv::core::InputAddFailure;
using folv::core::Json;
using folv::pdf::PageBoxes;

namespace {

// Returns its permit when the ingest holding it ends, by value or by a throw.
// One taken permit, given back once: by `release`, or when the permit is destroyed, so
// that a task dropped without running gives its permit back too.
class Permit {
 public:
  explicit Permit(std::counting_semaphore<>& permits) : permits_(&permits) {}
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }
  void release() {
    if (auto* permits = std::exchange(permits_, nullptr)) permits->release();
  }

 private:
  std::counting_semaphore<>* permits_;
};

Json size_json(const folv::core::Size& size) { return Json::array({size.w, size.h}); }

// The boxes of one page, read on the blocking pool; `command` names the failed task.
std::expected<PageBoxes, std::string> boxes_on_pool(Runtime& runtime, std::string_view command,
                                                    const std::string& stored_path, std::uint32_t page) {
  auto outcome = runtime.spawn_blocking([path = stored_path, page] { return read_page_boxes(path, page); }).join();
  if (!outcome) return std::unexpected(fmt::format("{} blocking task failed: {}", command, outcome.error().message()));
  if (!*outcome) return std::unexpected(outcome->error().message());
  return **outcome;
}

}  // namespace

std::expected<Input, std::string> ingest_path(const std::string& path) { return ingest_input(path); }

std::expected<Input, std::string> input_add_ingest(Runtime& runtime, const std::string& path, const IngestFn& ingest) {
  auto outcome = runtime.spawn_blocking([path, &ingest] { return ingest(path); }).join();
  if (!outcome) return std::unexpected(fmt::format("input_add blocking task failed: {}", outcome.error().message()));
  return std::move(*outcome);
}

InputAddBatchReply input_add_batch_ingest(Runtime& runtime, std::span<const std::string> paths,
                                          std::size_t max_in_flight, const IngestFn& ingest) {
  const auto permits_count =
      static_cast<std::ptrdiff_t>(std::clamp<std::size_t>(max_in_flight, 1, std::counting_semaphore<>::max()));
  std::counting_semaphore<> permits(permits_count);
  std::vector<JoinHandle<std::expected<Input, std::string>>> launched;
  launched.reserve(paths.size());
  for (const std::string& path : paths) {
    permits.acquire();
    launched.push_back(runtime.spawn_blocking([path, &ingest, permit = std::make_shared<Permit>(permits)] {
      auto outcome = ingest(path);
      permit->release();
      return outcome;
    }));
  }

  InputAddBatchReply reply;
  for (std::size_t i = 0; i < launched.size(); ++i) {
    auto outcome = std::move(launched[i]).join();
    if (!outcome) {
      reply.failed.push_back(InputAddFailure{paths[i], fmt::format("Join failure: {}", outcome.error().message())});
    } else if (!*outcome) {
      reply.failed.push_back(InputAddFailure{paths[i], std::move(outcome->error())});
    } else {
      reply.added.push_back(std::move(**outcome));
    }
  }
  return reply;
}

std::expected<Json, std::string> input_page_size_reply(Runtime& runtime, const std::string& stored_path,
                                                       std::uint32_t page) {
  const auto boxes = boxes_on_pool(runtime, "input_page_size", stored_path, page);
  if (!boxes) return std::unexpected(boxes.error());
  return size_json(placed_size(boxes->trim, *boxes));
}

std::expected<Json, std::string> input_page_boxes_reply(Runtime& runtime, const std::string& stored_path,
                                                        std::uint32_t page) {
  const auto boxes = boxes_on_pool(runtime, "input_page_boxes", stored_path, page);
  if (!boxes) return std::unexpected(boxes.error());
  return Json{{"media_pt", size_json(placed_size(boxes->visible, *boxes))},
              {"trim_pt", size_json(placed_size(boxes->trim, *boxes))}};
}

}  // namespace folvane
