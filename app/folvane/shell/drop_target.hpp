// What one window does with a drag of files over it: notes the paths when the drag
// enters, answers whether it would copy them while it moves, forgets them when it
// leaves, and on the drop sends the dropped paths, or else those noted on entering.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "folvane/shell/shell.hpp"

namespace folvane::platform {

enum class DropEffect { None = 0, Copy = 1 };

class DropTarget {
 public:
  using Emit = std::function<std::expected<void, ShellError>(std::vector<std::filesystem::path>)>;

  explicit DropTarget(Emit emit) : emit_(std::move(emit)) {}

  // `offered`: the file paths the drag carries, none when it carries no files.
  DropEffect drag_enter(std::vector<std::filesystem::path> offered);
  DropEffect drag_over() const;
  void drag_leave();
  // Sends the paths (when there are any) and logs the outcome; the effect is the same
  // whether sending worked or not.
  DropEffect drop(std::vector<std::filesystem::path> offered);

 private:
  Emit emit_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

}  // namespace folvane::platform
