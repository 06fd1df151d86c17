#include "folv/project/manifest.hpp"

namespace folv::project {

Manifest::Manifest() = default;
Manifest::Manifest(const Manifest&) = default;
Manifest::Manifest(Manifest&&) noexcept = default;
Manifest& Manifest::operator=(const Manifest&) = default;
Manifest& Manifest::operator=(Manifest&&) noexcept = default;
Manifest::~Manifest() = default;

void Manifest::update_from_job(const core::Job& job) {
  name = job.name;
  sheet = job.sheet;
  orientation = job.orientation;
  margins = job.margins;
  gutter = job.gutter;
  bleed = job.bleed;
  duplex = job.duplex;
  binding = job.binding;
  creep = job.creep;
  imposition = job.imposition;
  master_front = job.master_front;
  master_back = job.master_back;
  back_is_derived = job.back_is_derived;
  vdp = job.vdp;
  target_sheets = job.target_sheets;
  printer_profile = job.printer_profile;
  color = job.color;
}

}  // namespace folv::project

namespace folv::core {

FOLV_CODEC_INSTANTIATE(project::Manifest);

}  // namespace folv::core
