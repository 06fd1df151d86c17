// The printer's marks of the front master (the back follows it): crop and cut lines, fold
// marks, registration targets, colour bars, the slug line and marks placed by hand.
import {newUlid} from './bridge.js';
import {choices} from './choices.js';
import {applyPatch, bindFields, fillSelect, mm, mmText} from './fields.js';
import {onJobChange} from './job.js';
import {bindList, control, labelled} from './records.js';

const MARKS = 'master_front.marks';

const lineStyle = (length) => ({length_pt: mm(length), weight_pt: 0.25, offset_pt: mm(2), color: 'Registration', style: 'LCorner'});

// What a group holds when it is switched on.
const DEFAULTS = {
  [`${MARKS}.cut.corner_marks`]: lineStyle(5),
  [`${MARKS}.cut.full_sheet_lines`]: {...lineStyle(5), style: 'Solid'},
  [`${MARKS}.fold`]: {style: {...lineStyle(5), style: 'Dashed'}, additional_positions_pt: []},
  [`${MARKS}.registration`]: {size_pt: mm(5), count: 4, color: 'Registration'},
  [`${MARKS}.slug`]: {fields: ['JobName', 'SheetNofN', 'FileName'], edge: 'Bottom', offset_pt: mm(2), font_size_pt: 6,
                      color: 'CmykBlack', multi_line: false},
};

const NEW_BAR = {preset_id: 'default-cmyk', edge: 'Top', offset_pt: mm(2), both_sides: false};

function slugFieldTag(field) {
  return typeof field === 'string' ? field : Object.keys(field)[0];
}

function bindSlug(form, status) {
  const box = form.querySelector('.slug-fields');
  for (const [tag, text] of choices('SlugField')) {
    const label = labelled('', control('input', {type: 'checkbox', name: 'slug_item', value: tag}));
    label.className = 'check';
    label.append(text);
    box.append(label);
  }
  const {elements} = form;

  // The slug's fields from the checked items, the own text and the date format, in that order.
  function fields() {
    const chosen = [...box.querySelectorAll('input:checked')].map((input) => input.value);
    const custom = elements.slug_custom.value.trim();
    const date = elements.slug_date.value.trim();
    if (custom) chosen.push({Custom: custom});
    if (date) chosen.push({DateTime: {format: date}});
    return chosen;
  }

  form.addEventListener('change', (event) => {
    if (!['slug_item', 'slug_custom', 'slug_date'].includes(event.target.name)) return;
    applyPatch({master_front: {marks: {slug: {fields: fields()}}}}, status);
  });

  onJobChange((job) => {
    const slug = job.master_front.marks.slug;
    if (!slug) return;
    const tags = slug.fields.map(slugFieldTag);
    for (const input of box.querySelectorAll('input')) input.checked = tags.includes(input.value);
    elements.slug_custom.value = slug.fields.find((field) => field.Custom !== undefined)?.Custom ?? '';
    elements.slug_date.value = slug.fields.find((field) => field.DateTime)?.DateTime.format ?? '';
  });
}

export function mountMarks(root) {
  const form = root.querySelector('form');
  const status = root.querySelector('.status');
  const {elements} = form;
  for (const select of form.querySelectorAll('select.line-style')) fillSelect(select, choices('MarkLineStyle'));
  for (const select of form.querySelectorAll('select.mark-color')) fillSelect(select, choices('MarkColor'));
  for (const select of form.querySelectorAll('select.edge')) fillSelect(select, choices('SheetEdge'));
  bindFields(form, status, DEFAULTS);
  bindSlug(form, status);

  bindList(form.querySelector('.color-bars'), {
    path: `${MARKS}.color_bars`,
    fields: [['preset_id', 'Patches', choices('ColorBarPreset')], ['edge', 'Edge', choices('SheetEdge')], ['offset_pt', 'Distance (mm)', 'mm'],
             ['both_sides', 'Back too', 'bool']],
    what: 'colour bar',
    fresh: () => ({...NEW_BAR}),
    status,
  });
  bindList(form.querySelector('.manual-marks'), {
    path: `${MARKS}.cut.manual_marks`,
    fields: [['x_pt', 'x (mm)', 'mm'], ['y_pt', 'y (mm)', 'mm'], ['orientation', 'Lines', choices('ManualMarkOrientation')],
             ['length_pt', 'Length (mm)', 'mm'], ['offset_pt', 'Gap (mm)', 'mm'],
             ['weight_pt', 'Line (pt)', 'number'], ['color', 'Colour', choices('MarkColor')]],
    what: 'mark',
    fresh: () => ({id: newUlid(), x_pt: mm(10), y_pt: mm(10), orientation: 'CornerBottomLeft', length_pt: mm(5),
                   offset_pt: mm(2), weight_pt: 0.25, color: 'Registration'}),
    status,
  });

  form.addEventListener('change', (event) => {
    const {name} = event.target;
    if (name === 'registration_count') {
      applyPatch({master_front: {marks: {registration: {count: Number(event.target.value)}}}}, status);
    } else if (name === 'fold_positions' && event.target.checkValidity()) {
      const positions = event.target.value.split(',').map((text) => text.trim()).filter(Boolean).map((text) => mm(Number(text)));
      applyPatch({master_front: {marks: {fold: {additional_positions_pt: positions}}}}, status);
    }
  });

  onJobChange((job) => {
    const {marks} = job.master_front;
    if (marks.registration) elements.registration_count.value = String(marks.registration.count);
    if (marks.fold && document.activeElement !== elements.fold_positions) {
      elements.fold_positions.value = marks.fold.additional_positions_pt.map(mmText).join(', ');
    }
  });
}
