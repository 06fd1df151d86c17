// A first page: asks the native side who it is and shows the answer.
const status = document.getElementById('status');

try {
  const info = await window.folvane.invoke('app_info');
  status.textContent = `${info.name} ${info.version} is ready.`;
} catch (error) {
  status.textContent = `The native side did not answer: ${error}`;
}
