#include "shell_core.hpp"

namespace folvane::platform {

// window.folvane.invoke(name, args) → a promise settled by the native reply;
// window.folvane.listen(event, callback) → a function that stops listening;
// window.folvane.fileUrl(path) → the URL under which an allowed local file is served.
const char* const kBridgeScript = R"JS((() => {
  'use strict';
  if (window.folvane) return;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  Object.defineProperty(window, '__folvane_native', {
    value: Object.freeze({
      settle(id, ok, value) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) call.resolve(value); else call.reject(value);
      },
      emit(event, payload) {
        for (const callback of [...(listeners.get(event) ?? [])]) {
          try { callback(payload, event); } catch (error) { console.error(error); }
        }
      },
    }),
  });
  Object.defineProperty(window, 'folvane', {
    value: Object.freeze({
      invoke(name, args = {}) {
        return new Promise((resolve, reject) => {
          const id = nextId++;
          pending.set(id, {resolve, reject});
          window.webkit.messageHandlers.folvane.postMessage(JSON.stringify({id, name, args}));
        });
      },
      listen(event, callback) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(callback);
        return () => { listeners.get(event)?.delete(callback); };
      },
      fileUrl(path) {
        return 'folvane://app/@file' + path.split('/').map(encodeURIComponent).join('/');
      },
    }),
  });
})();)JS";

}  // namespace folvane::platform
