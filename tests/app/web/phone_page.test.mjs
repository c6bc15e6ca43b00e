// The phone page in headless Chromium against the real server, with the worker on the
// stand-in office ("Demo", 5 slides). Run by scripts/test-web; TAVLO_WEB_HARNESS names the
// harness executable.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchPhone } from './browser.mjs';
import { Harness } from './harness.mjs';

const HARNESS = process.env.TAVLO_WEB_HARNESS;
if (!HARNESS) throw new Error('TAVLO_WEB_HARNESS must name the tavlo_web_harness executable');

let harness;
before(async () => { harness = await Harness.start(HARNESS); });
after(async () => { if (harness) await harness.stop(); });

// A phone with the page loaded and its first preview shown. Its Screen Wake Lock records the
// page's requests.
async function openPage() {
  const phone = await launchPhone();
  await phone.page.addInitScript(() => {
    window.wakeLockRequests = [];
    Object.defineProperty(navigator, 'wakeLock', {
      value: {
        async request(type) {
          window.wakeLockRequests.push(type);
          const sentinel = new EventTarget();
          sentinel.release = async () => {};
          return sentinel;
        },
      },
    });
  });
  const response = await phone.page.goto(harness.url);
  await phone.page.waitForFunction(() => document.getElementById('preview-img').src.startsWith('data:image/jpeg'),
                                   null, { timeout: 15000 });
  return { phone, response };
}

const text = (page, selector) => page.locator(selector).textContent();
const isFraction = (v) => typeof v === 'number' && v >= 0 && v <= 1;

test('the page loads over HTTPS and shows slide 1 of 5 of "Demo"', async () => {
  const { phone, response } = await openPage();
  const { page } = phone;
  try {
    assert.equal(response.status(), 200);
    assert.match(page.url(), /^https:/);
    assert.equal(await text(page, '#cur'), '1');
    assert.equal(await text(page, '#total'), '5');
    assert.equal(await text(page, '#title'), 'Demo');
    assert.match(await page.title(), /Demo/);
    await page.waitForFunction(() => performance.getEntriesByType('resource').some((r) => r.name.endsWith('/api/title')));
    assert.equal(await page.locator('#conn').getAttribute('data-state'), 'open');
    assert.deepEqual(await page.evaluate(() => window.wakeLockRequests), ['screen']);
    assert.equal(await page.locator('#show-badge').textContent(), '未放映 1/5');
    // The next slide's picture is fetched on its own and shown beside the current one.
    await page.locator('#next-img').waitFor({ state: 'visible' });
    assert.ok(await page.locator('#next-img').evaluate((img) => img.naturalWidth > 0));
    assert.deepEqual(phone.errors, []);
  } finally {
    await phone.close();
  }
});

test('next and prev by tap, by swipe and by a page turner', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    const start = Number(await text(page, '#cur'));
    const mark = harness.mark();
    await page.locator('#btn-next').tap();
    await page.waitForFunction((n) => document.getElementById('cur').textContent === String(n), start + 1);
    const command = await harness.waitFor((e) => e.event === 'cmd' && e.message.action === 'next', 5000, mark);
    assert.deepEqual(command.message, { action: 'next' });
    assert.equal(await page.locator('#preview-img').getAttribute('alt'), `第 ${start + 1} 张幻灯片`);

    await page.locator('#btn-prev').tap();
    await page.waitForFunction((n) => document.getElementById('cur').textContent === String(n), start);

    // The same by swiping the picture: leftwards for the next slide, rightwards for the previous.
    const box = await page.locator('#preview').boundingBox();
    const swipe = async (fromX, toX) => {
      await page.mouse.move(box.x + box.width * fromX, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * toX, box.y + box.height / 2 + 5, { steps: 8 });
      await page.mouse.up();
    };
    await swipe(0.8, 0.2);
    await page.waitForFunction((n) => document.getElementById('cur').textContent === String(n), start + 1);
    await swipe(0.2, 0.8);
    await page.waitForFunction((n) => document.getElementById('cur').textContent === String(n), start);

    // And by a Bluetooth page turner's keys.
    await page.keyboard.press('PageDown');
    await page.waitForFunction((n) => document.getElementById('cur').textContent === String(n), start + 1);
    await page.keyboard.press('PageUp');
    await page.waitForFunction((n) => document.getElementById('cur').textContent === String(n), start);
  } finally {
    await phone.close();
  }
});

