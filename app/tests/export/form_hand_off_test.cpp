/*
 * Exercises a FormHandOff shared by two threads: a check thread puts forms, each at a cost of 1,
 * while the test thread takes them by key as the writer would. The budget given at construction
 * bounds what may lie untaken, so puts and takes block on each other, and the tests pin down when
 * each side waits, drops or gives up. What a take ended in is read from the alternative its
 * variant holds. The check's puts run inside a CheckScope, whose end tells the writer that no more
 * forms will come.
 */
#include "folvane/export/form_hand_off.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

namespace folvane {
namespace {

using namespace std::chrono_literals;

folv::sheet::EmbeddedKey embedded_key(std::uint64_t page) { return {"in.pdf", page}; }

folv::sheet::XObjectBlob page_blob(std::uint64_t page) {
  folv::sheet::XObjectBlob made;
  made.page = page;
  return made;
}

const auto kNeverCancelled = [] { return false; };

// The page of a form taken, 0 for anything else.
std::uint64_t page_of(const FormHandOff::Taken& taken) {
  // The tests number pages from 1, so 0 cannot be mistaken for a form that was handed over.
  const auto* form = std::get_if<folv::sheet::XObjectBlob>(&taken);
  return form ? form->page : 0;
}

// Waits at most a few seconds for `done`.
template <class Done>
bool eventually(Done&& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

TEST(FormHandOff, TheCheckRunsAheadByItsBudgetAndEachFormIsTakenInOrder) {
  FormHandOff hand_off(2);
  // Declared before the thread, as hand_off is: locals are destroyed in reverse order, so the
  // jthread joins while both still exist.
  std::atomic<int> put{0};
  std::jthread check([&] {
    const FormHandOff::CheckScope scope(hand_off);
    for (std::uint64_t page = 1; page <= 10; ++page) {
      hand_off.put(embedded_key(page), page_blob(page), 1);
      ++put;
    }
  });
  ASSERT_TRUE(eventually([&] { return put == 2; }));
  // Gives a third put time to return wrongly; without the pause the count could read 2 merely
  // because the check had not got that far.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(put, 2) << "the check waits while two forms fill the budget";
  for (std::uint64_t page = 1; page <= 10; ++page) EXPECT_EQ(page_of(hand_off.take(embedded_key(page), kNeverCancelled)), page);
  check.join();
  // Page 3 was taken in the loop and the scope has closed, so a second take reports NotHanded
  // instead of waiting.
  EXPECT_TRUE(std::holds_alternative<FormHandOff::NotHanded>(hand_off.take(embedded_key(3), kNeverCancelled)));
}

TEST(FormHandOff, AFormAskedOutOfOrderDoesNotStopTheCheck) {
  // One form fills the budget; the writer wants the fifth: the check drops what does not
  // fit until it makes that one, and the writer makes the dropped ones itself.
  FormHandOff hand_off(1);
  std::jthread check([&] {
    const FormHandOff::CheckScope scope(hand_off);
    for (std::uint64_t page = 1; page <= 6; ++page) hand_off.put(embedded_key(page), page_blob(page), 1);
  });
  // Page 1 fills the budget of 1, pages 2 to 4 are dropped, and page 5 goes to the waiting writer
  // although page 1 is still held.
  EXPECT_EQ(page_of(hand_off.take(embedded_key(5), kNeverCancelled)), 5u);
  EXPECT_EQ(page_of(hand_off.take(embedded_key(1), kNeverCancelled)), 1u);
  check.join();
  for (std::uint64_t page : {2, 3, 4}) {
    EXPECT_TRUE(std::holds_alternative<FormHandOff::NotHanded>(hand_off.take(embedded_key(page), kNeverCancelled))) << page;
  }
  // Taking page 1 made room for page 6, which stays available after the check has ended.
  EXPECT_EQ(page_of(hand_off.take(embedded_key(6), kNeverCancelled)), 6u);
}

TEST(FormHandOff, AWaitingWriterLearnsOfAFailureOrItsCancel) {
  {
    FormHandOff hand_off(1);
    std::jthread check([&] {
      std::this_thread::sleep_for(20ms);
      hand_off.fail();
    });
    EXPECT_TRUE(std::holds_alternative<FormHandOff::CheckFailed>(hand_off.take(embedded_key(1), kNeverCancelled)));
    {
      // What the check makes after a failure is dropped.
      const FormHandOff::CheckScope scope(hand_off);
      hand_off.put(embedded_key(1), page_blob(1), 1);
    }
    // The failure is lasting: a later scope and put do not clear it.
    EXPECT_TRUE(std::holds_alternative<FormHandOff::CheckFailed>(hand_off.take(embedded_key(1), kNeverCancelled)));
  }
  FormHandOff hand_off(1);
  std::atomic<bool> cancelled{false};
  std::jthread cancel([&] {
    std::this_thread::sleep_for(20ms);
    cancelled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<FormHandOff::Cancelled>(hand_off.take(embedded_key(1), [&] { return cancelled.load(); })));
  // Within a few polls; the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20ms + 20 * FormHandOff::kPoll);
}

TEST(FormHandOff, ACheckWaitingForRoomGoesOnOnceTheWriterStopsTaking) {
  FormHandOff hand_off(1);
  std::atomic<bool> done{false};
  std::jthread check([&] {
    {
      // The inner block closes the scope before done is set.
      const FormHandOff::CheckScope scope(hand_off);
      for (std::uint64_t page = 1; page <= 3; ++page) hand_off.put(embedded_key(page), page_blob(page), 1);
    }
    done = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(done);
  // Page 1 holds the whole budget and page 2 waits for room, so the scope is still open and the
  // wait times out with false.
  EXPECT_FALSE(hand_off.wait_closed(10ms));
  hand_off.stop_taking();
  EXPECT_TRUE(hand_off.wait_closed(5s));
  check.join();
  // Page 1 was put and never taken, yet once taking has stopped it is no longer handed out.
  EXPECT_TRUE(std::holds_alternative<FormHandOff::NotHanded>(hand_off.take(embedded_key(1), kNeverCancelled)));
}

}  // namespace
}  // namespace folvane
