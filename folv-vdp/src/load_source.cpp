/*
 * Picks the loader for a data source by the alternative its variant holds, and hands back that
 * loader's dataset. Each branch turns the stored settings into the loader's arguments and passes
 * the result through wrap(), so that a failure names the format it came from. The visitor has no
 * catch-all branch, so an alternative added to the variant does not compile until it gets one
 * here.
 */
#include <fmt/format.h>

#include "folv/core/overloaded.hpp"
#include "folv/core/text.hpp"
#include "folv/vdp/datasource.hpp"

namespace folv::vdp {
namespace {

// Only the message of the loader's error is kept: a csv error "x" becomes an other error that
// reads "CSV load: x".
std::expected<Dataset, VdpError> wrap(std::string_view label, std::expected<Dataset, VdpError> loaded) {
  if (!loaded) return std::unexpected(VdpError::other(fmt::format("{} load: {}", label, loaded.error().message())));
  return std::move(*loaded);
}

}  // namespace

std::expected<Dataset, VdpError> load_source(const core::VdpSource& source, const std::function<bool()>& cancelled) {
  namespace vs = core::vdp_source;
  return std::visit(core::Overloaded{
                        [](const vs::Csv& s) -> std::expected<Dataset, VdpError> {
                          // The reader splits on one byte: a delimiter beyond ASCII is refused rather
                          // than cut to its low byte.
                          if (s.delimiter > 0x7F) {
                            return wrap("CSV", std::unexpected(VdpError::csv(
                                                   fmt::format("the delimiter {} is not an ASCII character",
                                                               core::text::quoted_character(s.delimiter)))));
                          }
                          return wrap("CSV", load_csv(s.stored_path, static_cast<char>(s.delimiter), s.has_header));
                        },
                        [](const vs::Tsv& s) { return wrap("TSV", load_tsv(s.stored_path, s.has_header)); },
                        [](const vs::Xlsx& s) {
                          // No workbook has a sheet without a name: an empty one is the first sheet.
                          const auto sheet = s.sheet.empty() ? std::nullopt : std::optional(s.sheet);
                          return wrap("XLSX", load_xlsx(s.stored_path, sheet, s.header_row));
                        },
                        [](const vs::Json& s) { return wrap("JSON", load_json(s.stored_path)); },
                        [&](const vs::Sqlite& s) {
                          // Only the query is given `cancelled`; the loads in the other branches
                          // are not told of a cancellation.
                          return wrap("SQLite", load_sqlite(s.stored_path, s.query, {.cancelled = cancelled}));
                        },
                    },
                    source);
}

}  // namespace folv::vdp
