/*
 * Turns a stored failure into the text shown for it, and builds the two errors that start from a
 * system error code. An error holds one variant in detail_; message() visits it, and the overload
 * for that variant's type formats its fields. The two helpers take the text out of the error code
 * at once, so the error keeps a string and not the code.
 */
#include "folvane/projects/persistence_error.hpp"

#include <fmt/format.h>

#include "folv/project/project.hpp"
#include "folvane/files/path_text.hpp"

namespace folvane {
namespace {

using E = PersistenceError;
using folv::project::kMaxProjectFileBytes;

// kind() casts the variant's index to Kind, so both lists need the same length and order.
// ShortHashClash is 12, so Detail must hold 13 types; two swapped entries would still pass here.
static_assert(std::variant_size_v<E::Detail> == static_cast<std::size_t>(E::Kind::ShortHashClash) + 1);

// std::visit needs an overload for each type in Detail, so a variant added without one here does
// not compile.
struct MessageOf {
  std::string operator()(const E::ProjectFile& e) const { return e.error.message(); }
  std::string operator()(const E::InvalidHash& e) const {
    return fmt::format("Input '{}' has no valid SHA-256 hash (found '{}'); re-import the file", e.name, e.found);
  }
  std::string operator()(const E::ReadInput& e) const {
    // Without an origin no other file was known to try. With one, that file was tried too and
    // either could not be read or no longer had the input's hash.
    if (!e.origin) return fmt::format("Cannot read input '{}' ({}); add the file to the job again", e.name, e.message);
    return fmt::format(
        "Cannot read input '{}' ({}), and the file it was added from, {}, has changed or cannot be read; add the file "
        "to the job again",
        e.name, e.message, path_text(*e.origin));
  }
  std::string operator()(const E::InputTooLarge& e) const {
    return fmt::format("Input '{}' is {} bytes; a project file holds at most {} bytes per file", e.name, e.size,
                       kMaxProjectFileBytes);
  }
  std::string operator()(const E::DataTooLarge& e) const {
    return fmt::format("Data file '{}' is {} bytes; a project file holds at most {} bytes per file", e.name, e.size,
                       kMaxProjectFileBytes);
  }
  std::string operator()(const E::HashMismatch& e) const {
    return fmt::format("Input '{}' does not match its recorded SHA-256 (expected {}, found {})", e.name, e.expected,
                       e.found);
  }
  std::string operator()(const E::InputMissing& e) const {
    return fmt::format("The project does not contain the input file '{}' and its original location {} is not readable",
                       e.name, path_text(e.path));
  }
  std::string operator()(const E::ReadData& e) const {
    return fmt::format("Cannot read data file '{}' at {}: {}", e.name, path_text(e.path), e.message);
  }
  std::string operator()(const E::DataMissing& e) const {
    return fmt::format("The project does not contain the data file '{}' and its original location is not readable",
                       e.name);
  }
  std::string operator()(const E::InvalidEntry& e) const {
    return fmt::format("Invalid project entry '{}': {}", e.entry, e.reason);
  }
  std::string operator()(const E::Write& e) const {
    return fmt::format("Cannot write {}: {}", path_text(e.path), e.message);
  }
  // `what` is a noun phrase that fits the sentence: "manual page assignments" gives "carries
  // manual page assignments, which cannot be loaded".
  std::string operator()(const E::PredatesJobJson& e) const {
    return fmt::format("This project file predates job.json and carries {}, which cannot be loaded", e.what);
  }
  // The save fills `other` with the input that brought its content in first and `name` with the
  // later one that clashed, so the text lists them in job order.
  std::string operator()(const E::ShortHashClash& e) const {
    return fmt::format(
        "Inputs '{}' and '{}' differ but share the short content hash {}; one project file cannot "
        "hold both",
        e.other, e.name, e.short_hash);
  }
};

}  // namespace

std::string PersistenceError::message() const { return std::visit(MessageOf{}, detail_); }

PersistenceError cannot_write_error(const std::filesystem::path& path, std::error_code error) {
  return E::Write{path, error.message()};
}

PersistenceError cannot_read_data_file_error(std::string name, const std::filesystem::path& path,
                                             std::error_code error) {
  return E::ReadData{std::move(name), path, error.message()};
}

}  // namespace folvane
