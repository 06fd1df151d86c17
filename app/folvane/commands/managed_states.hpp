// The application's shared states, registered once at start-up and found by type.
#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace folvane {

class ManagedStates {
 public:
  // False, and nothing changes, when a state of type T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The state of type T; null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    const auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace folvane
