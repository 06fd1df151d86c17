// Updates: asks whether a newer version is offered, shows it with its notes, and installs
// it once the user has confirmed that the program closes for it, with the download's
// progress.
import {commands, listen} from './bridge.js';
import {report} from './fields.js';

const megabytes = (bytes) => `${Math.round(bytes / 1e5) / 10} MB`;

function offerText(offer) {
  const date = offer.releaseDate ? `, released ${offer.releaseDate}` : '';
  return `Version ${offer.latestVersion} is available${date} (${megabytes(offer.size)}); this is ${offer.currentVersion}.`;
}

export function mountUpdates(root) {
  const {elements} = root;
  const status = root.querySelector('.status');
  const offer = root.querySelector('.offer');
  const confirm = root.querySelector('.confirm');
  const progress = root.querySelector('progress');
  let installing = false;

  function showOffer(found) {
    offer.hidden = !found;
    confirm.hidden = true;
    if (!found) return;
    offer.querySelector('.offer-title').textContent = offerText(found);
    offer.querySelector('.notes').textContent = found.releaseNotes;
    offer.querySelector('.required').hidden = !found.isRequired;
  }

  listen('update_progress', ({downloaded, total}) => {
    if (!installing) return;
    progress.hidden = false;
    progress.max = Math.max(total, 1);
    progress.value = Math.min(downloaded, total);
    status.textContent = `Downloading: ${megabytes(downloaded)} of ${megabytes(total)}…`;
  });

  root.addEventListener('submit', async (event) => {
    event.preventDefault();
    elements.check.disabled = true;
    report(status, 'Checking…');
    try {
      const found = await commands.updateCheck();
      showOffer(found);
      report(status, found ? '' : 'This is the newest version.');
    } catch (error) {
      showOffer(null);
      report(status, String(error), true);
    } finally {
      elements.check.disabled = false;
    }
  });

  elements.install.addEventListener('click', () => {
    confirm.hidden = false;
    elements.install_now.focus();
  });
  elements.not_now.addEventListener('click', () => {
    confirm.hidden = true;
    elements.install.focus();
  });
  // Escape answers the question "Not now" before it would close the settings.
  confirm.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    elements.not_now.click();
  });
  elements.install_now.addEventListener('click', async () => {
    installing = true;
    confirm.hidden = true;
    for (const button of [elements.check, elements.install]) button.disabled = true;
    report(status, 'Checking the offer again…');
    try {
      // On success the program closes itself once the installer runs.
      await commands.updateInstall();
      report(status, 'The installer has started; Folvane closes.');
    } catch (error) {
      installing = false;
      progress.hidden = true;
      report(status, String(error), true);
      for (const button of [elements.check, elements.install]) button.disabled = false;
    }
  });

  commands.updateSupported().then((supported) => { root.hidden = !supported; }, () => { root.hidden = true; });
}
