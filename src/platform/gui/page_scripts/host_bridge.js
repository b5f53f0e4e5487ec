// The page's one way to the shell, injected before any of the page's own scripts:
// window.__orvaneHost.invoke(cmd, args) sends a call over the view's message channel "orvane" and
// settles with its answer; listen(event, handler) and deliver(event, payload) carry the shell's
// events to the page.
(() => {
  if (window.__orvaneHost) return;
  const channel = window.webkit.messageHandlers.orvane;
  const listeners = new Map();
  const text = (e) => (e && typeof e.message === 'string') ? e.message : String(e);
  // The longest call text sent, in UTF-16 units of its JSON. The largest call the page makes is a
  // render row: three paths of at most 4096 bytes each, under 13,000 characters as JSON, about
  // 74,000 were every byte a control character written as \u00XX; the rest of its calls are
  // a few hundred. A longer call is refused here at once: it would hold every call behind it for
  // as long as the channel takes to carry it (minutes for 20 MB).
  const MAX_CALL_LENGTH = 256 * 1024;
  // The shell answers with an envelope, JSON text {ok, value} or {ok, error}, carried as the text
  // of the reply's rejection (page_bridge.cpp says why); a resolved reply is read the same way.
  const envelope = (reply) => {
    if (typeof reply !== 'string') return reply;
    try { return JSON.parse(reply); } catch (e) { return null; }
  };
  const isEnvelope = (answer) => answer !== null && typeof answer === 'object' && typeof answer.ok === 'boolean';
  const settle = (answer) => {
    if (answer && answer.ok === true) return answer.value;
    throw (answer && typeof answer.error === 'string') ? answer.error : 'malformed answer from the shell';
  };
  const host = {
    invoke(cmd, args) {
      let sent;
      try {
        // Bytes travel as a list of byte values; the native side hands them on as a raw payload.
        const call = (args instanceof ArrayBuffer || ArrayBuffer.isView(args))
          ? { cmd: String(cmd), bytes: Array.from(new Uint8Array(args instanceof ArrayBuffer ? args : args.buffer, args.byteOffset || 0, args.byteLength)) }
          : { cmd: String(cmd), args: args === undefined ? {} : args };
        const message = JSON.stringify(call);
        if (message.length > MAX_CALL_LENGTH) {
          return Promise.reject(`page call ${call.cmd} too large: ${message.length} characters, at most ${MAX_CALL_LENGTH}`);
        }
        sent = channel.postMessage(message);
      } catch (e) {
        return Promise.reject(text(e));
      }
      // The answer travels as JSON text: an object handed across the process boundary would
      // lose the order of its keys.
      return Promise.resolve(sent).then((reply) => settle(envelope(reply)), (e) => {
        const answer = (e && typeof e.message === 'string') ? envelope(e.message) : null;
        if (isEnvelope(answer)) return settle(answer);
        throw text(e);
      });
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