test('start and end the show: the state, the button and the timer follow', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    const mark = harness.mark();
    await page.locator('#btn-show').tap();
    await page.waitForFunction(() => document.getElementById('show-badge').dataset.playing === 'true');
    assert.match(await text(page, '#show-badge'), /^放映中 \d\/5$/);
    assert.equal(await text(page, '#btn-show span'), '结束放映');
    await page.waitForFunction(() => document.getElementById('timer').textContent !== '00:00');
    assert.equal(await page.locator('#timer').getAttribute('class'), 'timer running');

    await page.locator('#btn-show').tap();
    await page.waitForFunction(() => document.getElementById('show-badge').dataset.playing === 'false');
    assert.equal(await text(page, '#btn-show span'), '开始放映');
    assert.equal(await page.locator('#timer').getAttribute('class'), 'timer');
    const actions = harness.since(mark).filter((e) => e.event === 'cmd').map((e) => e.message.action);
    assert.deepEqual(actions.filter((a) => a.endsWith('_show')), ['start_show', 'end_show']);
  } finally {
    await phone.close();
  }
});

test('the slide grid shows 5 pictures and a tap on one goes to it', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    await page.locator('[data-tab="slides"]').tap();
    await page.waitForFunction(() => {
      const imgs = [...document.querySelectorAll('#grid .thumb img')];
      return imgs.length === 5 && imgs.every((img) => img.complete && img.naturalWidth > 0);
    }, null, { timeout: 20000 });
    assert.equal(await page.locator('#grid .thumb').count(), 5);

    // Pictures are kept: coming back to the grid asks the PC for none again.
    const revisit = harness.mark();
    await page.locator('[data-tab="photo"]').tap();
    await page.locator('[data-tab="slides"]').tap();
    assert.equal(await page.locator('#grid .thumb[data-state="done"]').count(), 5);
    await page.locator('[data-tab="remote"]').tap();
    await page.locator('[data-tab="slides"]').tap();
    assert.equal(harness.since(revisit).filter((e) => e.event === 'cmd' && e.message.action === 'get_slide_image').length, 0);

    const mark = harness.mark();
    await page.locator('#grid .thumb[data-n="4"]').tap();
    await page.waitForFunction(() => document.getElementById('cur').textContent === '4');
    const command = await harness.waitFor((e) => e.event === 'cmd' && e.message.action === 'goto', 5000, mark);
    assert.deepEqual(command.message, { action: 'goto', index: 4 });
    assert.equal(await page.locator('#view-remote').isVisible(), true);
  } finally {
    await phone.close();
  }
});

test('a slide picture that fails shows the error text in its place', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    // The real server answers 404 only outside the deck, which the grid never asks for; a
    // routed answer shows how the page renders one.
    await page.route('**/api/slides/3', (route) => route.fulfill({ status: 404, body: 'Index out of bounds' }));
    await page.locator('[data-tab="slides"]').tap();
    const cell = page.locator('#grid .thumb[data-n="3"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#grid .thumb')]
      .every((c) => c.dataset.state === 'done' || c.dataset.state === 'error'), null, { timeout: 20000 });
    assert.equal(await cell.getAttribute('data-state'), 'error');
    assert.equal(await cell.locator('.msg').textContent(), 'Index out of bounds');
    assert.equal(await page.locator('#grid .thumb[data-state="done"]').count(), 4);
  } finally {
    await phone.close();
  }
});

