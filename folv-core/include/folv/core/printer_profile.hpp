// A printer profile: a named duplex correction, and the reply that lists the stored
// profiles with the default one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/core/record.hpp"

namespace folv::core {

struct PrinterProfile {
  Ulid id;
  std::string name;
  double duplex_shift_x_pt = 0;  // shift of the back side
  double duplex_shift_y_pt = 0;
  std::string notes;
};

// The reply of listing printer profiles: every profile in the store's order.
struct PrinterProfileListReply {
  std::vector<PrinterProfile> profiles;
  std::optional<Ulid> default_id;
};

template <>
struct Record<PrinterProfile> {
  static constexpr std::string_view name = "PrinterProfile";
  static constexpr auto fields =
      rec::List{rec::required("id", &PrinterProfile::id), rec::required("name", &PrinterProfile::name),
                rec::required("duplex_shift_x_pt", &PrinterProfile::duplex_shift_x_pt),
                rec::required("duplex_shift_y_pt", &PrinterProfile::duplex_shift_y_pt),
                rec::defaulted("notes", &PrinterProfile::notes)};
};
FOLV_CODEC_EXTERN(PrinterProfile);

template <>
struct Record<PrinterProfileListReply> {
  static constexpr std::string_view name = "PrinterProfileListReply";
  static constexpr auto fields = rec::List{rec::required("profiles", &PrinterProfileListReply::profiles),
                                           rec::optional("default_id", &PrinterProfileListReply::default_id)};
};
FOLV_CODEC_EXTERN(PrinterProfileListReply);

}  // namespace folv::core
