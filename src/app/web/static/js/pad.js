// Drawing pad: a surface with the slide's shape; each stroke goes to the PC's drawing layer as
// "start", "move" and "end" points in fractions of the pad. Moves are coalesced to at most one
// message per frame interval, so a fast finger never floods the link.
import { $, radioGroup, toast } from './ui.js';

const MOVE_INTERVAL_MS = 1000 / 60;
const ERASER_SCALE = 4;
const NOMINAL_SCREEN_PX = 1100;  // draws phone-side lines at about the PC's visual weight

export class Pad {
  constructor({ send }) {
    this.send = send;
    this.color = '#ef4444';
    this.width = 8;
    this.aspect = 16 / 9;
    this.strokes = [];
    this.stroke = null;
    this.pointerId = null;
    this.pending = null;
    this.lastSentAt = 0;
    this.moveTimer = 0;
    this.canvas = $('pad-canvas');
    this.context = this.canvas.getContext('2d');

    radioGroup($('swatches'), 'data-color', (color) => { this.color = color; });
    radioGroup($('widths'), 'data-width', (width) => { this.width = Number(width); });
    $('pad-clear').addEventListener('click', () => {
      if (this.send({ action: 'draw', data: { type: 'clear' } })) {
        this.strokes = [];
        this.redraw();
        toast('已清除电脑上的全部笔迹');
      }
    });

    const c = this.canvas;
    c.addEventListener('pointerdown', (event) => this.down(event));
    c.addEventListener('pointermove', (event) => this.move(event));
    c.addEventListener('pointerup', (event) => this.up(event));
    c.addEventListener('pointercancel', (event) => this.up(event));
    window.addEventListener('resize', () => this.layout());
  }

  // The current slide, shown faintly under the strokes and giving the pad its shape.
  setSlide(imageUrl, aspect) {
    const bg = $('pad-bg');
    if (imageUrl) {
      if (bg.src !== imageUrl) bg.src = imageUrl;
      bg.hidden = false;
    } else {
      bg.hidden = true;
    }
    if (aspect && Math.abs(aspect - this.aspect) > 0.001) {
      this.aspect = aspect;
      this.layout();
    }
  }

  layout() {
    const wrap = $('pad-wrap');
    const hint = wrap.querySelector('.pad-hint');
    const w = wrap.clientWidth;
    const h = wrap.clientHeight - (hint && hint.offsetHeight ? hint.offsetHeight + 14 : 0);
    if (w === 0 || h === 0) return;
    const padW = Math.floor(Math.min(w, h * this.aspect));
    const padH = Math.floor(padW / this.aspect);
    const pad = $('pad');
    pad.style.width = `${padW}px`;
    pad.style.height = `${padH}px`;
    const dpr = window.devicePixelRatio || 1;
    this.canvas.width = Math.round(padW * dpr);
    this.canvas.height = Math.round(padH * dpr);
    this.redraw();
  }

  point(event) {
    const rect = this.canvas.getBoundingClientRect();
    const clamp = (v) => Math.min(1, Math.max(0, v));
    return {
      x: clamp((event.clientX - rect.left) / rect.width),
      y: clamp((event.clientY - rect.top) / rect.height),
    };
  }

  strokeWidth() { return this.color === 'eraser' ? this.width * ERASER_SCALE : this.width; }

  down(event) {
    if (this.pointerId !== null) return;  // one finger draws; others are ignored
    const p = this.point(event);
    if (!this.send({ action: 'draw', data: { state: 'start', x: p.x, y: p.y, color: this.color, width: this.strokeWidth() } })) return;
    this.pointerId = event.pointerId;
    this.canvas.setPointerCapture(event.pointerId);
    this.stroke = { color: this.color, width: this.strokeWidth(), points: [p] };
    this.strokes.push(this.stroke);
    this.lastSentAt = performance.now();
    this.drawSegment(this.stroke, p, p);
  }

  move(event) {
    if (event.pointerId !== this.pointerId || !this.stroke) return;
    const events = event.getCoalescedEvents ? event.getCoalescedEvents() : [];
    for (const e of events.length ? events : [event]) {
      const p = this.point(e);
      const points = this.stroke.points;
      this.drawSegment(this.stroke, points[points.length - 1], p);
      points.push(p);
      this.pending = p;
    }
    const wait = MOVE_INTERVAL_MS - (performance.now() - this.lastSentAt);
    if (wait <= 0) this.flushMove();
    else if (!this.moveTimer) this.moveTimer = setTimeout(() => this.flushMove(), wait);
  }

  flushMove() {
    clearTimeout(this.moveTimer);
    this.moveTimer = 0;
    if (!this.pending || !this.stroke) return;
    const p = this.pending;
    this.pending = null;
    this.lastSentAt = performance.now();
    this.send({ action: 'draw', data: { state: 'move', x: p.x, y: p.y, color: this.stroke.color, width: this.stroke.width } });
  }

  up(event) {
    if (event.pointerId !== this.pointerId || !this.stroke) return;
    this.flushMove();
    const p = this.point(event);
    this.send({ action: 'draw', data: { state: 'end', x: p.x, y: p.y, color: this.stroke.color, width: this.stroke.width } });
    this.stroke = null;
    this.pointerId = null;
  }

  drawSegment(stroke, from, to) {
    const ctx = this.context;
    const w = this.canvas.width;
    const h = this.canvas.height;
    ctx.save();
    ctx.globalCompositeOperation = stroke.color === 'eraser' ? 'destination-out' : 'source-over';
    ctx.strokeStyle = stroke.color === 'eraser' ? '#000' : stroke.color;
    ctx.lineWidth = Math.max(1.5, (stroke.width * w) / NOMINAL_SCREEN_PX);
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.beginPath();
    ctx.moveTo(from.x * w, from.y * h);
    ctx.lineTo(to.x * w, to.y * h);
    ctx.stroke();
    ctx.restore();
  }

  redraw() {
    this.context.clearRect(0, 0, this.canvas.width, this.canvas.height);
    for (const stroke of this.strokes) {
      const pts = stroke.points;
      for (let i = 0; i < pts.length; i += 1) this.drawSegment(stroke, pts[Math.max(0, i - 1)], pts[i]);
    }
  }
}
