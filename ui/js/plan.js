// What the job will print: the sheets of the plan, the scale at which the pages land in
// their cells and the planner's warnings and notices, planned anew after every change.
import {commands} from './bridge.js';
import {mmText} from './fields.js';
import {onJobChange} from './job.js';
import {countedRuns, plural, refusalText, runsOf, sentence} from './text.js';

// What the backs of folded sheets need when the job's turn stands them on their heads.
export const upsideDownText = (job) =>
  `the backs will be upside down once folded: turn on the ${job.duplex === 'LongEdge' ? 'short' : 'long'} edge`;

const WARNINGS = {
  EmptyBackSide: () => 'the back side carries no page.',
  MarksDoNotFit: () => "the printer's marks do not fit on the sheet.",
  BlockDoesNotFit: () => 'the pages with their bleed reach beyond the margins, or off the sheet.',
  BacksUpsideDown: (job) => `${upsideDownText(job)}.`,
  InkInPrintableMargin: () => "ink lies within the sheet's printable margin, where the press does not print it.",
};

// Whether the plan warns that sheet `number`'s back is upside down once folded; past the
// runs the reply keeps, every sheet may be.
export function backUpsideDown(plan, number) {
  const warning = plan.warnings.find((entry) => 'BacksUpsideDown' in entry)?.BacksUpsideDown;
  if (!warning) return false;
  const shown = warning.runs.reduce((sum, [from, to]) => sum + to - from + 1, 0);
  return warning.sheet_count > shown || warning.runs.some(([from, to]) => number >= from && number <= to);
}

const mm = (value) => String(Math.round(value * 10) / 10);

// Why a drawing prints as a picture: what of it the vector road cannot draw.
const RASTER_REASONS = {
  stretched_text: 'its text is stretched (scaled unevenly), which vector output spaces wrongly, so ',
  spread_method: 'a gradient reflects or repeats (spreadMethod), which vector output cannot draw, so ',
};

// The plan's notices: what of the job will not print as it was laid out, or was changed
// to fit. A notice is a one-key object of its kind with its fields.
const NOTICES = {
  AcrossTrim: ({name, sheet, cell}) =>
    `“${name}” lies across the trim of ${cell == null ? 'a cell' : `cell ${cell + 1}`} on sheet ${sheet}.`,
  OutsideCell: ({name, sheet, cell}) =>
    `“${name}” lies outside ${cell == null ? 'every cell' : `cell ${cell + 1}`} on sheet ${sheet}.`,
  PagesClipped: ({width_mm: w, height_mm: h}) => {
    const cut = [[w, 'width'], [h, 'height']].filter(([length]) => mm(length) !== '0');
    return `The pages are larger than their cells, which cut up to ${
      cut.map(([length, side]) => `${mm(length)} mm off their ${side}`).join(' and ')}.`;
  },
  PagesTurned: () => 'Pages turned 90° to fit their cells.',
  SaddleStitchTooThick: ({sheets, thickness_mm: t}) =>
    `${plural(sheets, 'folded sheet')}, ${mm(t)} mm thick: more than a saddle stitch holds (25 sheets, 5 mm).`,
  MarginsEvened: ({across_width: across, margin_mm: m}) =>
    `The back is printed from the front's plate, turned: the ${across ? 'left and right' : 'top and bottom'} margins ` +
    `are both ${mm(m)} mm, the larger of the two, so that both sides register.`,
  LayersNotPrinted: ({input, layers}) =>
    `${input}: ${layers.length === 1 ? 'the layer' : 'the layers'} ${layers.map((name) => `“${name}”`).join(', ')} ` +
    `${layers.length === 1 ? 'is' : 'are'} off in the file and not printed.`,
  AnnotationsNotPrinted: ({input, page_count: count, pages}) =>
    `${input}: the annotations or form fields of ${countedRuns('page', count, runsOf(pages))} ` +
    'show in a viewer but are not printed on the sheets.',
  ReadingRecovered: ({input, reason}) =>
    reason === 'split_string'
      ? `${input}: a text string runs on from one content stream into the next and prints in two parts.`
      : `${input}: the file is damaged and was read as repaired; other programs may show it otherwise.`,
  DrawnAsRaster: ({input, reason}) => `${input}: ${RASTER_REASONS[reason] ?? ''}the drawing prints as a 300 dpi ` +
    'picture, its text too.',
};

