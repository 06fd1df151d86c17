// Where each input page an export writes is shown for the last time, so that the
// writer forgets its form once no sheet still to be written shows it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "folv/core/id.hpp"
#include "folv/plan/plan.hpp"
#include "folv/sheet/writer/writer.hpp"

namespace folvane {

class FormLifetimes {
 public:
  // Over `sheets`, written in their order; none are known when the written sheets
  // repeat them (a data merge shows the same pages for every record).
  FormLifetimes(const std::vector<folv::plan::PlannedSheet>& sheets, bool repeated);

  // The sheet written at `position` (from 1) is written: the writer forgets the forms
  // of the pages it showed last.
  void written(const folv::plan::PlannedSheet& sheet, std::uint64_t position, folv::sheet::PdfWriter& writer) const;

 private:
  // Per input, the position of each page's last sheet; 0 where it is not shown.
  std::map<folv::core::InputId, std::vector<std::uint32_t>> last_;
};

}  // namespace folvane
