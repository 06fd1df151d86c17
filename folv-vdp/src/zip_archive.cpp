/*
 * Looks up package entries by name and streams them under one inflation budget shared by the whole
 * archive. A lookup tries the exact name first and falls back to a map of folded names, built once
 * at the first miss and kept. Reads add to a running total, so what one entry uses is no longer
 * there for the next.
 */
#include "zip_archive.hpp"

#include <fmt/format.h>

#include "compound_file.hpp"
#include "folv/vdp/text_source_limits.hpp"

namespace folv::vdp {
namespace {

// Folds ASCII letters only and leaves other bytes alone: "XL\Workbook.xml" becomes
// "xl/workbook.xml".
std::string folded_entry_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::expected<ZipArchive, VdpError> ZipArchive::open(const std::string& path, std::uint64_t inflated_budget) {
  auto reader = io::ZipReader::open(path);
  if (!reader) {
    // A password-protected package is a compound file holding the encrypted archive.
    if (has_compound_signature(path)) {
      auto compound = CompoundFile::open(path);
      if (compound && compound->find(u"EncryptedPackage"))
        return std::unexpected(VdpError::excel(path + " is password-protected"));
    }
    return std::unexpected(VdpError::excel(fmt::format("cannot open {}: {}", path, reader.error().text)));
  }
  return ZipArchive(std::move(*reader), inflated_budget);
}

std::expected<std::optional<std::uint64_t>, io::ZipError> ZipArchive::locate(std::string_view name) const {
  auto exact = reader_.locate(name);
  // Returns both a reader error and an exact hit; just a clean miss goes on to the folded names.
  if (!exact || *exact) return exact;
  if (!folded_) {
    folded_.emplace();
    for (std::uint64_t i = 0, n = reader_.count(); i < n; ++i) {
      // emplace keeps the existing key, so of two names that fold alike the lower index wins.
      // Entries whose name cannot be read are left out.
      if (auto entry = reader_.name(i)) folded_->emplace(folded_entry_name(*entry), i);
    }
  }
  const auto it = folded_->find(folded_entry_name(name));
  if (it == folded_->end()) return std::nullopt;
  return it->second;
}

bool ZipArchive::contains(std::string_view name) const {
  const auto index = locate(name);
  return index && *index;
}

std::expected<void, VdpError> ZipArchive::read(std::string_view name,
                                               const std::function<bool(std::string_view)>& sink) const {
  const auto index = locate(name);
  if (!index)
    return std::unexpected(VdpError::excel(fmt::format("cannot read entry {}: {}", name, index.error().text)));
  if (!*index) return std::unexpected(VdpError::excel(fmt::format("the archive has no entry {}", name)));
  auto read = reader_.read(**index, budget_ - inflated_, [&](std::string_view chunk) {
    // Counted before the sink runs, so chunks of a read that the sink stops early use up budget
    // too.
    inflated_ += chunk.size();
    return sink(chunk);
  });
  if (read) return {};
  if (read.error().kind == io::ZipError::Kind::TooLarge) {
    return std::unexpected(VdpError::excel(
        fmt::format("entry {} takes the workbook past {} of inflated data in all", name, TextSourceLimits::describe(budget_))));
  }
  return std::unexpected(VdpError::excel(fmt::format("cannot read entry {}: {}", name, read.error().text)));
}

}  // namespace folv::vdp
