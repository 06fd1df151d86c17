/*
 * Runs ingests and page-box reads on the runtime's blocking pool and turns what comes back into
 * replies. A task's outcome has two layers, the outer failing when the task did not complete and
 * the inner when the work reported an error, so continuations test them in that order. A batch is
 * a shared object kept alive by its tasks; its counters sit under one mutex, and the last task to
 * end builds the reply.
 */
#include "folvane/inputs/input_commands.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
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

Json size_json(const folv::core::Size& size) { return Json::array({size.w, size.h}); }

// The boxes of one page, read on the blocking pool and turned into the reply by
// `shape`; `command` names the failed task.
template <class Shape>
void boxes_on_pool(Runtime& runtime, std::string_view command, std::string stored_path, std::uint32_t page, Shape shape,
                   Done<PageReply> done) {
  // `command` is captured as a view and read again after the task ends, so its text must outlive
  // this call; the callers here pass string literals.
  runtime
      .spawn_blocking(std::string(command),
                      [path = std::move(stored_path), page] { return read_page_boxes(path, page); })
      .then([command, shape, done = std::move(done)](auto outcome) mutable {
        if (!outcome) {
          done(std::unexpected(fmt::format("{} blocking task failed: {}", command, outcome.error().message())));
        } else if (!*outcome) {
          done(std::unexpected(outcome->error().message()));
        } else {
          done(shape(**outcome));
        }
      });
}

// One batch of ingests: launches the next path whenever one ends, so at most
// `max_in_flight` run and no thread waits for a permit; the last to end replies.
class Batch : public std::enable_shared_from_this<Batch> {
 public:
  // A limit of 0 is raised to 1: with 0, launch_next would find the limit reached at once, start
  // nothing and never reply.
  Batch(Runtime& runtime, std::vector<std::string> paths, std::size_t max_in_flight, IngestFn ingest,
        Done<InputAddBatchReply> done)
      : runtime_(runtime),
        paths_(std::move(paths)),
        max_in_flight_(std::max<std::size_t>(max_in_flight, 1)),
        ingest_(std::move(ingest)),
        done_(std::move(done)),
        outcomes_(paths_.size()) {}

  // With five paths and a limit of 2, the first call starts indexes 0 and 1; when one ends,
  // in_flight_ drops to 1 and the next call starts index 2.
  void launch_next() {
    for (;;) {
      std::size_t index = 0;
      {
        const std::lock_guard lock(mutex_);
        if (next_ == paths_.size() || in_flight_ == max_in_flight_) return;
        index = next_++;
        ++in_flight_;
      }
      // Launched outside the lock: the continuation may run at once on this thread.
      runtime_
          .spawn_blocking("input_add_batch",
                          [self = shared_from_this(), index] { return self->ingest_(self->paths_[index]); })
          .then([self = shared_from_this(), index](TaskOutcome<IngestOutcome> outcome) {
            self->ended(index, std::move(outcome));
          });
    }
  }

  // Without paths no task ever reaches ended(), which otherwise sends the reply.
  void reply_if_empty() {
    if (paths_.empty()) done_(InputAddBatchReply{});
  }

 private:
  void ended(std::size_t index, TaskOutcome<IngestOutcome> outcome) {
    bool last = false;
    {
      const std::lock_guard lock(mutex_);
      outcomes_[index].emplace(std::move(outcome));
      --in_flight_;
      // Counted under the lock after the outcome is stored, so exactly one continuation sees the
      // full count, and by then every slot is filled.
      last = ++ended_ == paths_.size();
    }
    if (last) {
      done_(collect());
    } else {
      launch_next();
    }
  }

  // Runs once, after the last task has ended, so it needs no lock and may move the results out.
  InputAddBatchReply collect() {
    InputAddBatchReply reply;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      auto& outcome = *outcomes_[i];
      if (!outcome) {
        reply.failed.push_back(InputAddFailure{paths_[i], fmt::format("Join failure: {}", outcome.error().message())});
      } else if (!*outcome) {
        reply.failed.push_back(InputAddFailure{paths_[i], std::move(outcome->error())});
      } else {
        reply.added.push_back(std::move(**outcome));
      }
    }
    return reply;
  }

  Runtime& runtime_;
  const std::vector<std::string> paths_;
  const std::size_t max_in_flight_;
  // Called without the lock by up to max_in_flight_ tasks at once, so it must bear concurrent
  // calls.
  const IngestFn ingest_;
  Done<InputAddBatchReply> done_;
  std::mutex mutex_;
  // Sized from paths_, which must stay declared above it because members are initialised in
  // declaration order.
  std::vector<std::optional<TaskOutcome<IngestOutcome>>> outcomes_;
  std::size_t next_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t ended_ = 0;
};

}  // namespace

IngestOutcome ingest_path(const std::string& path) { return ingest_input(path); }

void input_add_ingest(Runtime& runtime, std::string path, IngestFn ingest, Done<IngestOutcome> done) {
  runtime.spawn_blocking("input_add", [path = std::move(path), ingest = std::move(ingest)] { return ingest(path); })
      .then([done = std::move(done)](TaskOutcome<IngestOutcome> outcome) mutable {
        if (!outcome) {
          done(std::unexpected(fmt::format("input_add blocking task failed: {}", outcome.error().message())));
        } else {
          done(std::move(*outcome));
        }
      });
}

void input_add_batch_ingest(Runtime& runtime, std::vector<std::string> paths, std::size_t max_in_flight,
                            IngestFn ingest, Done<InputAddBatchReply> done) {
  // launch_next calls shared_from_this, which needs a shared_ptr owner; after this function
  // returns, the pending tasks hold the batch.
  auto batch = std::make_shared<Batch>(runtime, std::move(paths), max_in_flight, std::move(ingest), std::move(done));
  batch->reply_if_empty();
  batch->launch_next();
}

void input_page_size_reply(Runtime& runtime, std::string stored_path, std::uint32_t page, Done<PageReply> done) {
  // A trim box of 200 by 300 with user unit 2 and rotation 90 replies [600, 400].
  boxes_on_pool(
      runtime, "input_page_size", std::move(stored_path), page,
      [](const PageBoxes& boxes) { return size_json(placed_size(boxes.trim, boxes)); }, std::move(done));
}

void input_page_boxes_reply(Runtime& runtime, std::string stored_path, std::uint32_t page, Done<PageReply> done) {
  boxes_on_pool(
      runtime, "input_page_boxes", std::move(stored_path), page,
      [](const PageBoxes& boxes) {
        return Json{{"media_pt", size_json(placed_size(boxes.visible, boxes))},
                    {"trim_pt", size_json(placed_size(boxes.trim, boxes))}};
      },
      std::move(done));
}

}  // namespace folvane
