// Screenshots of every view, portrait and landscape, for looking at the design:
//   TAVLO_WEB_HARNESS=build/tests/app/web/tavlo_web_harness node screenshots.mjs [out-dir]
import fs from 'node:fs';
import path from 'node:path';
import { LANDSCAPE, PORTRAIT, launchPhone } from './browser.mjs';
import { Harness } from './harness.mjs';

const outDir = process.argv[2] || path.join(path.dirname(new URL(import.meta.url).pathname), 'screenshots');
fs.mkdirSync(outDir, { recursive: true });
const harness = await Harness.start(process.env.TAVLO_WEB_HARNESS);

async function shoot(page, name) {
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(outDir, `${name}.png`) });
}

try {
  for (const [orientation, viewport] of [['portrait', PORTRAIT], ['landscape', LANDSCAPE]]) {
    const phone = await launchPhone({ viewport });
    const { page } = phone;
    await page.goto(harness.url);
    await page.waitForFunction(() => document.getElementById('preview-img').src.startsWith('data:'));
    await page.locator('#next-img').waitFor({ state: 'visible' });
    await shoot(page, `${orientation}-remote`);

    await page.locator('#btn-show').tap();
    await page.waitForFunction(() => document.getElementById('show-badge').dataset.playing === 'true');
    await page.waitForTimeout(2200);
    await shoot(page, `${orientation}-remote-playing`);

    await page.locator('[data-tab="slides"]').tap();
    await page.waitForFunction(() => document.querySelectorAll('#grid .thumb[data-state="done"]').length === 5);
    await shoot(page, `${orientation}-slides`);

    await page.locator('[data-tab="photo"]').tap();
    await page.locator('#photo-gallery').setInputFiles({
      name: '课堂练习.jpg', mimeType: 'image/jpeg',
      buffer: await page.locator('#preview-img').evaluate(async (img) => {
        const bytes = await (await fetch(img.src)).arrayBuffer();
        return Array.from(new Uint8Array(bytes));
      }).then((array) => Buffer.from(array)),
    });
    await page.waitForFunction(() => document.getElementById('upload').dataset.state === 'done');
    await shoot(page, `${orientation}-photo`);

    await page.locator('[data-tab="live"]').tap();
    await page.locator('#live-toggle').tap();
    await page.waitForTimeout(2600);
    await shoot(page, `${orientation}-live`);
    await page.locator('#live-toggle').tap();

    await page.locator('[data-tab="draw"]').tap();
    const box = await page.locator('#pad-canvas').boundingBox();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.7);
    await page.mouse.down();
    for (let i = 0; i <= 30; i += 1) {
      const a = (i / 30) * Math.PI;
      await page.mouse.move(box.x + box.width * (0.2 + 0.3 * (i / 30)), box.y + box.height * (0.7 - 0.35 * Math.sin(a)));
    }
    await page.mouse.up();
    await shoot(page, `${orientation}-draw`);

    await page.locator('[data-tab="remote"]').tap();
    await page.locator('#btn-show').tap();
    await page.waitForFunction(() => document.getElementById('show-badge').dataset.playing === 'false');
    harness.send('restart');
    await page.waitForFunction(() => document.getElementById('conn').dataset.state !== 'open');
    await shoot(page, `${orientation}-disconnected`);
    await page.waitForFunction(() => document.getElementById('conn').dataset.state === 'open', null, { timeout: 20000 });
    await phone.close();
  }
} finally {
  await harness.stop();
}
console.log(`screenshots in ${outDir}`);
