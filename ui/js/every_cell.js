// Fields and barcodes placed in every cell of a step-and-repeat sheet. The job holds one
// record per cell, each naming its cell and placed on the sheet; the page shows such a run
// as one record marked `every_cell` whose place is taken on the card as it reads upright,
// from the lower-left corner of its trim, and writes it back as one record per cell of the
// plan, turned with each cell the planner turns.

// The least number of cells for which a run is shown as one record: with one cell there
// is nothing to repeat.
const MIN_CELLS = 2;

// The quarter turn (0, 90, 180 or 270, counter-clockwise) of a placed page's matrix.
const quarterTurn = ({a, b}) => ((Math.round(Math.atan2(b, a) / (Math.PI / 2)) % 4) + 4) % 4 * 90;

// The cells a record in every cell is written for: the visible cells of the plan's first
// front side, each with its index, its trim in points and the turn of its page.
export function cellOrigins(plan) {
  const front = plan?.first_sheet?.front ?? [];
  return front.filter((cell) => !cell.hidden).map((cell) => ({
    index: cell.cell_index, x: cell.trim_rect_pt.x, y: cell.trim_rect_pt.y, w: cell.trim_rect_pt.w,
    h: cell.trim_rect_pt.h, turn: cell.transform ? quarterTurn(cell.transform) : 0,
  }));
}

export const repeatable = (origins) => origins.length >= MIN_CELLS;

const turned = (degrees, by) => ((((degrees ?? 0) + by) % 360) + 360) % 360;

// A record's box and turn moved from the card of `origin` (upright, from its lower-left
// corner) onto the sheet; `back` undoes it.
function onSheet(record, origin) {
  const {x, y, w, h} = record.rect_pt;
  const t = origin;
  const rects = {
    0: {x: t.x + x, y: t.y + y, w, h},
    90: {x: t.x + t.w - (y + h), y: t.y + x, w: h, h: w},
    180: {x: t.x + t.w - (x + w), y: t.y + t.h - (y + h), w, h},
    270: {x: t.x + y, y: t.y + t.h - (x + w), w: h, h: w},
  };
  return turnedRecord(record, rects[origin.turn], origin.turn);
}

function onCard(record, origin) {
  const {x, y, w, h} = record.rect_pt;
  const t = origin;
  const rects = {
    0: {x: x - t.x, y: y - t.y, w, h},
    90: {x: y - t.y, y: t.x + t.w - x - w, w: h, h: w},
    180: {x: t.x + t.w - x - w, y: t.y + t.h - y - h, w, h},
    270: {x: t.y + t.h - y - h, y: x - t.x, w: h, h: w},
  };
  return turnedRecord(record, rects[origin.turn], -origin.turn);
}

// A field's text and a barcode's bars turn with their box.
function turnedRecord(record, rect, by) {
  const next = {...record, rect_pt: {...record.rect_pt, ...rect}};
  if ('rotation_deg' in record) next.rotation_deg = turned(record.rotation_deg, by);
  return next;
}

// A record with its cell left out: what the records of one run share, on their cards.
const shared = (record) => JSON.stringify({...record, cell_index: null, rect_pt: null});

const near = (a, b) => Math.abs(a - b) < 1e-6;
const sameBox = (a, b) => near(a.x, b.x) && near(a.y, b.y) && near(a.w, b.w) && near(a.h, b.h);

// The run of records from `at` that puts one record in each of `origins`, in their order,
// at the same place on each card; that record as it lies on the card, or null.
function runAt(records, at, origins) {
  if (at + origins.length > records.length) return null;
  const first = onCard(records[at], origins[0]);
  const key = shared(first);
  const matches = origins.every((origin, k) => {
    const record = records[at + k];
    if (record.cell_index !== origin.index) return false;
    const card = onCard(record, origin);
    return sameBox(card.rect_pt, first.rect_pt) && shared(card) === key;
  });
  return matches ? first : null;
}

// The page's list for the job's `records`: every run written for `origins` becomes one
// record in every cell.
export function collapse(records, origins) {
  if (!repeatable(origins)) return records;
  const shown = [];
  for (let at = 0; at < records.length;) {
    const card = records[at].rect_pt ? runAt(records, at, origins) : null;
    if (!card) {
      shown.push(records[at++]);
      continue;
    }
    shown.push({...card, every_cell: true, cell_index: null});
    at += origins.length;
  }
  return shown;
}

// The job's list for the page's `shown` list: a record in every cell becomes one record
// per cell of `origins`, turned and moved with its cell.
export function expand(shown, origins) {
  return shown.flatMap((record) => {
    if (!record.every_cell) return [record];
    const {every_cell: _, ...rest} = record;
    return origins.map((origin) => ({...onSheet(rest, origin), cell_index: origin.index}));
  });
}

// `record` put in every cell (`on`), keeping its place on the card it named, or back in
// the first cell alone, keeping its place on that card.
export function placedInEveryCell(record, on, origins) {
  if (on === Boolean(record.every_cell) || origins.length === 0) return record;
  if (on) {
    const origin = origins.find((entry) => entry.index === record.cell_index) ?? origins[0];
    return {...onCard(record, origin), every_cell: true, cell_index: null};
  }
  const {every_cell: _, ...rest} = record;
  const [first] = origins;
  return {...onSheet(rest, first), cell_index: first.index};
}