test('an uploaded photo reaches gui_queue with its bytes, then image_control follows', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    const bytes = Buffer.alloc(300 * 1024);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7919) % 251;
    const mark = harness.mark();
    await page.locator('[data-tab="photo"]').tap();
    await page.locator('#photo-gallery').setInputFiles({ name: '黑板.jpg', mimeType: 'image/jpeg', buffer: bytes });
    const upload = await harness.waitFor((e) => e.event === 'gui' && e.type === 'image_upload', 10000, mark);
    assert.equal(upload.filename, '黑板.jpg');
    assert.equal(upload.size, bytes.length);
    assert.equal(upload.data_base64, bytes.toString('base64'));
    await page.waitForFunction(() => document.getElementById('upload').dataset.state === 'done');
    assert.match(await text(page, '#upload-status'), /已在电脑上打开/);

    const controls = [
      ['[data-cmd="rotate"][data-value="-90"]', { action: 'image_control', cmd: 'rotate', value: -90 }],
      ['[data-cmd="rotate"][data-value="90"]', { action: 'image_control', cmd: 'rotate', value: 90 }],
      ['[data-cmd="zoom"][data-value="1.25"]', { action: 'image_control', cmd: 'zoom', value: 1.25 }],
      ['[data-cmd="zoom"][data-value="0.8"]', { action: 'image_control', cmd: 'zoom', value: 0.8 }],
      ['[data-cmd="close"]', { action: 'image_control', cmd: 'close' }],
    ];
    const controlMark = harness.mark();
    for (const [selector] of controls) await page.locator(selector).tap();
    const events = await harness.waitForCount((e) => e.event === 'gui' && e.type === 'image_control', controls.length, 5000, controlMark);
    assert.deepEqual(events.map((e) => e.data), controls.map(([, message]) => message));
  } finally {
    await phone.close();
  }
});

test('an upload that fails says why, in place of a silent failure', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    await page.locator('[data-tab="photo"]').tap();
    const cases = [
      [(route) => route.fulfill({ status: 413, contentType: 'application/json', body: '{"detail":"Upload too large"}' }), /图片太大/],
      [(route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"detail":"disk full"}' }), /错误 500.*disk full/],
      [(route) => route.abort('connectionreset'), /网络中断/],
    ];
    for (const [answer, expected] of cases) {
      await page.route('**/api/upload', answer);
      await page.locator('#photo-gallery').setInputFiles({ name: 'a.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('jpeg') });
      await page.waitForFunction(() => document.getElementById('upload').dataset.state === 'error');
      assert.match(await text(page, '#upload-status'), expected);
      assert.equal(await page.locator('#upload-progress').isVisible(), false);
      assert.equal(await page.locator('#image-controls').getAttribute('aria-disabled'), 'true');
      await page.unroute('**/api/upload');
      await page.evaluate(() => { document.getElementById('upload').dataset.state = 'idle'; });
    }
  } finally {
    await phone.close();
  }
});

test('the fake camera sends decodable JPEG frames that arrive as live_frame', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    const mark = harness.mark();
    await page.locator('[data-tab="live"]').tap();
    await page.locator('#live-toggle').tap();
    await harness.waitFor((e) => e.event === 'gui' && e.type === 'start_live', 10000, mark);
    const frames = await harness.waitForCount((e) => e.event === 'gui' && e.type === 'live_frame', 30, 20000, mark);
    for (const frame of frames) {
      assert.equal(frame.jpeg, true);
      assert.equal(frame.decoded, true);
      assert.ok(frame.width > 0 && frame.height > 0);
    }

    const stopMark = harness.mark();
    await page.locator('#live-toggle').tap();
    await harness.waitFor((e) => e.event === 'gui' && e.type === 'stop_live', 5000, stopMark);
    assert.equal(await page.locator('#live-toggle').getAttribute('data-live'), 'false');
  } finally {
    await phone.close();
  }
});

