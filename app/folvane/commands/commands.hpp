// What every command body shares: its outcome and the texts common to many commands.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "folv/core/id.hpp"
#include "folv/core/record.hpp"

namespace folvane {

// A command's reply: JSON text on success, else the error text the front end receives.
using CommandResult = std::expected<std::string, std::string>;

// The answer of one call, given exactly once, from the dispatching thread or from a task.
using ReplyFn = std::move_only_function<void(CommandResult)>;

// The reply of a value in its JSON text form; null for none.
template <class T>
CommandResult reply_value(const T& value) {
  return folv::core::to_json_text(value);
}
inline CommandResult reply_null() { return std::string("null"); }

// "Job not found: {}".
std::string job_not_found(const folv::core::Ulid& id);
// "Input not found: {}".
std::string input_not_found(const folv::core::Ulid& id);

}  // namespace folvane
