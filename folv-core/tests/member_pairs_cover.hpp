// Which fields of a record a table of member pairs leaves out, for the tests that keep
// such a table complete.
#pragma once

#include <set>
#include <string>
#include <type_traits>

#include "folv/core/member_pairs.hpp"

namespace folv::core::testing {

template <class P, class Member>
bool pairs_member(const P& p, Member member) {
  if constexpr (std::is_same_v<decltype(p.left), Member>) return p.left == member;
  else if constexpr (std::is_same_v<decltype(p.right), Member>) return p.right == member;
  else return false;
}

template <class Pairs, class Member>
bool pairs_name(const Pairs& pairs, Member member) {
  return rec::apply([&](const auto&... p) { return (pairs_member(p, member) || ...); }, pairs);
}

// The keys of R's declared fields that no pair of `pairs` names.
template <class R, class Pairs>
std::set<std::string> fields_outside(const Pairs& pairs) {
  std::set<std::string> outside;
  rec::apply(
      [&](const auto&... field) {
        ((pairs_name(pairs, field.member) ? void() : void(outside.emplace(field.key))), ...);
      },
      Record<R>::fields);
  return outside;
}

}  // namespace folv::core::testing
