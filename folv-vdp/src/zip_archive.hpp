// The entries of a workbook's ZIP package, found by name and read through folv-io's
// ZipReader, all of them together never beyond a budget of inflated bytes; failures in
// the data sources' words. A
// name no entry has exactly finds the entry whose name is the same without letter case
// and with backslashes read as slashes, as package part names compare and as writers on
// other systems put them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <folv/io/zip_reader.hpp>

#include "folv/vdp/vdp_error.hpp"

namespace folv::vdp {

class ZipArchive {
 public:
  // What the entries read from one package may inflate to in all. The readers stream
  // their XML and hold only the cells, which the dataset limits bound; this bounds the
  // time a package that inflates without end can take.
  static constexpr std::uint64_t kMaxInflatedBytes = 512ull << 20;

  // Failures are workbook errors, for the caller to prefix with its format.
  static std::expected<ZipArchive, VdpError> open(const std::string& path,
                                                  std::uint64_t inflated_budget = kMaxInflatedBytes);

  bool contains(std::string_view name) const;

  // Hands the entry's bytes to `sink` in chunks, in order; a false from the sink stops
  // the reading early without failure. An entry read to its end is checked against its
  // CRC-32 and its declared size. Refused when it would take the package's entries past
  // the budget.
  std::expected<void, VdpError> read(std::string_view name, const std::function<bool(std::string_view)>& sink) const;

 private:
  ZipArchive(io::ZipReader reader, std::uint64_t budget) : reader_(std::move(reader)), budget_(budget) {}

  std::expected<std::optional<std::uint64_t>, io::ZipError> locate(std::string_view name) const;

  io::ZipReader reader_;
  std::uint64_t budget_;
  mutable std::uint64_t inflated_ = 0;  // bytes the entries read so far inflated to
  // Each folded entry name with the first entry that has it, made at the first miss.
  mutable std::optional<std::unordered_map<std::string, std::uint64_t>> folded_;
};

}  // namespace folv::vdp
