// A small drawing of a layout's sheet and its cells, from a job's JSON form: the sheet as
// it lies, each cell where the front master places it with a bar along the head of its
// page, and the layout in words for those who do not see the drawing.
import {mmText} from './fields.js';
import {kindRow} from './layout_kinds.js';
import {plural} from './text.js';

const SVG = 'http://www.w3.org/2000/svg';

function element(name, attributes) {
  const made = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) made.setAttribute(key, String(value));
  return made;
}

// The sheet's width and height as it lies on the press: a landscape A3 is 420 × 297.
export function sheetSize(job) {
  const {width_pt: w, height_pt: h} = job.sheet;
  if (job.orientation === 'Portrait') return [Math.min(w, h), Math.max(w, h)];
  if (job.orientation === 'Landscape') return [Math.max(w, h), Math.min(w, h)];
  return [w, h];
}

// Columns and rows of the layout when its cells are left to the planner: a kind of pages in
// pairs carries one spread, two pages side by side along the longer edge.
function gridOf(kind, w, h) {
  if (kind.cols && kind.rows) return [kind.cols, kind.rows];
  if (kindRow(kind.type)?.spread) return w >= h ? [2, 1] : [1, 2];
  const copies = (kind.lanes ?? []).reduce((sum, lane) => sum + lane.copies, 0) || 1;
  const cols = Math.ceil(Math.sqrt(copies));
  return [cols, Math.ceil(copies / cols)];
}

// The cells as rectangles from the sheet's lower-left corner, with the rotation of their
// pages: the master's own, or the grid the planner would fill within the margins.
function cellsOf(job, w, h) {
  const placed = job.master_front.cells.filter((cell) => cell.rect_pt.w > 0 && cell.rect_pt.h > 0);
  if (placed.length > 0 && placed.length === job.master_front.cells.length) {
    return placed.map((cell) => ({...cell.rect_pt, rotation: cell.rotation_deg}));
  }
  const [cols, rows] = gridOf(job.imposition.kind, w, h);
  const {top, right, bottom, left} = job.margins;
  const cw = (w - left - right - (cols - 1) * job.gutter.h) / cols;
  const ch = (h - top - bottom - (rows - 1) * job.gutter.v) / rows;
  if (!(cw > 0 && ch > 0)) return [];
  const cells = [];
  for (let row = 0; row < rows; ++row) {
    for (let col = 0; col < cols; ++col) {
      cells.push({x: left + col * (cw + job.gutter.h), y: h - top - (row + 1) * ch - row * job.gutter.v, w: cw, h: ch,
                  rotation: 0});
    }
  }
  return cells;
}

// The edge of a placed page that its top lies along, for a rotation in degrees.
function headBar(cell, sheetHeight, thickness) {
  const top = sheetHeight - cell.y - cell.h;
  const turn = ((Math.round(cell.rotation / 90) % 4) + 4) % 4;
  const inset = thickness;
  switch (cell.rotation < 0 ? 0 : turn) {
    case 1: return {x: cell.x + inset, y: top + inset, width: thickness, height: cell.h - 2 * inset};
    case 2: return {x: cell.x + inset, y: top + cell.h - 2 * inset, width: cell.w - 2 * inset, height: thickness};
    case 3: return {x: cell.x + cell.w - 2 * inset, y: top + inset, width: thickness, height: cell.h - 2 * inset};
    default: return {x: cell.x + inset, y: top + inset, width: cell.w - 2 * inset, height: thickness};
  }
}

// "SRA3 landscape, 8 cells, both sides".
export function layoutText(job) {
  const [w, h] = sheetSize(job);
  const name = job.sheet.library === 'Custom' ? `${mmText(w)} × ${mmText(h)} mm` : job.sheet.name;
  const lies = Math.abs(w - h) < 0.5 ? '' : w > h ? ' landscape' : ' portrait';
  const sides = job.duplex ? 'both sides' : 'one side';
  return `${name}${lies}, ${plural(cellsOf(job, w, h).length, 'cell')}, ${sides}`;
}

export function sheetSchematic(job) {
  const [w, h] = sheetSize(job);
  const pad = Math.max(w, h) * 0.03;
  const svg = element('svg', {viewBox: `${-pad} ${-pad} ${w + 2 * pad} ${h + 2 * pad}`, class: 'schematic',
                              role: 'img', 'aria-label': layoutText(job)});
  svg.append(element('rect', {x: 0, y: 0, width: w, height: h, class: 'sheet'}));
  const thickness = Math.max(w, h) * 0.018;
  for (const cell of cellsOf(job, w, h)) {
    svg.append(element('rect', {x: cell.x, y: h - cell.y - cell.h, width: cell.w, height: cell.h, class: 'cell'}));
    if (cell.w > 3 * thickness && cell.h > 3 * thickness) {
      svg.append(element('rect', {...headBar(cell, h, thickness), class: 'head'}));
    }
  }
  return svg;
}
