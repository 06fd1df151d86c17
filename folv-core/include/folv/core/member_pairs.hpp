// Settings two records hold alike (a job and a template, a job and a project's manifest),
// listed once as pairs of members and copied either way by one function.
//
//   constexpr auto kShared = rec::List{core::pair(&Job::sheet, &Template::sheet), ...};
//   core::copy_pairs(kShared, tpl, job);  // or (kShared, job, tpl)
#pragma once

#include <type_traits>

#include "folv/core/record.hpp"

namespace folv::core {

template <class A, class B, class M>
struct MemberPair {
  using Left = A;
  using Right = B;
  M A::*left;
  M B::*right;
};

template <class A, class B, class M>
constexpr MemberPair<A, B, M> pair(M A::*left, M B::*right) {
  return {left, right};
}

// Copies every pair's member of `from` onto the same pair's member of `to`, in either
// direction: `from` is the left record of the pairs and `to` the right, or the other way
// (a record, or the class that holds its members).
template <class Pairs, class From, class To>
void copy_pairs(const Pairs& pairs, const From& from, To& to) {
  rec::apply(
      [&](const auto&... p) {
        (
            [&] {
              using P = std::remove_cvref_t<decltype(p)>;
              if constexpr (std::is_base_of_v<typename P::Left, From>) {
                static_assert(std::is_base_of_v<typename P::Right, To>);
                to.*p.right = from.*p.left;
              } else {
                static_assert(std::is_base_of_v<typename P::Right, From> && std::is_base_of_v<typename P::Left, To>);
                to.*p.left = from.*p.right;
              }
            }(),
            ...);
      },
      pairs);
}

}  // namespace folv::core