test('the camera skips frames while the socket still holds earlier ones', async () => {
  const phone = await launchPhone();
  const { page } = phone;
  try {
    // The page reads the socket's backlog; a test value stands in for a slow link. Binary
    // sends are counted on the page, where no server lag blurs the count.
    await page.addInitScript(() => {
      window.backlogBytes = 0;
      window.framesSent = 0;
      Object.defineProperty(WebSocket.prototype, 'bufferedAmount', { get: () => window.backlogBytes });
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function countingSend(data) {
        if (typeof data !== 'string') window.framesSent += 1;
        return send.call(this, data);
      };
    });
    await page.goto(harness.url);
    await page.locator('[data-tab="live"]').tap();
    const mark = harness.mark();
    await page.locator('#live-toggle').tap();
    await harness.waitForCount((e) => e.type === 'live_frame', 3, 20000, mark);

    await page.evaluate(() => { window.backlogBytes = 8 * 1024 * 1024; });
    await page.waitForTimeout(300);  // a frame already being encoded may still go out
    const sentBefore = await page.evaluate(() => window.framesSent);
    await page.waitForTimeout(700);
    assert.equal(await page.evaluate(() => window.framesSent), sentBefore);

    const resumed = harness.mark();
    await page.evaluate(() => { window.backlogBytes = 0; });
    await harness.waitForCount((e) => e.type === 'live_frame', 3, 10000, resumed);
    await page.locator('#live-toggle').tap();
  } finally {
    await phone.close();
  }
});

test('the PC ending the live picture stops the camera at once', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    const mark = harness.mark();
    await page.locator('[data-tab="live"]').tap();
    await page.locator('#live-toggle').tap();
    await harness.waitForCount((e) => e.event === 'gui' && e.type === 'live_frame', 3, 20000, mark);
    harness.send('stop_live');
    await page.waitForFunction(() => document.getElementById('live-toggle').dataset.live === 'false');
    assert.equal(await page.locator('#live-video').evaluate((video) => video.srcObject), null);
    assert.match(await text(page, '#camera-text'), /电脑端已结束直播/);
    // The phone does not echo a stop of its own: the PC already stopped.
    assert.equal(harness.since(mark).filter((e) => e.type === 'stop_live').length, 0);
  } finally {
    await phone.close();
  }
});

test('a stroke arrives as draw events with fractions between 0 and 1, coalesced', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    await page.locator('[data-tab="draw"]').tap();
    const box = await page.locator('#pad-canvas').boundingBox();
    const mark = harness.mark();
    const steps = 120;
    const began = Date.now();
    await page.mouse.move(box.x + box.width * 0.1, box.y + box.height * 0.2);
    await page.mouse.down();
    for (let i = 1; i <= steps; i += 1) {
      // The last steps leave the pad: points are clamped to its edges.
      await page.mouse.move(box.x + box.width * (0.1 + (i / steps) * 1.0), box.y + box.height * (0.2 + (i / steps) * 0.6));
    }
    await page.mouse.up();
    const elapsedMs = Date.now() - began;
    const end = await harness.waitFor((e) => e.event === 'gui' && e.type === 'draw' && e.data.data.state === 'end', 5000, mark);
    const points = harness.since(mark).filter((e) => e.event === 'gui' && e.type === 'draw').map((e) => e.data.data);
    assert.equal(points[0].state, 'start');
    assert.deepEqual(points.at(-1), end.data.data);
    assert.ok(Math.abs(points[0].x - 0.1) < 0.02 && Math.abs(points[0].y - 0.2) < 0.02);
    for (const p of points) {
      assert.ok(isFraction(p.x) && isFraction(p.y), JSON.stringify(p));
      assert.equal(p.color, '#ef4444');
      assert.equal(p.width, 8);
    }
    const moves = points.filter((p) => p.state === 'move');
    assert.ok(moves.length >= 1);
    assert.ok(moves.length <= elapsedMs / (1000 / 60) + 2, `${moves.length} moves in ${elapsedMs} ms`);
    assert.equal(points.at(-1).x, 1);

    // A chosen colour and width travel with the stroke.
    await page.locator('.swatch[data-color="#3b82f6"]').tap();
    await page.locator('.width[data-width="16"]').tap();
    const styledMark = harness.mark();
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, box.y + box.height * 0.4);
    await page.mouse.up();
    await harness.waitFor((e) => e.type === 'draw' && e.data.data.state === 'end', 5000, styledMark);
    for (const e of harness.since(styledMark).filter((ev) => ev.type === 'draw')) {
      assert.equal(e.data.data.color, '#3b82f6');
      assert.equal(e.data.data.width, 16);
    }

    // Eraser and clear.
    await page.locator('.swatch.eraser').tap();
    const eraseMark = harness.mark();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5);
    await page.mouse.up();
    await page.locator('#pad-clear').tap();
    const clear = await harness.waitFor((e) => e.type === 'draw' && e.data.data.type === 'clear', 5000, eraseMark);
    assert.deepEqual(clear.data, { action: 'draw', data: { type: 'clear' } });
    const erased = harness.since(eraseMark).filter((e) => e.type === 'draw' && e.data.data.state);
    assert.ok(erased.length >= 2 && erased.every((e) => e.data.data.color === 'eraser'));
  } finally {
    await phone.close();
  }
});

