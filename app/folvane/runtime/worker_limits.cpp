/*
 * Counts running heavy tasks against a changeable maximum and wakes waiting requests whenever
 * either number moves. running_ and max_ are guarded by mutex_; a WorkerSlot stands for one count
 * in running_ and returns it through release().
 */
#include "folvane/runtime/worker_limits.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace folvane {

std::expected<std::uint32_t, std::string> online_processors() {
  // sysconf can answer -1 without setting errno, so errno is cleared first and a value still 0 is
  // reported as EINVAL.
  errno = 0;
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (count < 1) {
    const int error = errno == 0 ? EINVAL : errno;
    return std::unexpected(std::generic_category().message(error));
  }
  return static_cast<std::uint32_t>(count);
}

namespace {

std::expected<std::uint32_t, std::string> count_or_error(const ProcessorCount& processors) {
  auto count = processors();
  if (!count) return std::unexpected(fmt::format("Cannot determine the available parallelism: {}", count.error()));
  return *count;
}

}  // namespace

std::expected<std::shared_ptr<WorkerLimits>, std::string> WorkerLimits::create(ProcessorCount processors) {
  auto count = count_or_error(processors);
  if (!count) return std::unexpected(count.error());
  return std::shared_ptr<WorkerLimits>(new WorkerLimits(std::move(processors), std::max<std::uint32_t>(*count, 2)));
}

std::expected<WorkerLimits::Limits, std::string> WorkerLimits::limits() const {
  auto count = count_or_error(processors_);
  if (!count) return std::unexpected(count.error());
  std::lock_guard lock(mutex_);
  return Limits{*count, max_};
}

std::uint32_t WorkerLimits::max() const {
  std::lock_guard lock(mutex_);
  return max_;
}

std::expected<void, std::string> WorkerLimits::set_max(std::uint32_t n) {
  // The processors are counted anew on each call, so the upper bound follows the present count
  // rather than the one seen by create().
  auto count = count_or_error(processors_);
  if (!count) return std::unexpected(count.error());
  if (n == 0 || n > *count)
    return std::unexpected(fmt::format("Worker count must be between 1 and {}, got {}", *count, n));
  {
    std::lock_guard lock(mutex_);
    max_ = n;
  }
  // Notified after mutex_ is released: the continuations run inside this call and go back through
  // acquire(), which locks mutex_ on this same thread.
  wakeup_.notify_all();
  return {};
}

std::optional<WorkerSlot> WorkerLimits::try_acquire() {
  std::lock_guard lock(mutex_);
  // Compares with >= because a lowered maximum can leave running_ above it. With 6 running and the
  // maximum cut to 4, a slot is free again only after three releases, at 3.
  if (running_ >= max_) return std::nullopt;
  ++running_;
  return WorkerSlot(shared_from_this());
}

void WorkerLimits::acquire(std::move_only_function<void(WorkerSlot)> granted) {
  // Armed before the look, so a release between the look and the wait still wakes us.
  auto waiter = wakeup_.arm();
  if (auto slot = try_acquire()) return granted(std::move(*slot));
  // A wake-up is no promise of a slot: one release wakes all waiters, the first to call
  // try_acquire() gets it, and the rest arm again. The captured self keeps the limits alive until
  // then.
  std::move(waiter).then(
      [self = shared_from_this(), granted = std::move(granted)]() mutable { self->acquire(std::move(granted)); });
}

void WorkerLimits::release() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  wakeup_.notify_all();
}

WorkerSlot& WorkerSlot::operator=(WorkerSlot&& other) noexcept {
  if (this != &other) {
    if (limits_) limits_->release();
    limits_ = std::move(other.limits_);
  }
  return *this;
}

WorkerSlot::~WorkerSlot() {
  // A moved-from slot has no limits_, so the count is given back once however often the slot is
  // moved.
  if (limits_) limits_->release();
}

}  // namespace folvane
