// The README's pictures of the page, from the page itself in Debian's
// headless Chromium: web.png, the page on the sample world as it opens, and
// web-editor.png, the editor open with two walls painted (a 5 and a 9, whose
// faces along y show colour 0). scripts/make-pictures.sh --web runs this;
// scripts/ci/web.sh makes them again and compares them with docs/.
//
// Usage: node tests/web/page_pictures.mjs SITE_DIR OUT_DIR
/* global torveldPage */
import { join } from 'node:path';
import { newPage, pageWalking, startBrowser, testArguments } from './support.mjs';

const [site, out] = testArguments('node tests/web/page_pictures.mjs SITE_DIR OUT_DIR');
const { browser, origin, close } = await startBrowser({ site, profile: 'torveld-pictures-' });
let status = 0;
try {
  // The page as it opens, its first frame drawn.
  const page = await browser.newPage();
  await page.setViewport({ width: 1040, height: 720 });
  await page.goto(origin);
  await page.waitForFunction(() => document.documentElement.dataset.state === 'walking');
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.screenshot({ path: join(out, 'web.png') });
  console.log(`${join(out, 'web.png')}: the page on the sample world, 1040 x 720`);

  // The editor, two walls painted into the corridor the player looks down.
  // (with the tests' view into the page, for where the map's cells are).
  const editor = await newPage(browser);
  await editor.setViewport({ width: 1280, height: 860 });
  await editor.goto(origin);
  await pageWalking(editor);
  const drawn = () => editor.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await editor.click('#edit');
  // The grid's cells, 1 to 16 (MAP.DAT's column and line, counted from 0,
  // plus one).
  for (const [brush, x, y] of [['5', 3, 5], ['9', 2, 7]]) {
    await editor.click(`#brushes button[data-brush="${brush}"]`);
    await drawn();
    const box = await editor.evaluate(() => torveldPage.editor.mapBox());
    await editor.mouse.click(box.canvas.x + ((x - box.minX) * box.size + box.size / 2) * box.scale,
                             box.canvas.y + ((y - box.minY) * box.size + box.size / 2) * box.scale);
  }
  await editor.mouse.move(0, 0);  // no hover on the map
  await drawn();
  await editor.screenshot({ path: join(out, 'web-editor.png') });
  console.log(`${join(out, 'web-editor.png')}: the editor, a 5 and a 9 painted, 1280 x 860`);
} catch (error) {
  console.error(`pictures: ${error.message}`);
  status = 1;
} finally {
  await close();
}
process.exit(status);