test('after the server restarts the page reconnects and shows a fresh preview', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    await page.evaluate(() => {
      window.previewsSeen = 0;
      window.statesSeen = [];
      new MutationObserver(() => { window.previewsSeen += 1; })
        .observe(document.getElementById('preview-img'), { attributes: true, attributeFilter: ['src'] });
      new MutationObserver(() => { window.statesSeen.push(document.getElementById('conn').dataset.state); })
        .observe(document.getElementById('conn'), { attributes: true, attributeFilter: ['data-state'] });
    });
    const mark = harness.mark();
    await harness.restart();
    await page.waitForFunction(() => window.statesSeen.includes('closed') && document.getElementById('conn').dataset.state === 'open',
                               null, { timeout: 20000 });
    await page.waitForFunction(() => window.previewsSeen > 0, null, { timeout: 10000 });
    await harness.waitFor((e) => e.event === 'cmd' && e.message.action === 'get_preview', 5000, mark);
    assert.equal(await text(page, '#total'), '5');
    assert.equal(await page.locator('#banner').isVisible(), false);
  } finally {
    await phone.close();
  }
});

test('without a server the page says so, answers taps with a message and reconnects by itself', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    await harness.serverStop();
    await page.waitForFunction(() => document.getElementById('conn').dataset.state !== 'open');
    await page.locator('#banner').waitFor({ state: 'visible' });
    assert.match(await text(page, '#banner-text'), /与电脑的连接已断开/);
    assert.equal(await text(page, '#conn-text') !== '已连接', true);

    await page.locator('#btn-next').tap();
    assert.match(await text(page, '#toast'), /未连接到电脑/);

    await harness.serverStart();
    await page.waitForFunction(() => document.getElementById('conn').dataset.state === 'open', null, { timeout: 20000 });
    assert.equal(await page.locator('#banner').isVisible(), false);
    assert.equal(await text(page, '#conn-text'), '已连接');
  } finally {
    await phone.close();
  }
});

test('coming back to the page checks the link with a fresh preview request', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  try {
    await page.evaluate(() => {
      window.statesSeen = [];
      new MutationObserver(() => { window.statesSeen.push(document.getElementById('conn').dataset.state); })
        .observe(document.getElementById('conn'), { attributes: true, attributeFilter: ['data-state'] });
    });
    const mark = harness.mark();
    // What a phone does when it wakes or the tab is shown again.
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    const probe = await harness.waitFor((e) => e.event === 'cmd' && e.message.action === 'get_preview', 5000, mark);
    assert.deepEqual(probe.message, { action: 'get_preview' });
    // The socket answered, so it was kept: no reconnect.
    await page.waitForTimeout(500);
    assert.deepEqual(await page.evaluate(() => window.statesSeen), []);
  } finally {
    await phone.close();
  }
});

