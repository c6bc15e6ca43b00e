// Figures of the phone page in headless Chromium against the real server and worker:
// page weight, time to first paint and to the first slide preview (a fresh profile, then warm
// reloads), and what the live camera sends over loopback.
//
//   (cd tests/app/web && npm ci)
//   TAVLO_WEB_HARNESS=build/tests/app/web/tavlo_web_harness node bench/phone_page_figures.mjs
//
// Chromium's own fake camera draws a flat pattern that compresses far better than a real
// picture; TAVLO_FAKE_VIDEO=<file.mjpeg> (JPEG frames one after another) feeds it a video instead.
import { launchPhone } from '../tests/app/web/browser.mjs';
import { Harness } from '../tests/app/web/harness.mjs';

const WARM_LOADS = 5;
const CAMERA_SECONDS = 6;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function load(page, url) {
  const bytes = new Map();
  const onResponse = async (response) => {
    const url = new URL(response.url());
    const path = url.pathname;
    if (url.protocol !== 'https:' || (path !== '/' && !path.startsWith('/static/'))) return;
    try { bytes.set(path, (await response.body()).length); } catch { /* redirected or gone */ }
  };
  page.on('response', onResponse);
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('preview-img').src.startsWith('data:image/jpeg'));
  const marks = await page.evaluate(() => ({
    paint: performance.getEntriesByName('first-contentful-paint')[0].startTime,
    preview: window.firstPreviewMs,
  }));
  page.off('response', onResponse);
  return { ...marks, bytes };
}

const harness = await Harness.start(process.env.TAVLO_WEB_HARNESS);
try {
  const video = process.env.TAVLO_FAKE_VIDEO;
  const phone = await launchPhone({ extraArgs: video ? [`--use-file-for-fake-video-capture=${video}`] : [] });
  const { page } = phone;
  await page.addInitScript(() => {
    new MutationObserver((records, observer) => {
      for (const r of records) {
        if (r.target.id === 'preview-img' && String(r.target.getAttribute('src')).startsWith('data:image/jpeg')) {
          window.firstPreviewMs = performance.now();
          observer.disconnect();
        }
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['src'] });
  });

  const cold = await load(page, harness.url);
  const files = [...cold.bytes.entries()].sort((a, b) => b[1] - a[1]);
  const weight = files.reduce((sum, [, size]) => sum + size, 0);
  console.log(`page weight: ${weight} bytes in ${files.length} files (limit 102400)`);
  for (const [path, size] of files) console.log(`  ${String(size).padStart(6)}  ${path}`);
  console.log(`fresh profile: first contentful paint ${cold.paint.toFixed(0)} ms, first preview ${cold.preview.toFixed(0)} ms`);

  const warm = [];
  for (let i = 0; i < WARM_LOADS; i += 1) warm.push(await load(page, `${harness.url}?load=${i}`));
  console.log(`warm reloads (median of ${WARM_LOADS}): first contentful paint ${median(warm.map((w) => w.paint)).toFixed(0)} ms, ` +
              `first preview ${median(warm.map((w) => w.preview)).toFixed(0)} ms`);

  await page.locator('[data-tab="live"]').tap();
  await page.locator('#live-toggle').tap();
  await harness.waitFor((e) => e.type === 'live_frame', 10000);
  const mark = harness.mark();
  await page.waitForTimeout(CAMERA_SECONDS * 1000);
  const frames = harness.since(mark).filter((e) => e.type === 'live_frame');
  const seconds = (frames.at(-1).at_ms - frames[0].at_ms) / 1000;
  const meanBytes = frames.reduce((sum, f) => sum + f.size, 0) / frames.length;
  console.log(`camera over loopback (${video || 'built-in fake camera'}): ${((frames.length - 1) / seconds).toFixed(1)} frames/s, ` +
              `${meanBytes.toFixed(0)} bytes/frame mean, ${frames[0].width}x${frames[0].height}, ` +
              `${frames.filter((f) => f.decoded).length}/${frames.length} decoded by Qt`);
  await page.locator('#live-toggle').tap();
  await phone.close();
} finally {
  await harness.stop();
}
