// Live camera: the rear camera drawn to a canvas and sent as JPEG binary frames. A frame is
// skipped while the socket still holds earlier ones, and the size steps down when the link
// keeps falling behind, so the PC shows a recent picture rather than a growing backlog.
import { $, formatBytes, toast } from './ui.js';

const FRAME_INTERVAL_MS = 1000 / 15;
const LEVELS = [
  { width: 480, quality: 0.5 },
  { width: 640, quality: 0.6 },
  { width: 960, quality: 0.65 },
  { width: 1280, quality: 0.7 },
];
const START_LEVEL = 2;
const MIN_HIGH_WATER_BYTES = 48 * 1024;
const WINDOW_MS = 2000;

export class Live {
  constructor({ connection }) {
    this.connection = connection;
    this.stream = null;
    this.timer = 0;
    this.nextDue = 0;
    this.run = 0;  // a stop, or a new start, ends the frame loop of the run before
    this.level = START_LEVEL;
    this.canvas = document.createElement('canvas');
    this.context = this.canvas.getContext('2d', { alpha: false });
    this.lastFrameBytes = 0;
    this.resetWindow();
    $('live-toggle').addEventListener('click', () => (this.stream ? this.stop(true, '直播已停止。') : this.start()));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden' && this.stream) this.stop(true, '切换到后台，直播已停止。');
    });
  }

  get active() { return this.stream !== null; }

  async start() {
    if (!this.connection.isOpen) {
      toast('未连接到电脑，无法直播', 'error');
      return;
    }
    if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
      this.showMessage('这个浏览器不能使用摄像头。请用系统浏览器（Safari、Chrome）打开本页。', true);
      return;
    }
    const button = $('live-toggle');
    button.disabled = true;
    this.showMessage('正在打开摄像头…', false);
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({
        audio: false,
        video: { facingMode: { ideal: 'environment' }, width: { ideal: 1280 }, height: { ideal: 720 } },
      });
    } catch (error) {
      this.stream = null;
      button.disabled = false;
      this.showMessage(cameraErrorText(error), true);
      return;
    }
    // The system can take the camera away (a call, another app): say so instead of freezing.
    const stream = this.stream;
    for (const track of stream.getVideoTracks()) {
      track.addEventListener('ended', () => {
        if (this.stream === stream) this.stop(true, '摄像头被系统或其他应用占用，直播已停止。');
      });
    }
    const video = $('live-video');
    video.srcObject = this.stream;
    try { await video.play(); } catch { /* autoplay of a muted inline video is allowed */ }
    button.disabled = false;
    $('camera-empty').hidden = true;
    this.connection.send({ action: 'start_live' });
    this.level = START_LEVEL;
    this.resetWindow();
    this.setUi(true);
    this.run += 1;
    this.nextDue = performance.now();
    this.tick(this.run);
  }

  // Stops the camera; tells the PC unless the PC itself asked for the stop.
  stop(tellPc, text) {
    if (!this.stream) return;
    clearTimeout(this.timer);
    this.run += 1;
    for (const track of this.stream.getTracks()) track.stop();
    this.stream = null;
    $('live-video').srcObject = null;
    if (tellPc) this.connection.send({ action: 'stop_live' });
    this.setUi(false);
    this.showMessage(text, false);
    $('live-stats').innerHTML = '&nbsp;';
  }

  // The PC closed its live window.
  stopFromPc() {
    if (!this.stream) return;
    this.stop(false, '电脑端已结束直播。');
    toast('电脑端已结束直播');
  }

  // After a reconnect the PC has closed its live window; open it again.
  resume() {
    if (this.stream) this.connection.send({ action: 'start_live' });
  }

  // Frames are due every interval; one that takes longer to encode and send delays the next
  // rather than cancelling it, and a late loop catches up without a burst.
  scheduleNext(run) {
    if (run !== this.run) return;
    this.nextDue = Math.max(this.nextDue + FRAME_INTERVAL_MS, performance.now());
    this.timer = setTimeout(() => this.tick(run), this.nextDue - performance.now());
  }

  tick(run) {
    if (run !== this.run) return;
    const video = $('live-video');
    if (!this.connection.isOpen || video.readyState < 2 || video.videoWidth === 0) {
      this.scheduleNext(run);
      return;
    }
    this.window.ticks += 1;
    const highWater = Math.max(MIN_HIGH_WATER_BYTES, this.lastFrameBytes * 1.5);
    if (this.connection.bufferedAmount > highWater) {
      this.window.skipped += 1;
      this.scheduleNext(run);
      return;
    }
    const { width, quality } = LEVELS[this.level];
    const scale = Math.min(1, width / video.videoWidth);
    const w = Math.round(video.videoWidth * scale);
    const h = Math.round(video.videoHeight * scale);
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    this.context.drawImage(video, 0, 0, w, h);
    this.adapt(w, h);
    this.canvas.toBlob(async (blob) => {
      try {
        if (!blob || run !== this.run) return;
        const bytes = await blob.arrayBuffer();
        if (run === this.run && this.connection.sendBinary(bytes)) {
          this.lastFrameBytes = bytes.byteLength;
          this.window.frames += 1;
          this.window.bytes += bytes.byteLength;
        }
      } finally {
        this.scheduleNext(run);
      }
    }, 'image/jpeg', quality);
  }

  resetWindow() {
    this.window = { start: performance.now(), ticks: 0, skipped: 0, frames: 0, bytes: 0, calm: 0 };
  }

  // Every two seconds: step down when many frames were skipped, back up after calm spells.
  adapt(w, h) {
    const now = performance.now();
    const elapsed = now - this.window.start;
    if (elapsed < WINDOW_MS) return;
    const { ticks, skipped, frames, bytes } = this.window;
    let calm = this.window.calm;
    if (skipped > ticks * 0.2 && this.level > 0) {
      this.level -= 1;
      calm = 0;
    } else if (skipped === 0) {
      calm += 1;
      if (calm >= 3 && this.level < START_LEVEL) {
        this.level += 1;
        calm = 0;
      }
    }
    const fps = (frames * 1000) / elapsed;
    const perFrame = frames > 0 ? bytes / frames : 0;
    $('live-stats').textContent = `${fps.toFixed(0)} 帧/秒 · 每帧 ${formatBytes(perFrame)} · ${w}×${h}`;
    this.resetWindow();
    this.window.calm = calm;
  }

  setUi(live) {
    const button = $('live-toggle');
    button.dataset.live = String(live);
    button.querySelector('span').textContent = live ? '停止直播' : '开始直播';
    $('live-badge').hidden = !live;
    $('camera-empty').hidden = live;
  }

  showMessage(text, isError) {
    const empty = $('camera-empty');
    empty.hidden = false;
    empty.classList.toggle('error', isError);
    $('camera-text').textContent = text;
  }
}

function cameraErrorText(error) {
  const name = error && error.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return '没有摄像头权限。请在浏览器的网站设置中允许本页使用摄像头，然后重试。';
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return '没有找到可用的摄像头。';
  if (name === 'NotReadableError') return '摄像头正被其他应用占用，请关闭它后重试。';
  return `无法打开摄像头：${(error && error.message) || name || '未知错误'}`;
}
