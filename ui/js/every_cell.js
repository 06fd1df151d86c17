// Fields and barcodes placed in every cell of a step-and-repeat sheet. The job holds one
// record per cell, each naming its cell and placed on the sheet; the page shows such a run
// as one record marked `every_cell` whose position is taken from the lower-left corner of
// a cell's trim, and writes it back as one record per cell of the plan.

// The least number of cells for which a run is shown as one record: with one cell there
// is nothing to repeat.
const MIN_CELLS = 2;

// The cells a record in every cell is written for: the visible cells of the plan's first
// front side, each with its index and the lower-left corner of its trim in points.
export function cellOrigins(plan) {
  const front = plan?.first_sheet?.front ?? [];
  return front.filter((cell) => !cell.hidden)
      .map((cell) => ({index: cell.cell_index, x: cell.trim_rect_pt.x, y: cell.trim_rect_pt.y}));
}

export const repeatable = (origins) => origins.length >= MIN_CELLS;

// A record with its cell and its place left out: what the records of one run share.
const shared = (record) => JSON.stringify({...record, cell_index: null, rect_pt: {...record.rect_pt, x: 0, y: 0}});

const near = (a, b) => Math.abs(a - b) < 1e-6;

// The run of records from `at` that puts one record in each of `origins`, in their order,
// at the same place on each cell; its place relative to the cells, or null.
function runAt(records, at, origins) {
  if (at + origins.length > records.length) return null;
  const first = records[at];
  const dx = first.rect_pt.x - origins[0].x, dy = first.rect_pt.y - origins[0].y;
  const key = shared(first);
  const matches = origins.every((origin, k) => {
    const record = records[at + k];
    return record.cell_index === origin.index && near(record.rect_pt.x - origin.x, dx) &&
           near(record.rect_pt.y - origin.y, dy) && shared(record) === key;
  });
  return matches ? {dx, dy} : null;
}

// The page's list for the job's `records`: every run written for `origins` becomes one
// record in every cell.
export function collapse(records, origins) {
  if (!repeatable(origins)) return records;
  const shown = [];
  for (let at = 0; at < records.length;) {
    const run = records[at].rect_pt ? runAt(records, at, origins) : null;
    if (!run) {
      shown.push(records[at++]);
      continue;
    }
    const first = records[at];
    shown.push({...first, every_cell: true, cell_index: null, rect_pt: {...first.rect_pt, x: run.dx, y: run.dy}});
    at += origins.length;
  }
  return shown;
}

// The job's list for the page's `shown` list: a record in every cell becomes one record
// per cell of `origins`.
export function expand(shown, origins) {
  return shown.flatMap((record) => {
    if (!record.every_cell) return [record];
    const {every_cell: _, ...rest} = record;
    return origins.map((origin) => ({
      ...rest, cell_index: origin.index,
      rect_pt: {...rest.rect_pt, x: origin.x + rest.rect_pt.x, y: origin.y + rest.rect_pt.y},
    }));
  });
}

// `record` put in every cell (`on`), keeping its place on the cell it named, or back in
// the first cell alone, keeping its place on that cell.
export function placedInEveryCell(record, on, origins) {
  if (on === Boolean(record.every_cell) || origins.length === 0) return record;
  const {rect_pt: rect} = record;
  if (on) {
    const origin = origins.find((entry) => entry.index === record.cell_index) ?? origins[0];
    return {...record, every_cell: true, cell_index: null, rect_pt: {...rect, x: rect.x - origin.x, y: rect.y - origin.y}};
  }
  const {every_cell: _, ...rest} = record;
  const [first] = origins;
  return {...rest, cell_index: first.index, rect_pt: {...rect, x: first.x + rect.x, y: first.y + rect.y}};
}