test('a socket that stopped answering is replaced without the PC seeing its last phone leave', async () => {
  const phone = await launchPhone();
  const { page } = phone;
  try {
    // Sockets that exist when deafenSockets() runs stop hearing the PC, as after a long sleep.
    await page.addInitScript(() => {
      const Native = WebSocket;
      const sockets = [];
      window.deafenSockets = () => { for (const ws of sockets) ws.deaf = true; };
      window.WebSocket = class extends Native {
        constructor(...args) { super(...args); sockets.push(this); }
        set onmessage(handler) { super.onmessage = handler && ((event) => { if (!this.deaf) handler(event); }); }
        get onmessage() { return super.onmessage; }
      };
    });
    await page.clock.install();
    await page.goto(harness.url);
    await page.waitForFunction(() => document.getElementById('preview-img').src.startsWith('data:image/jpeg'));

    const mark = harness.mark();
    await page.evaluate(() => {
      window.deafenSockets();
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await harness.waitFor((e) => e.event === 'cmd' && e.message.action === 'get_preview', 5000, mark);
    await page.clock.runFor(9000);  // the probe's answer never comes
    // The new connection's own preview request shows the PC saw it arrive.
    await harness.waitForCount((e) => e.event === 'cmd' && e.message.action === 'get_preview', 2, 10000, mark);
    await page.waitForFunction(() => document.getElementById('conn').dataset.state === 'open');
    await page.clock.runFor(1000);
    const seen = harness.since(mark);
    assert.equal(seen.filter((e) => e.type === 'client_disconnected').length, 0);
    assert.equal(seen.filter((e) => e.event === 'cmd' && e.message.action === 'end_show').length, 0);
  } finally {
    await phone.close();
  }
});

test('the page says in Chinese what is wrong on the PC, and recovers when it is fixed', async () => {
  const { phone } = await openPage();
  const { page } = phone;
  const cardSays = (title) => page.waitForFunction(
    (t) => !document.getElementById('state-card').hidden && document.getElementById('state-title').textContent === t,
    title, { timeout: 15000 });
  try {
    harness.send('office quit');
    await cardSays('电脑上没有运行 WPS 或 PowerPoint');
    assert.equal(await page.locator('#show-badge').textContent(), '未就绪');
    assert.equal(await page.locator('#counter').isVisible(), false);

    // Paging is refused on the phone with a message, not sent into the void.
    const mark = harness.mark();
    await page.locator('#btn-next').tap();
    assert.match(await page.locator('#toast').textContent(), /没有运行 WPS 或 PowerPoint/);

    harness.send('office process_listed');
    await cardSays('无法控制 WPS / PowerPoint');
    harness.send('office process_unlisted');
    await cardSays('电脑上没有运行 WPS 或 PowerPoint');

    // "Check again" asks the worker to connect anew (which may start the application).
    await page.locator('#state-action').tap();
    await harness.waitFor((e) => e.event === 'cmd' && e.message.action === 'connect', 5000, mark);
    assert.equal(harness.since(mark).filter((e) => e.event === 'cmd' && e.message.action === 'next').length, 0);
    harness.send('office launch');
    await cardSays('没有打开的演示文稿');

    harness.send('office open');
    await page.waitForFunction(() => document.getElementById('state-card').hidden, null, { timeout: 15000 });
    assert.equal(await text(page, '#total'), '5');
    assert.equal(await page.locator('#counter').isVisible(), true);
  } finally {
    await phone.close();
  }
});
