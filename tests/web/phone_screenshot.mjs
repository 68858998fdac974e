// The README's picture of the page on a phone: the real site at 375 x 667
// with touch, a few steps walked by tapping its controls, saved as a PNG.
//
//   node tests/web/phone_screenshot.mjs SITE_DIR OUTPUT.png
import { resolve } from 'node:path';
import { newPage, pageWalking, startBrowser, testArguments } from './support.mjs';

const [siteArg, output] = testArguments('node tests/web/phone_screenshot.mjs SITE_DIR OUTPUT.png');
const { browser, origin, close } = await startBrowser({ site: resolve(siteArg) });
try {
  const page = await newPage(browser);
  await page.setViewport({ width: 375, height: 667, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  const cdp = await page.createCDPSession();
  await page.goto(origin);
  await pageWalking(page);
  for (const name of ['Step forward', 'Step forward', 'Turn right', 'Turn right', 'Step forward', 'Step forward']) {
    const box = await (await page.$(`aria/${name}[role="button"]`)).boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2, id: 0 };
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.screenshot({ path: resolve(output) });
  console.log(`${output}: the page at 375 x 667 with its controls`);
} finally {
  await close();
}
