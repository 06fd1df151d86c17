// Spiral and wire-O binding: loose leaves, one page on each leaf's front and, with
// duplex, the next page on its back; a punch margin along the binding edge stays free.
#pragma once

#include "folv/plan/planner.hpp"

namespace folv::plan {

class SpiralWireOPlanner final : public Planner {
 public:
  SpiralWireOPlanner(float punch_margin_mm, bool binds_top_edge)
      : punch_margin_mm_(punch_margin_mm), binds_top_edge_(binds_top_edge) {}

  std::expected<Plan, core::CoreError> plan(const core::Job& job) const override;

  float punch_margin_mm() const { return punch_margin_mm_; }
  bool binds_top_edge() const { return binds_top_edge_; }

 private:
  float punch_margin_mm_;
  bool binds_top_edge_;
};

}  // namespace folv::plan
