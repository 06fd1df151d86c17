#include "folv/project/manifest.hpp"

namespace folv::project {

Manifest::Manifest() = default;
Manifest::Manifest(const Manifest&) = default;
Manifest::Manifest(Manifest&&) noexcept = default;
Manifest& Manifest::operator=(const Manifest&) = default;
Manifest& Manifest::operator=(Manifest&&) noexcept = default;
Manifest::~Manifest() = default;

void Manifest::update_from_job(const core::Job& job) { core::copy_pairs(kJobSettings, job, *this); }

}  // namespace folv::project

namespace folv::core {

FOLV_CODEC_INSTANTIATE(project::Manifest);

}  // namespace folv::core
