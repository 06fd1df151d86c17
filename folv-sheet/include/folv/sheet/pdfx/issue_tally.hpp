// Findings that stay few however many are found: a million pages with the same fault
// make a handful of messages and a count, not a million strings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folv::sheet {

// What a count of findings reads as: "… and 9,990 more pages with font "F1" not embedded".
std::string more_issues_text(std::uint64_t count, std::string_view what);

// `text` cut to at most `max` bytes at the start of a UTF-8 character, ending in "…" when
// it was cut; for names and messages of any length that go into a bounded message.
std::string cut_text(std::string_view text, std::size_t max);

// The first kKept findings of each severity are kept whole, in the order found; the
// others are counted by what they are about ("pages with transparency"), at most
// kCounted such counts of each severity, beyond which they count as issues of other kinds.
template <class Issue>
class IssueTally {
 public:
  static constexpr std::size_t kKept = 20;
  static constexpr std::size_t kCounted = 16;
  static constexpr std::string_view kOtherKinds = "issues of other kinds";

  struct Count {
    std::string what;
    bool error = false;
    std::uint64_t count = 0;
  };

  // `what` names the finding in a count, in the plural.
  void add(Issue issue, bool error, std::string what) {
    if (kept_[error] < kKept) {
      ++kept_[error];
      issues_.push_back(std::move(issue));
      about_.push_back(About{std::move(what), error});
    } else {
      count(error, what, 1);
    }
  }

  // Adds what `other` holds after these, each issue turned by `convert`.
  template <class Other, class Convert>
  void append(IssueTally<Other>&& other, Convert&& convert) {
    for (std::size_t i = 0; i < other.issues_.size(); ++i) {
      add(convert(std::move(other.issues_[i])), other.about_[i].error, std::move(other.about_[i].what));
    }
    for (const auto& counted : other.counts_) count(counted.error, counted.what, counted.count);
  }

  // The findings kept whole, in the order found.
  const std::vector<Issue>& issues() const { return issues_; }
  std::vector<Issue>& issues() { return issues_; }
  // The findings counted instead, in the order their kinds were first counted.
  const std::vector<Count>& counts() const { return counts_; }
  // Every finding of that severity, kept or counted.
  std::uint64_t total(bool error) const {
    std::uint64_t sum = kept_[error];
    for (const Count& counted : counts_) sum += counted.error == error ? counted.count : 0;
    return sum;
  }
  bool empty() const { return issues_.empty() && counts_.empty(); }

 private:
  template <class>
  friend class IssueTally;

  struct About {
    std::string what;
    bool error = false;
  };

  void count(bool error, std::string_view what, std::uint64_t n) {
    std::size_t kinds = 0;
    for (Count& counted : counts_) {
      if (counted.error != error) continue;
      if (counted.what == what) {
        counted.count += n;
        return;
      }
      ++kinds;
    }
    if (kinds < kCounted) {
      counts_.push_back(Count{std::string(what), error, n});
    } else if (what != kOtherKinds) {
      count(error, kOtherKinds, n);
    } else {
      counts_.push_back(Count{std::string(what), error, n});
    }
  }

  std::vector<Issue> issues_;
  std::vector<About> about_;  // parallel to issues_
  std::vector<Count> counts_;
  std::array<std::size_t, 2> kept_{};  // by severity: warnings, errors
};

}  // namespace folv::sheet
