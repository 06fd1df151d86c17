// The page's fields and barcodes in every cell of a step and repeat, run in the page's own
// module under Node: each record turns and moves with its cell.
#include <filesystem>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "required_tool.hpp"

namespace folvane {
namespace {

namespace fs = std::filesystem;
using folv::pdf::testing::quote;
using folv::pdf::testing::run_tool;

// The script is given to the shell in single quotes: it holds none.
const fs::path kModule = fs::path(__FILE__).parent_path() / "../../../ui/js/every_cell.js";

// Two 85 × 55 mm cards of one plan, the first upright and the second turned a quarter turn
// counter-clockwise (a portrait page in a landscape trim, its lower-left corner at the
// trim's lower right); then the same plan with the turns of 180° and 270°.
constexpr char kScript[] = R"js(
import assert from "node:assert/strict";
const {cellOrigins, collapse, expand, placedInEveryCell} = await import(process.argv[1]);
const trim = (x, y) => ({x, y, w: 241, h: 156});
const cell = (index, x, y, [a, b, c, d]) => ({cell_index: index, hidden: false, trim_rect_pt: trim(x, y),
                                              transform: {a, b, c, d, e: 0, f: 0}});
const plan = (turn) => ({first_sheet: {front: [cell(0, 100, 200, [1, 0, 0, 1]), cell(1, 400, 200, turn),
                                               {...cell(2, 0, 0, [1, 0, 0, 1]), hidden: true}]}});
const field = {name: "name", cell_index: null, rect_pt: {x: 10, y: 5, w: 30, h: 8}, rotation_deg: 0, every_cell: true};

// Upright: the box 10, 5 from the trim"s corner. Turned: the card"s lower-left corner at
// the trim"s lower right, its bottom edge up the trim"s right edge, the text turned with it.
const cases = [
  [[0, 1, -1, 0], {x: 400 + 241 - 13, y: 210, w: 8, h: 30}, 90],
  [[-1, 0, 0, -1], {x: 400 + 241 - 40, y: 200 + 156 - 13, w: 30, h: 8}, 180],
  [[0, -1, 1, 0], {x: 405, y: 200 + 156 - 40, w: 8, h: 30}, 270],
];
for (const [turn, rect, degrees] of cases) {
  const origins = cellOrigins(plan(turn));
  assert.deepEqual(origins.map((o) => o.turn), [0, degrees]);
  const written = expand([field], origins);
  assert.deepEqual(written.map((r) => [r.cell_index, r.rect_pt, r.rotation_deg]),
                   [[0, {x: 110, y: 205, w: 30, h: 8}, 0], [1, rect, degrees]]);
  assert.ok(written.every((r) => !("every_cell" in r)));
  // Read back, the run is the one record in every cell again; a record of one cell is not.
  assert.deepEqual(collapse(written, origins), [field]);
  assert.equal(collapse([written[0], {...written[1], rect_pt: {...rect, x: rect.x + 1}}], origins).length, 2);
  // Put in the turned card alone, it keeps its place on that card; and back in every cell.
  const alone = placedInEveryCell(field, false, origins.slice(1));
  assert.deepEqual([alone.rect_pt, alone.rotation_deg], [rect, degrees]);
  assert.deepEqual(placedInEveryCell(alone, true, origins), field);
}
// A barcode as the job writes it carries its turn: its box and its bars turn with the cell,
// and read back, the run is one barcode in every cell again.
const barcode = {name: "code", cell_index: null, rect_pt: {x: 10, y: 5, w: 30, h: 8}, quiet_zone_pt: 0,
                 rotation_deg: 0, every_cell: true};
const turnedOrigins = cellOrigins(plan([0, 1, -1, 0]));
const codes = expand([barcode], turnedOrigins);
assert.deepEqual([codes[1].rect_pt, codes[1].rotation_deg], [{x: 628, y: 210, w: 8, h: 30}, 90]);
assert.deepEqual(collapse(codes, turnedOrigins), [barcode]);
console.log("ok");
)js";

TEST(EveryCell, RecordsTurnAndMoveWithTheirCells) {
  FOLV_SKIP_WITHOUT(run_tool("node --version").status == 0, "node is not installed");
  const auto result =
      run_tool("node --input-type=module -e " + quote(kScript) + " " + quote(fs::weakly_canonical(kModule)));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "ok\n");
}

}  // namespace
}  // namespace folvane
