// The WebSocket to the PC: one at a time, reconnected on its own with backoff, and checked
// again whenever the phone wakes, comes back online or the tab becomes visible, because a
// socket that died while the phone slept often still looks open.

const BACKOFF_MS = [500, 1000, 2000, 4000, 8000];
const MAX_BACKOFF_MS = 10000;
const CONNECT_TIMEOUT_MS = 8000;
const PROBE_TIMEOUT_MS = 8000;
const WAKE_TICK_MS = 2000;
const WAKE_GAP_MS = 6000;

export class Connection extends EventTarget {
  constructor(url) {
    super();
    this.url = url;
    this.ws = null;
    this.state = 'connecting';
    this.attempt = 0;
    this.retryAt = 0;
    this.retryTimer = 0;
    this.connectTimer = 0;
    this.probeTimer = 0;
  }

  start() {
    this.open();
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') this.check();
    });
    window.addEventListener('online', () => this.check());
    window.addEventListener('pageshow', (event) => { if (event.persisted) this.check(); });
    // Timers stop while a phone sleeps: a long gap between ticks means it just woke.
    let lastTick = Date.now();
    setInterval(() => {
      const now = Date.now();
      if (now - lastTick > WAKE_GAP_MS) this.check();
      lastTick = now;
    }, WAKE_TICK_MS);
  }

  get isOpen() { return this.ws !== null && this.ws.readyState === WebSocket.OPEN; }
  get bufferedAmount() { return this.ws ? this.ws.bufferedAmount : 0; }

  // Sends a client message; false (and nothing sent) when the socket is not open.
  send(message) {
    if (!this.isOpen) return false;
    this.ws.send(JSON.stringify(message));
    return true;
  }

  sendBinary(data) {
    if (!this.isOpen) return false;
    this.ws.send(data);
    return true;
  }

  // Reconnect at once, skipping the remaining backoff.
  reconnectNow() {
    this.attempt = 0;
    this.drop();
    this.open();
  }

  // Makes sure the link is alive: a closed socket is reopened now; an open one must answer
  // a preview request within a few seconds or it is replaced.
  check() {
    if (this.state !== 'open') { this.reconnectNow(); return; }
    if (this.probeTimer) return;
    this.send({ action: 'get_preview' });
    this.probeTimer = setTimeout(() => {
      this.probeTimer = 0;
      this.attempt = 0;
      this.open(this.detach());
    }, PROBE_TIMEOUT_MS);
  }

  // `retiring` is a socket that stopped answering: it is closed only once the new one is open
  // (or has failed), so the PC never sees its last phone leave, which would end the show,
  // merely because this phone dialled again.
  open(retiring = null) {
    clearTimeout(this.retryTimer);
    this.retryTimer = 0;
    this.setState('connecting');
    const retire = () => { closeQuietly(retiring); retiring = null; };
    let ws;
    try {
      ws = new WebSocket(this.url);
    } catch (error) {
      retire();
      this.scheduleRetry();
      return;
    }
    ws.binaryType = 'arraybuffer';
    this.ws = ws;
    this.connectTimer = setTimeout(() => {
      if (this.ws !== ws) return;
      retire();
      this.drop();
      this.scheduleRetry();
    }, CONNECT_TIMEOUT_MS);
    ws.onopen = () => {
      if (this.ws !== ws) return;
      clearTimeout(this.connectTimer);
      retire();
      this.attempt = 0;
      this.setState('open');
    };
    ws.onmessage = (event) => {
      if (this.ws !== ws || typeof event.data !== 'string') return;
      clearTimeout(this.probeTimer);
      this.probeTimer = 0;
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      if (message && typeof message === 'object') this.dispatchEvent(new CustomEvent('message', { detail: message }));
    };
    ws.onclose = () => {
      if (this.ws !== ws) return;
      retire();
      this.drop();
      this.scheduleRetry();
    };
    ws.onerror = () => {};  // onclose follows and handles it
  }

  // Forgets the current socket, silencing its handlers, and hands it back still open.
  detach() {
    clearTimeout(this.connectTimer);
    clearTimeout(this.probeTimer);
    this.probeTimer = 0;
    const ws = this.ws;
    this.ws = null;
    if (ws) ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
    return ws;
  }

  drop() { closeQuietly(this.detach()); }

  scheduleRetry() {
    const base = this.attempt < BACKOFF_MS.length ? BACKOFF_MS[this.attempt] : MAX_BACKOFF_MS;
    const delay = Math.round(base * (0.8 + Math.random() * 0.4));
    this.attempt += 1;
    this.retryAt = Date.now() + delay;
    this.setState('closed');
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => this.open(), delay);
  }

  setState(state) {
    const changed = state !== this.state;
    this.state = state;
    this.dispatchEvent(new CustomEvent('state', { detail: { state, changed } }));
  }
}

function closeQuietly(ws) {
  if (!ws) return;
  try { ws.close(); } catch { /* already closing */ }
}
