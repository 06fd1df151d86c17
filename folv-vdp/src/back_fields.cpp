#include "back_fields.hpp"

#include "folv/plan/back_box.hpp"

namespace folv::vdp {

void place_back_fields(const SheetTurn& turn, std::size_t position, MergedRecord& fields) {
  for (MergedField& field : fields) {
    std::visit(
        [&](auto& f) {
          const plan::BackBox placed = plan::back_box(f.rect_pt, turn.front, turn.back[position], turn.sheet, turn.edge);
          f.rect_pt = placed.rect;
          f.quarter_turns = (f.quarter_turns + placed.quarter_turns) % 4;
        },
        field);
  }
}

}  // namespace folv::vdp
