// The sheet as it will print: one side of one sheet of the plan, rendered by the native
// side once the edits have settled (typing never waits for it), with buttons to step
// through the sheets and their sides and a zoom.
import {commands, fileUrl} from './bridge.js';
import {report} from './fields.js';
import {backUpsideDown, onPlan, upsideDownText} from './plan.js';

// How long the job must stay unchanged before its preview is rendered.
const SETTLE_MS = 350;
// CSS pixels per inch at 100 %.
const CSS_DPI = 96;
// Bounds the picture's memory at the highest zoom.
const MAX_DPI = 600;
// CSS pixels left free around a fitted side.
const FIT_ROOM = 12;

export function mountPreview(root) {
  const {elements} = root.querySelector('form');
  const where = root.querySelector('.where');
  const frame = root.querySelector('.frame');
  const image = frame.querySelector('img');
  const status = root.querySelector('.status');
  let job = null;
  let plan = null;
  let sheet = 1;
  let side = 'front';
  let timer = 0;
  let latest = 0;

  const hasBack = (number) => plan.two_sided_sheets.some(([first, last]) => number >= first && number <= last);

  // The width in CSS pixels the side is shown at: as much as the frame holds with room
  // for its shadow, or the sheet's own size times the zoom.
  function shownWidth() {
    const {w, h} = plan.sheet_size_pt;
    if (elements.zoom.value !== 'fit') return (w / 72) * CSS_DPI * (Number(elements.zoom.value) / 100);
    return Math.max(1, Math.min(frame.clientWidth - FIT_ROOM, ((frame.clientHeight - FIT_ROOM) * w) / h));
  }

  // The frame keeps its size whatever it shows, so nothing below it moves when a picture
  // comes or goes; the status line lies over it.
  function showPicture(shown) {
    image.hidden = !shown;
    root.classList.toggle('blank', !shown);
  }

  function showControls() {
    const count = plan ? plan.sheet_count : 0;
    root.classList.toggle('empty', !plan);
    where.textContent = plan ? `Sheet ${sheet} of ${count}` : '';
    elements.previous.disabled = !plan || sheet <= 1;
    elements.next.disabled = !plan || sheet >= count;
    elements.back.disabled = !plan || !hasBack(sheet);
    // Zoomed, the frame scrolls: the keyboard reaches it to scroll it with the arrow keys.
    frame.tabIndex = elements.zoom.value === 'fit' ? -1 : 0;
    elements.front.setAttribute('aria-pressed', String(side === 'front'));
    elements.back.setAttribute('aria-pressed', String(side === 'back'));
  }

  async function render() {
    const request = ++latest;
    showControls();
    if (!plan) {
      showPicture(false);
      image.removeAttribute('src');
      report(status, job && job.inputs.length > 0 ? 'The sheets show once the job can be planned.'
                                                   : 'Add a file to see its sheets.');
      return;
    }
    const width = shownWidth();
    const dpi = Math.max(1, Math.min(MAX_DPI, Math.round((width * devicePixelRatio) / (plan.sheet_size_pt.w / 72))));
    report(status, 'Rendering…');
    try {
      const picture = await commands.previewRender(job.id, sheet, side, dpi);
      if (request !== latest) return;
      image.style.width = `${Math.round(width)}px`;
      image.alt = `Sheet ${sheet}, ${side}`;
      image.dataset.path = picture.png_path;
      const url = fileUrl(picture.png_path);
      // The same picture again (the zoom set back) loads no more.
      if (image.getAttribute('src') === url && image.complete) {
        showPicture(true);
        report(status, shownNotice(), shownNotice() !== '');
      } else {
        image.src = url;
      }
    } catch (error) {
      if (request !== latest) return;
      showPicture(false);
      report(status, String(error), true);
    }
  }

  function schedule(delay = 0) {
    clearTimeout(timer);
    timer = setTimeout(render, delay);
  }

  // A back that the job's turn stands on its head once folded is shown as printed, and said so.
  function shownNotice() {
    if (!plan || side !== 'back' || !backUpsideDown(plan, sheet)) return '';
    const text = upsideDownText(job);
    return `${text[0].toUpperCase()}${text.slice(1)}.`;
  }

  image.addEventListener('load', () => {
    showPicture(true);
    report(status, shownNotice(), shownNotice() !== '');
  });
  image.addEventListener('error', () => {
    if (!image.getAttribute('src')) return;
    showPicture(false);
    report(status, 'The preview picture could not be shown.', true);
  });

  onPlan((changed, planned) => {
    // Another job (new or opened) shows none of the sheet of the one before while its own
    // is drawn, and starts at its first sheet's front.
    if (job && changed && changed.id !== job.id) {
      latest++;
      showPicture(false);
      image.removeAttribute('src');
      sheet = 1;
      side = 'front';
    }
    job = changed;
    plan = planned && planned.sheet_count > 0 ? planned : null;
    if (plan) {
      sheet = Math.min(sheet, plan.sheet_count);
      if (side === 'back' && !hasBack(sheet)) side = 'front';
    }
    showControls();
    schedule(SETTLE_MS);
  });

  function go(toSheet, toSide) {
    sheet = toSheet;
    side = toSide === 'back' && hasBack(toSheet) ? 'back' : 'front';
    schedule();
  }

  elements.previous.addEventListener('click', () => go(sheet - 1, side));
  elements.next.addEventListener('click', () => go(sheet + 1, side));
  elements.front.addEventListener('click', () => go(sheet, 'front'));
  elements.back.addEventListener('click', () => go(sheet, 'back'));
  elements.zoom.addEventListener('change', () => schedule());
  root.querySelector('form').addEventListener('submit', (event) => event.preventDefault());

  // A fitted preview follows the size of its frame.
  let frameSize = '';
  new ResizeObserver(() => {
    const size = `${frame.clientWidth}×${frame.clientHeight}`;
    if (size === frameSize) return;
    frameSize = size;
    if (plan && elements.zoom.value === 'fit') schedule(SETTLE_MS);
  }).observe(frame);

  showPicture(false);
  showControls();
}
