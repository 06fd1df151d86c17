// The sheet library: the press sheets offered by name, their sizes in points.
import {mm} from './fields.js';

export const SHEETS = [
  ['IsoA', 'A5', 148, 210], ['IsoA', 'A4', 210, 297], ['IsoA', 'A3', 297, 420], ['IsoA', 'A2', 420, 594],
  ['Sra', 'SRA4', 225, 320], ['Sra', 'SRA3', 320, 450], ['Sra', 'SRA2', 450, 640],
  ['IsoBC', 'B3', 353, 500], ['IsoBC', 'B2', 500, 707],
  ['Us', 'Letter', 215.9, 279.4], ['Us', 'Legal', 215.9, 355.6], ['Us', 'Tabloid', 279.4, 431.8],
].map(([library, name, w, h]) => ({library, name, width_pt: mm(w), height_pt: mm(h)}));

// The library's sheet of that name, library and size; none for a custom size.
export function librarySheet(sheet) {
  return SHEETS.find((entry) => entry.name === sheet.name && entry.library === sheet.library &&
      Math.abs(entry.width_pt - sheet.width_pt) < 0.01 && Math.abs(entry.height_pt - sheet.height_pt) < 0.01);
}
