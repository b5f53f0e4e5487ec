// The page's one way to the shell, injected before any of the page's own scripts:
// window.__orvaneHost.invoke(cmd, args) sends a call over the view's message channel "orvane" and
// settles with its answer; listen(event, handler) and deliver(event, payload) carry the shell's
// events to the page.
(() => {
  if (window.__orvaneHost) return;
  const channel = window.webkit.messageHandlers.orvane;
  const listeners = new Map();
  const text = (e) => (e && typeof e.message === 'string') ? e.message : String(e);
  const host = {
    invoke(cmd, args) {
      let sent;
      try {
        // Bytes travel as a list of byte values; the native side hands them on as a raw payload.
        const call = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
          ? { cmd: String(cmd), bytes: Array.from(new Uint8Array(args instanceof ArrayBuffer ? args : args.buffer, args.byteOffset || 0, args.byteLength)) }
          : { cmd: String(cmd), args: args === undefined ? {} : args };
        sent = channel.postMessage(JSON.stringify(call));
      } catch (e) {
        return Promise.reject(text(e));
      }
      return Promise.resolve(sent).then((reply) => {
        // The answer travels as JSON text: an object handed across the process boundary would
        // lose the order of its keys.
        let answer = reply;
        if (typeof reply === 'string') {
          try { answer = JSON.parse(reply); } catch (e) { answer = null; }
        }
        if (answer && answer.ok === true) return answer.value;
        throw (answer && typeof answer.error === 'string') ? answer.error : 'malformed answer from the shell';
      }, (e) => { throw text(e); });
    },
    listen(event, handler) {
      if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
      const name = String(event);
      const token = {};
      if (!listeners.has(name)) listeners.set(name, new Map());
      listeners.get(name).set(token, handler);
      return Promise.resolve(() => {
        const set = listeners.get(name);
        if (set) set.delete(token);
      });
    },
    deliver(event, payload) {
      const set = listeners.get(String(event));
      if (!set) return;
      for (const handler of [...set.values()]) {
        try { handler({ event: String(event), payload }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__orvaneHost', { value: Object.freeze(host), writable: false, configurable: false });
})();
