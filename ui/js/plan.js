// What the job will print: the plan's sheet count and its warnings, planned anew after every change.
import {commands} from './bridge.js';
import {onJobChange} from './job.js';

const WARNINGS = {
  EmptyBackSide: (sheet) => `Sheet ${sheet}: the back side carries no page.`,
  MarksDoNotFit: (sheet) => `Sheet ${sheet}: the printer's marks do not fit on the sheet.`,
};

// A warning is a one-key object: {"EmptyBackSide": {"sheet": 3}}.
function warningText(warning) {
  const [name, {sheet}] = Object.entries(warning)[0];
  return WARNINGS[name]?.(sheet) ?? `Sheet ${sheet}: ${name}.`;
}

export function mountPlan(root) {
  const summary = root.querySelector('.summary');
  const warnings = root.querySelector('ul');
  let latest = 0;

  onJobChange(async (job) => {
    const request = ++latest;
    if (job.inputs.length === 0) {
      summary.textContent = 'Add a file to see the plan.';
      warnings.replaceChildren();
      return;
    }
    let plan;
    try {
      plan = await commands.planCompute(job.id);
    } catch (error) {
      if (request !== latest) return;
      summary.textContent = String(error);
      warnings.replaceChildren();
      return;
    }
    if (request !== latest) return;
    const count = plan.sheets.length;
    summary.textContent = `${count} ${count === 1 ? 'sheet' : 'sheets'}, ${plan.total_pages_used} pages placed` +
        (plan.padded_pages > 0 ? `, ${plan.padded_pages} blank` : '') + '.';
    warnings.replaceChildren(...plan.warnings.map((warning) => {
      const item = document.createElement('li');
      item.textContent = warningText(warning);
      return item;
    }));
  });
}
