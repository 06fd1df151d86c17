// The barcodes of one expansion, each distinct request encoded once: the cells of a sheet
// often print the same value, and the merges of several threads share the encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "folv/vdp/barcode.hpp"

namespace folv::vdp {

using SharedBarcode = std::shared_ptr<const BarcodeMatrix>;

class BarcodeCache {
 public:
  // Keeps the requests asked for last, at most `entries` of them holding at most `cells`
  // cells (a byte each) in all; an older one is encoded again.
  explicit BarcodeCache(std::size_t entries = 1024, std::uint64_t cells = std::uint64_t{1} << 23)
      : most_entries_(entries), most_cells_(cells) {}
  BarcodeCache(const BarcodeCache&) = delete;
  BarcodeCache& operator=(const BarcodeCache&) = delete;

  // generate_barcode of `request`, encoded by the first thread to ask; the others wait
  // for it. A failure is kept like a barcode.
  std::expected<SharedBarcode, VdpError> get(const BarcodeRequest& request);

 private:
  using Encoded = std::expected<SharedBarcode, VdpError>;
  struct Entry {
    std::shared_future<Encoded> encoded;
    std::uint64_t cells = 0;   // once encoded
    std::uint64_t serial = 0;  // which asking made it
  };

  // Drops the oldest entries until both bounds hold; the caller holds the lock.
  void trim();

  std::size_t most_entries_;
  std::uint64_t most_cells_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // the keys, first asked first
  std::uint64_t cells_ = 0;
  std::uint64_t serial_ = 0;
};

}  // namespace folv::vdp
