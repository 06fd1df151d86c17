// Runs commands through the dispatcher in-process: a name and JSON arguments in, the
// reply out; events go to a recorder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "folv/core/json.hpp"
#include "folvane/commands/app_state.hpp"
#include "folvane/commands/event_emitter.hpp"
#include "folvane/dispatch/dispatcher.hpp"
#include "folvane/dispatch/make_app_state.hpp"

namespace folvane::testing {

struct RecordedEvent {
  std::string name;
  folv::core::Json payload;
  std::string payload_text;
};

class RecordingEmitter final : public EventEmitter {
 public:
  std::expected<void, std::string> emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), *folv::core::parse_json(payload_json), payload_json});
    changed_.notify_all();
    return {};
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until `count` events named one of the final names have arrived; false after `timeout`.
  bool wait_for_final(std::chrono::milliseconds timeout = std::chrono::seconds(30), std::size_t count = 1) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t finals = 0;
      for (const auto& event : events_) {
        if (event.name == "folv:done" || event.name == "folv:cancelled" || event.name == "folv:error") ++finals;
      }
      return finals >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

class CommandHarness {
 public:
  // Asynchronous commands run on `runtime`.
  explicit CommandHarness(Runtime* runtime = &Runtime::global())
      : runtime_(runtime),
        state_(*make_app_state()),
        events_(std::make_shared<RecordingEmitter>()),
        profiles_(std::make_shared<PrinterProfilesState>(app_data_.path())) {}

  AppState& state() { return *state_; }
  RecordingEmitter& events() { return *events_; }

  // The reply of the command, waiting for an asynchronous one.
  CommandResult call(std::string_view name, folv::core::Json args = folv::core::Json::object()) {
    return call_args(name, CommandArgs::json(std::move(args)));
  }

  CommandResult call_args(std::string_view name, CommandArgs args) {
    return wait(start_args(name, std::move(args)));
  }

  // The command dispatched, its reply to come: several run at once, as from the window.
  std::future<CommandResult> start_args(std::string_view name, CommandArgs args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto reply = promise->get_future();
    const bool handled = dispatch_command(context(), name, std::move(args),
                                          [promise](CommandResult result) { promise->set_value(std::move(result)); });
    if (!handled) promise->set_value(std::unexpected("not handled"));
    return reply;
  }
  std::future<CommandResult> start(std::string_view name, folv::core::Json args) {
    return start_args(name, CommandArgs::json(std::move(args)));
  }

  // The reply of a started command, waited for at most a minute.
  static CommandResult wait(std::future<CommandResult> reply) {
    if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::unexpected("no reply");
    return reply.get();
  }

  // The reply parsed as JSON; fails the test on an error reply.
  folv::core::Json ok(std::string_view name, folv::core::Json args = folv::core::Json::object()) {
    auto result = call(name, std::move(args));
    EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
    if (!result) return nullptr;
    return *folv::core::parse_json(*result);
  }

  // The error reply; fails the test on success.
  std::string error(std::string_view name, folv::core::Json args = folv::core::Json::object()) {
    auto result = call(name, std::move(args));
    EXPECT_FALSE(result.has_value()) << name << " replied " << *result;
    return result ? std::string() : result.error();
  }

  // Gives the printer-profile commands a store.
  void use_printer_profiles(std::shared_ptr<PrinterProfilesState> profiles) { profiles_ = std::move(profiles); }

  // A new default job's id text.
  std::string new_job() { return ok("job_new").get<std::string>(); }

  // A new default job whose one input is the file at `path`.
  std::string job_with_input(const std::filesystem::path& path) {
    const std::string job = new_job();
    EXPECT_TRUE(call("input_add", {{"id", job}, {"path", path.string()}}));
    return job;
  }

 private:
  CommandContext context() { return {state_, events_, runtime_, profiles_}; }

  folv::pdf::testing::TempDir app_data_;  // the application-data folder of the commands
  Runtime* runtime_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<RecordingEmitter> events_;
  std::shared_ptr<PrinterProfilesState> profiles_;
};

}  // namespace folvane::testing
