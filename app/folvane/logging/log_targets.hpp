// The log targets that files of several concerns write to.
#pragma once

namespace folvane {

inline constexpr const char* kAppLogTarget = "folvane_lib";
inline constexpr const char* kCommandsLogTarget = "folvane_lib::commands";
inline constexpr const char* kDragDropLogTarget = "folvane_lib::drag_drop_fix";

}  // namespace folvane
