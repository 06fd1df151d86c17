// The colour settings of the job and the PDF flavour its export is written in.
import {bindFields} from './fields.js';

export function mountColor(root) {
  bindFields(root.querySelector('form'), root.querySelector('.status'));
}
