#include "folv/vdp/barcode_cache.hpp"

#include <fmt/format.h>

namespace folv::vdp {
namespace {

// Everything of a request that reaches the matrix; the level's text is counted, so that
// it cannot run into the data.
std::string request_key(const BarcodeRequest& r) {
  const std::string& level = r.error_correction ? *r.error_correction : std::string();
  return fmt::format("{} {} {} {} {} {}:{}{}", static_cast<int>(r.symbology), r.error_correction ? 1 : 0, r.width_cells,
                     r.height_cells, r.margin, level.size(), level, r.data);
}

}  // namespace

std::expected<SharedBarcode, VdpError> BarcodeCache::get(const BarcodeRequest& request) {
  const std::string key = request_key(request);
  std::shared_future<Encoded> asked;
  std::promise<Encoded> promise;
  std::uint64_t serial = 0;
  {
    const std::lock_guard lock(mutex_);
    if (auto found = entries_.find(key); found != entries_.end()) {
      asked = found->second.encoded;
    } else {
      serial = ++serial_;
      entries_.emplace(key, Entry{.encoded = promise.get_future().share(), .cells = 0, .serial = serial});
      order_.push_back(key);
      trim();
    }
  }
  if (asked.valid()) return asked.get();
  auto matrix = generate_barcode(request);
  Encoded encoded = matrix ? Encoded(std::make_shared<const BarcodeMatrix>(std::move(*matrix)))
                           : Encoded(std::unexpect, std::move(matrix.error()));
  promise.set_value(encoded);
  if (encoded) {
    const std::lock_guard lock(mutex_);
    // Counted only while still kept: an entry dropped meanwhile, or made again by
    // another asking, holds nothing of this one.
    if (auto kept = entries_.find(key); kept != entries_.end() && kept->second.serial == serial) {
      kept->second.cells = std::uint64_t{(*encoded)->width} * (*encoded)->height;
      cells_ += kept->second.cells;
      trim();
    }
  }
  return encoded;
}

void BarcodeCache::trim() {
  while (!order_.empty() && (order_.size() > most_entries_ || cells_ > most_cells_)) {
    auto oldest = entries_.find(order_.front());
    cells_ -= oldest->second.cells;
    entries_.erase(oldest);
    order_.pop_front();
  }
}

}  // namespace folv::vdp
