// The remote view: current slide, next slide, count, show state, timer and the big buttons.
import { $, toast } from './ui.js';

const RESPONSE_TIMEOUT_MS = 6000;
const SWIPE_MIN_PX = 45;
const TIMER_KEY = 'tavlo.showStartedAt';

// What the phone tells a teacher for each state without a slide to show.
const STATE_TEXT = {
  connecting: { kind: 'info', title: '正在连接电脑…', text: '请确认手机和电脑连接的是同一个 Wi-Fi。' },
  waiting: { kind: 'info', title: '已连接，正在读取演示文稿…', text: '电脑正在准备当前幻灯片的预览。' },
  offline: { kind: 'error', title: '未连接到电脑', text: '正在自动重连。请确认电脑上的 Tavlo 正在运行。' },
  no_office_running: {
    kind: 'warn', title: '电脑上没有运行 WPS 或 PowerPoint',
    text: '请在电脑上打开要放映的演示文稿，打开后这里会自动显示。', action: '重新检测',
  },
  no_ppt: {
    kind: 'warn', title: '没有打开的演示文稿',
    text: 'WPS 或 PowerPoint 已运行，但没有打开文件。请在电脑上打开要放映的演示文稿。', action: '重新检测',
  },
  connection_failed: {
    kind: 'error', title: '无法控制 WPS / PowerPoint',
    text: '演示软件在运行但没有响应。请关闭电脑上弹出的对话框，或在电脑的 Tavlo 窗口中点击“修复”。',
    action: '重新连接',
  },
  no_picture: { kind: 'info', title: '暂无预览图', text: '电脑没有提供这张幻灯片的图片。' },
};

// Private browsing may refuse storage; the timer then simply starts afresh after a reload.
function readSession(key) {
  try { return sessionStorage.getItem(key); } catch { return null; }
}
function writeSession(key, value) {
  try {
    if (value === null) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, value);
  } catch { /* see readSession */ }
}

export class Remote {
  constructor({ send, store }) {
    this.send = send;
    this.store = store;
    this.status = '';
    this.current = 0;
    this.total = 0;
    this.title = '';
    this.image = '';
    this.aspect = 16 / 9;
    this.pendingTimer = 0;
    this.timerStart = 0;
    this.timerFrozenMs = 0;
    this.onchange = () => {};

    $('btn-next').addEventListener('click', () => this.command({ action: 'next' }, 'left'));
    $('btn-prev').addEventListener('click', () => this.command({ action: 'prev' }, 'right'));
    $('btn-show').addEventListener('click', () => {
      this.command({ action: this.status === 'playing' ? 'end_show' : 'start_show' });
    });
    $('state-action').addEventListener('click', () => this.command({ action: 'connect' }));
    $('preview-img').addEventListener('load', () => {
      const img = $('preview-img');
      if (img.naturalWidth > 0 && img.naturalHeight > 0) {
        this.aspect = img.naturalWidth / img.naturalHeight;
        $('preview').style.aspectRatio = `${img.naturalWidth} / ${img.naturalHeight}`;
        this.onchange();
      }
    });
    this.bindSwipe($('preview'));
    // Bluetooth page turners send these keys; other views keep them for scrolling.
    document.addEventListener('keydown', (event) => {
      if ($('view-remote').hidden) return;
      if (['ArrowRight', 'ArrowDown', 'PageDown'].includes(event.key)) this.command({ action: 'next' }, 'left');
      else if (['ArrowLeft', 'ArrowUp', 'PageUp'].includes(event.key)) this.command({ action: 'prev' }, 'right');
      else return;
      event.preventDefault();
    });
    setInterval(() => this.renderTimer(), 500);
    this.showState('connecting');
  }

  get hasDeck() { return this.status === 'playing' || this.status === 'stopped'; }

  // Sends a command that the PC answers with a fresh preview; tells the user when it does not.
  command(message, nudge) {
    if (message.action !== 'connect' && this.status && !this.hasDeck) {
      toast(STATE_TEXT[this.status] ? STATE_TEXT[this.status].title : '现在无法翻页', 'error');
      return;
    }
    if (!this.send(message)) return;
    if (navigator.vibrate) navigator.vibrate(12);
    const preview = $('preview');
    preview.classList.add('pending');
    if (nudge) {
      preview.classList.remove('slide-left', 'slide-right');
      void preview.offsetWidth;
      preview.classList.add(`slide-${nudge}`);
    }
    clearTimeout(this.pendingTimer);
    this.pendingTimer = setTimeout(() => {
      preview.classList.remove('pending');
      toast('电脑没有响应，请检查电脑上的 Tavlo 和演示软件', 'error');
    }, RESPONSE_TIMEOUT_MS);
  }

