// The one door to the native side: named commands, native dialogs, export events and fresh ids.
const native = window.folvane;

const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

// A ULID: 48 bits of milliseconds then 80 random bits, as 26 Crockford base-32 digits.
export function newUlid(now = Date.now()) {
  let time = '';
  for (let rest = now, i = 0; i < 10; ++i, rest = Math.floor(rest / 32)) {
    time = CROCKFORD[rest % 32] + time;
  }
  const bytes = crypto.getRandomValues(new Uint8Array(10));
  let random = '';
  let bits = 0;
  let pending = 0;
  for (const byte of bytes) {
    pending = (pending << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      random += CROCKFORD[(pending >> bits) & 31];
    }
    pending &= (1 << bits) - 1;
  }
  return time + random;
}

export const commands = {
  jobNew: () => native.invoke('job_new'),
  jobGet: (id) => native.invoke('job_get', {id}),
  // The opened job's id (a new one, whatever id the file carries). What the operator is
  // told of it comes before, as the event 'folv:job_notices' {id, notices}.
  jobOpen: (path) => native.invoke('job_open', {path}),
  jobSave: (id, path) => native.invoke('job_save', {id, path}),
  // `patch` is a JSON merge patch of the job's JSON form.
  jobSet: (id, patch) => native.invoke('job_set', {id, patch: {merge_patch_json: JSON.stringify(patch)}}),
  inputAdd: (id, path) => native.invoke('input_add', {id, path}),
  inputRemove: (id, inputId) => native.invoke('input_remove', {id, inputId}),
  // {media_pt: [w, h], trim_pt: [w, h]} of one page, counted from 1.
  inputPageBoxes: (inputId, page) => native.invoke('input_page_boxes', {inputId, page}),
  // The path of a small picture of one page, counted from 1.
  inputThumbnail: (inputId, page) => native.invoke('input_thumbnail', {inputId, page}),
  // The names of the spot colours the input uses, each once, in ascending order.
  inputSpotColors: (id, inputId) => native.invoke('input_spot_colors', {id, inputId}),
  planCompute: (id) => native.invoke('plan_compute', {id}),
  // {png_path, width_px, height_px} of one side ('front' or 'back') of a sheet counted from 1.
  previewRender: (id, sheet, side, dpi) => native.invoke('preview_render', {id, sheet, side, dpi}),
  // `source` is a data source in the job's JSON form: {type: 'csv', stored_path, delimiter, has_header}, …
  vdpAttachSource: (id, source) => native.invoke('vdp_attach_source', {id, source}),
  // {kinds, bindings, jobs}: what each imposition kind and binding needs, and each kind under
  // each binding ({kind, binding, needs: {folds, creep, cover, …}}).
  jobChoices: () => native.invoke('job_choices'),
  layoutKinds: () => native.invoke('layout_kinds'),
  // [{extension, type}]: every data file the readers take, by the extension of its name.
  vdpSourceKinds: () => native.invoke('vdp_source_kinds'),
  // {png_path, width_px, height_px}: the sheet side that prints record `row` (from 0), as the export writes it.
  vdpPreviewRow: (id, row) => native.invoke('vdp_preview_row', {id, row}),
  jobExport: (id, opts, exportId) => native.invoke('job_export', {id, opts, exportId}),
  jobCancel: (exportId) => native.invoke('job_cancel', {exportId}),
  templateList: () => native.invoke('template_list'),
  // `meta` is {name, category, tags}; the reply is the new template's id.
  templateSave: (id, meta) =>
    native.invoke('template_save', {id, meta: {id, ...meta, is_built_in: false, thumbnail_path: null}}),
  templateApply: (id, tpl) => native.invoke('template_apply', {id, tpl}),
  // {profiles: [{id, name, duplex_shift_x_pt, duplex_shift_y_pt, notes}], default_id}.
  printerProfileList: () => native.invoke('printer_profile_list'),
  printerProfileSave: (profile) => native.invoke('printer_profile_save', {profile}),
  printerProfileDelete: (id) => native.invoke('printer_profile_delete', {id}),
  printerProfileSetDefault: (id) => native.invoke('printer_profile_set_default', {id}),
  duplexCalibrationExport: (sheetWidthPt, sheetHeightPt, outputPath) =>
    native.invoke('duplex_calibration_export', {sheetWidthPt, sheetHeightPt, outputPath}),
  updateSupported: () => native.invoke('update_supported'),
  // null, or {currentVersion, latestVersion, releaseNotes, releaseDate, isRequired, filename, size, sha256}.
  updateCheck: () => native.invoke('update_check'),
  updateInstall: () => native.invoke('update_install'),
  // {max, current}: the processors and the limit of parallel workers.
  workerLimits: () => native.invoke('worker_limits'),
  setMaxWorkers: (n) => native.invoke('set_max_workers', {n}),
  telemetryGet: () => native.invoke('telemetry_get'),
  telemetrySet: (enabled) => native.invoke('telemetry_set', {enabled}),
  // {pdfium, available, reason}.
  rendererStatus: () => native.invoke('renderer_status'),
  pdfiumDiagnostics: () => native.invoke('pdfium_diagnostics'),
};

// The URL under which the page may show a file of the program's preview and thumbnail folders.
export const fileUrl = (path) => native.fileUrl(path);

// True when the native side of this build has no command `name`: the page then leaves out
// what needs it.
export const isMissingCommand = (error, name) =>
  String(error) === `Command ${name} not found` ||
  String(error) === `Command ${name} is not available in this version of Folvane`;

// Calls `handler(payload)` for every event named `event`; returns a function that stops listening.
export const listen = (event, handler) => native.listen(event, handler);

// The shell's native dialogs; each resolves to null when the user cancels.
export const dialogs = {
  // One path, or an array of paths when `multiple` is set.
  open: ({title, multiple = false, filters = []}) =>
    native.invoke('plugin:dialog|open', {options: {title, multiple, filters}}),
  save: ({title, filters = [], defaultPath}) =>
    native.invoke('plugin:dialog|save', {options: {title, filters, defaultPath}}),
};

// The desktop's own programs.
export const opener = {
  // Opens the folder that holds `path` in the file manager.
  revealInFolder: (path) => native.invoke('plugin:opener|reveal_item_in_dir', {path}),
};

// Export events, each with the export id it concerns.
const EXPORT_EVENTS = {
  progress: ['folv:progress', 'export'],
  sheetReady: ['folv:sheet_ready', 'export'],
  done: ['folv:done', 'export'],
  error: ['folv:error', 'export'],
  cancelled: ['folv:cancelled', 'export_id'],
};

// Calls handlers[kind](payload) for the events of the export that `exportId()` names when the
// event arrives; returns a function that stops listening.
export function listenExport(exportId, handlers) {
  const stops = Object.entries(handlers).map(([kind, handler]) => {
    const [event, idKey] = EXPORT_EVENTS[kind];
    return native.listen(event, (payload) => {
      if (payload[idKey] === exportId()) handler(payload);
    });
  });
  return () => stops.forEach((stop) => stop());
}
