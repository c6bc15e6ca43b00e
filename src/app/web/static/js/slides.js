// Slide pictures from /api/slides/{n}: fetched on demand, at most two at a time (each one is
// an export on the PC, queued with the navigation commands), and kept until the deck changes.

const MAX_PARALLEL = 2;
const REQUEST_TIMEOUT_MS = 40000;

export class SlideStore {
  constructor() {
    this.entries = new Map();  // n -> { promise, url }
    this.queue = [];
    this.running = 0;
    this.deckKey = '';
  }

  // Forgets every picture when the presentation or its slide count changes.
  setDeck(title, total) {
    const key = `${title}\u0000${total}`;
    if (key === this.deckKey) return false;
    this.deckKey = key;
    this.clear();
    return true;
  }

  clear() {
    for (const entry of this.entries.values()) if (entry.url && entry.url.startsWith('blob:')) URL.revokeObjectURL(entry.url);
    this.entries.clear();
    for (const job of this.queue) job.resolve({ error: '已取消' });
    this.queue = [];
  }

  // The preview of the current slide doubles as its grid picture.
  prime(n, url) {
    if (!this.entries.has(n) && url) this.entries.set(n, { promise: Promise.resolve({ url }), url });
  }

  // Resolves { url } or { error: text }; never rejects.
  get(n) {
    let entry = this.entries.get(n);
    if (!entry) {
      entry = { promise: null, url: '' };
      entry.promise = new Promise((resolve) => {
        this.queue.push({ n, resolve, entry });
        this.pump();
      });
      this.entries.set(n, entry);
    }
    return entry.promise;
  }

  pump() {
    while (this.running < MAX_PARALLEL && this.queue.length > 0) {
      const job = this.queue.shift();
      this.running += 1;
      fetchSlide(job.n).then((result) => {
        this.running -= 1;
        if (result.url) job.entry.url = result.url;
        // A failed picture is asked for again the next time it is shown.
        if (result.error && this.entries.get(job.n) === job.entry) this.entries.delete(job.n);
        job.resolve(result);
        this.pump();
      });
    }
  }
}

async function fetchSlide(n) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  try {
    const response = await fetch(`/api/slides/${n}`, { cache: 'no-store', signal: controller.signal });
    if (!response.ok) {
      const text = (await response.text()).trim();
      return { error: text || `错误 ${response.status}` };
    }
    const blob = await response.blob();
    return { url: URL.createObjectURL(blob) };
  } catch (error) {
    return { error: controller.signal.aborted ? '电脑响应超时' : '网络错误，未能加载' };
  } finally {
    clearTimeout(timer);
  }
}

// The grid of all slides; pictures load as their cells scroll into view.
export class SlideGrid {
  constructor(container, store, onPick) {
    this.container = container;
    this.store = store;
    this.total = 0;
    this.current = 0;
    this.observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        this.observer.unobserve(entry.target);
        this.load(entry.target);
      }
    }, { root: container.closest('.view'), rootMargin: '300px 0px' });
    container.addEventListener('click', (event) => {
      const cell = event.target.closest('.thumb');
      if (cell) onPick(Number(cell.dataset.n));
    });
  }

  render(total, emptyText) {
    this.total = total;
    this.observer.disconnect();
    this.container.textContent = '';
    if (total <= 0) {
      const note = document.createElement('p');
      note.className = 'empty-note';
      note.textContent = emptyText;
      this.container.append(note);
      return;
    }
    for (let n = 1; n <= total; n += 1) {
      const cell = document.createElement('button');
      cell.type = 'button';
      cell.className = 'thumb';
      cell.dataset.n = String(n);
      cell.dataset.state = 'idle';
      cell.setAttribute('aria-label', `第 ${n} 张`);
      const num = document.createElement('span');
      num.className = 'num';
      num.textContent = String(n);
      const msg = document.createElement('span');
      msg.className = 'msg';
      cell.append(num, msg);
      this.container.append(cell);
      this.observer.observe(cell);
    }
    this.markCurrent(this.current);
  }

  async load(cell) {
    const n = Number(cell.dataset.n);
    cell.dataset.state = 'loading';
    const result = await this.store.get(n);
    if (!cell.isConnected) return;
    const msg = cell.querySelector('.msg');
    if (result.url) {
      const img = document.createElement('img');
      img.alt = `第 ${n} 张`;
      img.src = result.url;
      cell.append(img);
      cell.dataset.state = 'done';
      msg.textContent = '';
    } else {
      cell.dataset.state = 'error';
      msg.textContent = result.error;
    }
  }

  markCurrent(n) {
    this.current = n;
    for (const cell of this.container.querySelectorAll('.thumb')) {
      cell.setAttribute('aria-current', String(Number(cell.dataset.n) === n));
    }
  }

  reload() {
    this.store.clear();
    this.render(this.total, '');
  }
}