  bindSwipe(el) {
    let start = null;
    el.addEventListener('pointerdown', (event) => { start = { x: event.clientX, y: event.clientY, id: event.pointerId }; });
    el.addEventListener('pointercancel', () => { start = null; });
    el.addEventListener('pointerup', (event) => {
      if (!start || start.id !== event.pointerId) return;
      const dx = event.clientX - start.x;
      const dy = event.clientY - start.y;
      start = null;
      if (Math.abs(dx) < SWIPE_MIN_PX || Math.abs(dx) < Math.abs(dy) * 1.3) return;
      if (dx < 0) this.command({ action: 'next' }, 'left');
      else this.command({ action: 'prev' }, 'right');
    });
  }

  // One UpdateMessage from the PC.
  update(message) {
    clearTimeout(this.pendingTimer);
    $('preview').classList.remove('pending');
    const wasPlaying = this.status === 'playing';
    this.status = String(message.status || '');
    this.current = Number(message.current_index) || 0;
    this.total = Number(message.total_count) || 0;
    if (typeof message.title === 'string') this.setTitle(message.title);
    this.image = typeof message.image === 'string' ? message.image : '';
    document.body.classList.toggle('no-deck', !this.hasDeck);

    const playing = this.status === 'playing';
    if (playing && !wasPlaying) this.startTimer();
    if (!playing && wasPlaying) this.stopTimer();

    const badge = $('show-badge');
    badge.dataset.playing = String(playing);
    // The slide number rides along so it stays in sight on every view.
    badge.textContent = this.hasDeck ? `${playing ? '放映中' : '未放映'} ${this.current}/${this.total}` : '未就绪';
    const showBtn = $('btn-show');
    showBtn.dataset.playing = String(playing);
    showBtn.querySelector('use').setAttribute('href', playing ? '#i-stop' : '#i-play');
    showBtn.querySelector('span').textContent = playing ? '结束放映' : '开始放映';

    if (this.hasDeck) {
      $('cur').textContent = String(this.current);
      $('total').textContent = String(this.total);
      $('counter').hidden = false;
      if (this.image) {
        const img = $('preview-img');
        img.src = this.image;
        img.alt = `第 ${this.current} 张幻灯片`;
        img.hidden = false;
        $('state-card').hidden = true;
        this.store.prime(this.current, this.image);
      } else {
        this.showState('no_picture');
      }
    } else {
      $('counter').hidden = true;
      this.showState(STATE_TEXT[this.status] ? this.status : 'no_picture');
    }
    this.renderNext();
    this.onchange();
  }

  // Called when the link drops or comes back. Once a slide has been shown it stays in sight
  // (the banner tells of the drop); before that, the card says what is going on.
  setOnline(online) {
    if (!online) {
      clearTimeout(this.pendingTimer);
      $('preview').classList.remove('pending');
    }
    if (!this.status) this.showState(online ? 'waiting' : 'offline');
  }

  showState(key) {
    const info = STATE_TEXT[key];
    const card = $('state-card');
    card.dataset.kind = info.kind;
    $('state-title').textContent = info.title;
    $('state-text').textContent = info.text;
    const action = $('state-action');
    action.hidden = !info.action;
    if (info.action) action.textContent = info.action;
    card.hidden = false;
    $('preview-img').hidden = true;
  }

  setTitle(title) {
    if (!title || title === this.title) return;
    this.title = title;
    $('title').textContent = title;
    document.title = `${title} · Tavlo 遥控`;
  }

  async renderNext() {
    const text = $('next-text');
    const img = $('next-img');
    const wanted = this.current + 1;
    if (!this.hasDeck || this.total === 0) {
      img.hidden = true;
      text.textContent = '—';
      return;
    }
    if (wanted > this.total) {
      img.hidden = true;
      text.textContent = '已是最后一张';
      return;
    }
    text.textContent = '加载中…';
    const result = await this.store.get(wanted);
    if (this.current + 1 !== wanted) return;  // moved on meanwhile
    if (result.url) {
      img.src = result.url;
      img.alt = `第 ${wanted} 张`;
      img.hidden = false;
      text.textContent = '';
    } else {
      img.hidden = true;
      text.textContent = result.error;
    }
  }

  // The timer survives a page reload during the same show.
  startTimer() {
    const saved = Number(readSession(TIMER_KEY));
    this.timerStart = saved > 0 && Date.now() - saved < 12 * 3600 * 1000 ? saved : Date.now();
    writeSession(TIMER_KEY, String(this.timerStart));
    this.renderTimer();
  }

  stopTimer() {
    this.timerFrozenMs = this.timerStart ? Date.now() - this.timerStart : 0;
    this.timerStart = 0;
    writeSession(TIMER_KEY, null);
    this.renderTimer();
  }

  renderTimer() {
    const running = this.timerStart > 0;
    const ms = running ? Date.now() - this.timerStart : this.timerFrozenMs;
    const seconds = Math.floor(ms / 1000);
    const h = Math.floor(seconds / 3600);
    const mm = String(Math.floor(seconds / 60) % 60).padStart(2, '0');
    const ss = String(seconds % 60).padStart(2, '0');
    const el = $('timer');
    el.textContent = h > 0 ? `${h}:${mm}:${ss}` : `${mm}:${ss}`;
    el.classList.toggle('running', running);
  }
}
