// Entry point of the phone page: one connection, five views, and the state bar on top.
import { Connection } from './connection.js';
import { Live } from './live.js';
import { Pad } from './pad.js';
import { Photo } from './photo.js';
import { Remote } from './remote.js';
import { SlideGrid, SlideStore } from './slides.js';
import { $, toast } from './ui.js';

const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
const connection = new Connection(`${scheme}://${location.host}/ws`);
let everConnected = false;

// Every action goes through here, so none is lost without the user being told.
function send(message) {
  if (connection.send(message)) return true;
  toast('未连接到电脑，操作没有发出。正在重连…', 'error');
  return false;
}

const store = new SlideStore();
const remote = new Remote({ send, store });
remote.title = $('title').textContent;
const grid = new SlideGrid($('grid'), store, (n) => {
  showView('remote');
  remote.command({ action: 'goto', index: n });
});
const photo = new Photo({ send });
const live = new Live({ connection });
const pad = new Pad({ send });
void photo;

// ---------- Views ----------
let currentView = 'remote';
function showView(name) {
  currentView = name;
  for (const view of document.querySelectorAll('.view')) view.hidden = view.dataset.view !== name;
  for (const tab of document.querySelectorAll('[data-tab]')) {
    if (tab.dataset.tab === name) tab.setAttribute('aria-current', 'page');
    else tab.removeAttribute('aria-current');
  }
  if (name === 'draw') pad.layout();
}
$('tabbar').addEventListener('click', (event) => {
  const tab = event.target.closest('[data-tab]');
  if (tab) showView(tab.dataset.tab);
});
$('grid-refresh').addEventListener('click', () => grid.reload());

function renderGrid() {
  const empty = remote.hasDeck ? '这个演示文稿没有幻灯片。' : '电脑上还没有打开的演示文稿。';
  grid.render(remote.hasDeck ? remote.total : 0, empty);
  $('grid-hint').hidden = !remote.hasDeck || remote.total === 0;
}

remote.onchange = () => {
  pad.setSlide(remote.hasDeck ? remote.image : '', remote.aspect);
  grid.markCurrent(remote.current);
};

// ---------- Messages from the PC ----------
connection.addEventListener('message', (event) => {
  const message = event.detail;
  try {
    if (message.type === 'update') {
      const deckChanged = store.setDeck(String(message.title ?? remote.title), Number(message.total_count) || 0);
      const hadDeck = remote.hasDeck;
      remote.update(message);
      if (deckChanged || hadDeck !== remote.hasDeck) renderGrid();
    } else if (message.type === 'stop_live') {
      live.stopFromPc();
    }
  } catch (error) {
    // One odd record must not stop the page from following the next ones.
    console.error('Cannot show message', message, error);
  }
});

// ---------- Connection state, always in sight ----------
function renderConnection() {
  const pill = $('conn');
  const state = connection.state;
  pill.dataset.state = state;
  document.body.classList.toggle('offline', state !== 'open');
  const banner = $('banner');
  if (state === 'open') {
    $('conn-text').textContent = '已连接';
    banner.hidden = true;
  } else if (state === 'connecting') {
    $('conn-text').textContent = '连接中…';
    $('banner-text').textContent = '与电脑的连接已断开，正在重新连接…';
  } else {
    const seconds = Math.max(0, Math.ceil((connection.retryAt - Date.now()) / 1000));
    $('conn-text').textContent = '已断开';
    $('banner-text').textContent = seconds > 0
      ? `与电脑的连接已断开，${seconds} 秒后自动重连`
      : '与电脑的连接已断开，正在重连…';
    banner.hidden = false;
  }
}
setInterval(() => { if (connection.state === 'closed') renderConnection(); }, 500);
$('banner-retry').addEventListener('click', () => connection.reconnectNow());

connection.addEventListener('state', (event) => {
  renderConnection();
  const { state, changed } = event.detail;
  if (!changed) return;
  if (state === 'open') {
    if (everConnected) toast('已重新连接到电脑');
    everConnected = true;
    remote.setOnline(true);
    fetchTitle();
    live.resume();
    keepAwake();
  } else if (state === 'closed') {
    remote.setOnline(false);
    if (connection.attempt > 6) releaseWake();
  }
});

async function fetchTitle() {
  try {
    const response = await fetch('/api/title', { cache: 'no-store' });
    if (!response.ok) return;
    const body = await response.json();
    if (body && typeof body.title === 'string') remote.setTitle(body.title);
  } catch { /* the next update carries the title too */ }
}

// ---------- Keep the screen on while connected ----------
let wakeLock = null;
async function keepAwake() {
  if (!('wakeLock' in navigator) || wakeLock || document.visibilityState !== 'visible' || !connection.isOpen) return;
  try {
    wakeLock = await navigator.wakeLock.request('screen');
    wakeLock.addEventListener('release', () => { wakeLock = null; });
  } catch { /* refused (battery saver): the page still works */ }
}
function releaseWake() {
  if (wakeLock) wakeLock.release().catch(() => {});
  wakeLock = null;
}
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') keepAwake(); });

renderConnection();
grid.render(0, '正在连接电脑…');
connection.start();
showView(currentView);