// The notice of the pages' scale is shown beside the plan's summary (scaleText).
function noticeTexts(notices = []) {
  return notices.filter((notice) => !('PagesScaled' in notice)).map((notice) => {
    const [name, fields] = Object.entries(notice)[0];
    return NOTICES[name]?.(fields) ?? `${name}.`;
  });
}

// One line per kind of warning, with the sheets it concerns. A warning is a one-key
// object of its kind, with the number of sheets it concerns and the first runs of them:
// {"EmptyBackSide": {"sheet_count": 3, "runs": [[2, 2], [4, 5]]}}.
function warningTexts(warnings, job) {
  return warnings.map((warning) => {
    const [name, {sheet_count: count, runs}] = Object.entries(warning)[0];
    return sentence(`${countedRuns('sheet', count, runs)}: ${WARNINGS[name]?.(job) ?? `${name}.`}`);
  });
}

function summaryText(plan) {
  const {w, h} = plan.sheet_size_pt;
  const sides = plan.two_sided_sheets.length > 0 ? 'double-sided' : 'single-sided';
  // Step and repeat and gang runs fill many cells from one page (a card's front and back
  // from two), so the pages are counted by the source pages they show.
  const filled = plan.placed_pages;
  const from = filled > plan.source_pages ? ` from ${plural(plan.source_pages, 'source page')}` : '';
  let text = `${plural(plan.sheet_count, 'sheet')} of ${mmText(w)} × ${mmText(h)} mm, ${sides}; ` +
      `${plural(filled, 'page')} placed${from}` + (plan.padded_pages > 0 ? `, ${plan.padded_pages} blank` : '') + '.';
  if (plan.cover) text += ` Cover with a ${Math.round(plan.cover.spine_mm * 100) / 100} mm spine.`;
  if (plan.spiral_punch_margin_mm != null) text += ` Punch margin ${plan.spiral_punch_margin_mm} mm.`;
  return text;
}

// The scale of the placed pages: "100 %", or what the plan's notice tells of them.
function scaleText(plan) {
  if (!plan.scale) return {text: '', exact: true};
  const scaled = plan.notices?.find((notice) => 'PagesScaled' in notice)?.PagesScaled;
  if (!scaled) return {text: 'Pages are placed at 100 %.', exact: true};
  const {min_pct: low, max_pct: high} = scaled;
  const text = low === high ? `Pages are placed at ${low} %.`
                            : `Pages are placed at different scales, from ${low} % to ${high} %.`;
  return {text, exact: false};
}

const planListeners = new Set();

// Calls `listener(job, plan, failure)` with every plan computed anew; the plan is null
// when the job has no files or cannot be planned, and `failure` then says why it cannot.
export function onPlan(listener) {
  planListeners.add(listener);
}

// The plan last published, with its job and failure.
let published = null;

function publishPlan(job, plan, failure = '') {
  published = {job, plan, failure};
  for (const listener of planListeners) listener(job, plan, failure);
}

// {job, plan, failure} of the plan computed for `job` once the change to it is published,
// or of a later job's should another change come first: the job is planned once, here.
export function planFor(job) {
  if (published?.job === job) return Promise.resolve(published);
  return new Promise((resolve) => {
    const once = (planned, plan, failure) => {
      planListeners.delete(once);
      resolve({job: planned, plan, failure});
    };
    planListeners.add(once);
  });
}

export function mountPlan(root) {
  const summary = root.querySelector('.summary');
  const scale = root.querySelector('.scale');
  const warnings = root.querySelector('ul');
  let latest = 0;

  function show(text, scaled = {text: '', exact: true}, items = [], job = null, notes = []) {
    summary.textContent = text;
    scale.textContent = scaled.text;
    scale.classList.toggle('warn', !scaled.exact);
    warnings.replaceChildren(...[...warningTexts(items, job), ...noticeTexts(notes)].map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
  }

  onJobChange(async (job) => {
    const request = ++latest;
    summary.classList.remove('error');
    if (job.inputs.length === 0) {
      show('Add a file to see the plan.');
      publishPlan(job, null);
      return;
    }
    let plan;
    try {
      plan = await commands.planCompute(job.id);
    } catch (error) {
      if (request !== latest) return;
      const failure = refusalText(error);
      show(sentence(failure));
      summary.classList.add('error');
      publishPlan(job, null, failure);
      return;
    }
    if (request !== latest) return;
    show(summaryText(plan), scaleText(plan), plan.warnings, job, plan.notices);
    publishPlan(job, plan);
  });
}
