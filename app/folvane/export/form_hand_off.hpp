// The forms an export's page check makes on its own thread, waiting for the writer's
// thread to ask for them. The check runs ahead of the writer by at most a budget of
// forms, so that the writer writes while the check goes on and each page is made once
// when both go in the same order.
//
// The check and the writer share the documents the forms are made from, which only one
// thread may use at a time: the writer makes a form itself only once take() has answered
// NotHanded, which it does only after the hand-off is closed, and only the end of the
// check's CheckScope closes it, after the last thing the check's thread does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "folv/sheet/writer/writer.hpp"

namespace folvane {

class FormHandOff {
 public:
  // The writer is to make the form itself: the check has ended without handing it on.
  struct NotHanded {};
  // A page failed its check: the export fails, whatever the writer does.
  struct CheckFailed {};
  // The writer was cancelled while it waited.
  struct Cancelled {};
  using Taken = std::variant<folv::sheet::XObjectBlob, NotHanded, CheckFailed, Cancelled>;

  explicit FormHandOff(std::size_t budget) : budget_(budget) {}

  // Held by the check's thread for as long as it uses the documents it shares with the
  // writer: made first and ended last, it closes the hand-off however the check ends.
  class CheckScope {
   public:
    explicit CheckScope(FormHandOff& hand_off) : hand_off_(hand_off) {}
    ~CheckScope() { hand_off_.close(); }
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;

   private:
    FormHandOff& hand_off_;
  };

  // The check's side. Hands on a form of `size` bytes; waits while the forms handed on
  // fill the budget and the writer works, and drops the form when the writer waits for
  // another one (it will make this one itself once the check has ended).
  void put(folv::sheet::EmbeddedKey key, folv::sheet::XObjectBlob blob, std::size_t size);
  // A page has failed: a writer waiting, or asking from now on, gets CheckFailed.
  void fail();

  // The writer's side. The form of `key`: waits until the check hands it on with
  // kWakeBatch forms in all, fills half the budget, fails or ends, asking `cancelled`
  // (and looking for the form) every kPoll while it waits.
  Taken take(const folv::sheet::EmbeddedKey& key, const std::function<bool()>& cancelled);
  // The writer asks for nothing more: the check drops what it makes from now on.
  void stop_taking();
  // Whether the check ends within `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout);

  static constexpr std::chrono::milliseconds kPoll{50};
  // How many forms a waiting writer finds handed on when it is woken, unless the check
  // ends or fills half the budget first.
  static constexpr std::size_t kWakeBatch = 16;

 private:
  // The check has ended: a writer waiting for a form not handed on makes it itself.
  void close();

  const std::size_t budget_;
  std::mutex mutex_;
  std::condition_variable changed_;
  struct Held {
    folv::sheet::XObjectBlob blob;
    std::size_t size = 0;
  };
  std::map<folv::sheet::EmbeddedKey, Held> held_;
  std::size_t held_bytes_ = 0;
  // The form the writer waits for.
  std::optional<folv::sheet::EmbeddedKey> wanted_;
  bool failed_ = false;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace folvane
