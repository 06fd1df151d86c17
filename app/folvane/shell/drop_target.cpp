/*
 * Notes the paths a drag brings when it enters, so that later moves and the drop can be answered
 * from them. A mutex guards the noted paths; sending goes through the callback given at
 * construction and happens after the lock is released.
 */
#include "drop_target.hpp"

#include "folvane/logging/log_targets.hpp"
#include "folvane/logging/logging.hpp"
#include "folvane/shell/files_dropped.hpp"

namespace folvane::platform {
namespace {

DropEffect effect_for(const std::vector<std::filesystem::path>& paths) {
  return paths.empty() ? DropEffect::None : DropEffect::Copy;
}

}  // namespace

DropEffect DropTarget::drag_enter(std::vector<std::filesystem::path> offered) {
  if (offered.empty()) return DropEffect::None;
  std::lock_guard lock(mutex_);
  paths_ = std::move(offered);
  return DropEffect::Copy;
}

DropEffect DropTarget::drag_over() const {
  std::lock_guard lock(mutex_);
  return effect_for(paths_);
}

void DropTarget::drag_leave() {
  std::lock_guard lock(mutex_);
  paths_.clear();
}

DropEffect DropTarget::drop(std::vector<std::filesystem::path> offered) {
  {
    std::lock_guard lock(mutex_);
    // The noted paths are taken out even when the drop brings its own, so none carry over into the
    // next drag.
    std::vector<std::filesystem::path> entered = std::exchange(paths_, {});
    if (offered.empty()) offered = std::move(entered);
  }
  const DropEffect effect = effect_for(offered);
  if (offered.empty()) return effect;
  // Counted now because the move below gives the vector away before the log line.
  const std::size_t count = offered.size();
  if (auto sent = emit_(std::move(offered))) {
    logger(kDragDropLogTarget)->info("drag_drop_fix: emitted {} dropped paths", count);
  } else {
    logger(kDragDropLogTarget)->warn("failed to emit {}: {}", kFilesDroppedEvent, sent.error().message());
  }
  return effect;
}

}  // namespace folvane::platform
