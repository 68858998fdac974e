// The browser build in a real browser: headless Chromium, driven through
// real keyboard events, its screen compared frame by frame with the native
// headless program's frames for the same keys: the palette indices (through
// the tests' view into the page, page_hooks.js) and the canvas's own RGB,
// every frame. The view painter is checked by the test's own module
// (painter_check.cpp, built beside the site into CHECK_DIR).
//
//   node web_test.mjs SITE_DIR TORVELD TORVELD_TOOL [CHECK_DIR]
//
// Chromium is $CHROMIUM_PATH, else `chromium` on PATH, else /usr/bin/chromium
// (support.mjs).
/* global torveldPage, checkPainter */  // set up in the page by page_hooks.js and painter_check.html
import { spawnSync } from 'node:child_process';
import { get } from 'node:http';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { browserArgs, check, findChromium, finish, nativeRunner, newPage, pageWalking, sampleWorld, screenOf, serve,
         serveScript, startBrowser, testArguments, walk, walkAndCompare, workDirectory } from './support.mjs';

const [siteArg, torveldArg, toolArg, checkArg] = testArguments('node web_test.mjs SITE_DIR TORVELD TORVELD_TOOL [CHECK_DIR]');
const site = resolve(siteArg);
// The test's own module, built beside the site (web-check/ in the build's directory).
const checkSite = resolve(checkArg ?? join(site, '..', 'build-web-cmake', 'web-check'));
const torveld = resolve(torveldArg);
const tool = resolve(toolArg);
const work = workDirectory('web');

// --- the worlds ---------------------------------------------------------------
const sample = sampleWorld(tool, work);

// A world of our own beside the sample: another map on the sample's
// textures and palette.
const fixtureMap = [
  '3333333333333333',
  '3000000010000003',
  '3022220010444403',
  '3020000000400403',
  '3020A06600400003',
  '3020000600000703',
  '3000000600000703',
  '3555000000000003',
  '3000000088880003',
  '3000900000000003',
  '3000900000222003',
  '3000900100002003',
  '3000000100002003',
  '3001111100000003',
  '3000000000000003',
  '3333333333333333',
].join('\r\n') + '\r\n';
function makeWorld(name, files) {
  const directory = join(work, name);
  mkdirSync(directory);
  for (const [file, bytes] of Object.entries(files)) writeFileSync(join(directory, file), bytes);
  return directory;
}
const sampleFile = (name) => readFileSync(join(sample, name));
const fixture = makeWorld('fixture', {
  'map.dat': fixtureMap, 'Texture.Dat': sampleFile('TEXTURE.DAT'), 'TEXTURE.pal': sampleFile('TEXTURE.PAL'),
});
// A map cut short: a run-time error during start-up.
const broken = makeWorld('broken', {
  'Map.Dat': fixtureMap.slice(0, 60), 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'),
  'TEXTURE.PAL': sampleFile('TEXTURE.PAL'),
});
const noPalette = makeWorld('no-palette', {
  'MAP.DAT': fixtureMap, 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'),
});
const noTextures = makeWorld('no-textures', {
  'map.dat': fixtureMap, 'TEXTURE.PAL': sampleFile('TEXTURE.PAL'),
});
// Two files that are both the map, in different cases.
const doubled = makeWorld('doubled', {
  'map.dat': fixtureMap, 'MAP.DAT': fixtureMap, 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'),
  'TEXTURE.PAL': sampleFile('TEXTURE.PAL'),
});

// The native program's report: its classic line (standard output) and its
// English line (standard error), the directory it names left out (the page
// names its own).
function reportOf(expected) {
  const classic = expected.stdout.split('\r\n').find((line) => line.includes(' in Modul ')) || '';
  const english = (expected.stderr.split('\n').find((line) => line.startsWith('torveld: ')) || '')
    .split(' (looked in ')[0];
  return { classic, english };
}
// The page's English line is the program's without its name, its directory
// and its tool: it speaks of the files the user opened.
const pageEnglishOf = (english) => english.replace(/^torveld: /, '');

// --- the page ---------------------------------------------------------------
const native = nativeRunner(torveld, work);
const chromium = findChromium();
const { browser, server, origin, close } = await startBrowser({ site, work });
const foreign = [];
const origins = [origin];  // the servers this test started

async function openPage(address = origin, { shared = false } = {}) {
  const page = await newPage(browser, { shared });
  page.on('request', (request) => {
    const url = request.url();
    if (!origins.some((own) => url.startsWith(own)) && !url.startsWith('blob:') && !url.startsWith('data:')) {
      foreign.push(url);
    }
  });
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  await page.setViewport({ width: 960, height: 720 });
  const started = performance.now();
  await page.goto(address);
  await pageWalking(page);
  const loadMs = performance.now() - started;
  const firstFrameMs = await page.evaluate(() => Number(document.documentElement.dataset.firstFrameMs));
  return { page, loadMs, firstFrameMs, consoleLines };
}

// Open a world through the file picker and wait for its first frame.
async function pick(page, world) {
  const before = await page.evaluate(() => torveldPage.world());
  const input = await page.$('#files');
  await input.uploadFile(...readdirSync(world).map((name) => join(world, name)));
  await page.waitForFunction((previous) => torveldPage.world() !== previous &&
                             document.documentElement.dataset.state !== 'none', {}, before);
}

// What the screenshot button saves at `size` ('320' or '1600'): its name,
// size and RGB.
const screenshotOf = (page, size) => page.evaluate(async (choice) => {
  document.getElementById('shotsize').value = choice;
  const saved = new Promise((resolveSave) => {
    HTMLAnchorElement.prototype.click = function () { resolveSave([this.href, this.download]); };
  });
  document.getElementById('shot').click();
  const [href, name] = await saved;
  const bitmap = await createImageBitmap(await (await fetch(href)).blob());
  const picture = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
  picture.drawImage(bitmap, 0, 0);
  const rgba = picture.getImageData(0, 0, bitmap.width, bitmap.height).data;
  const rgb = [];
  for (let i = 0; i < rgba.length; i += 4) rgb.push(rgba[i], rgba[i + 1], rgba[i + 2]);
  return { name, width: bitmap.width, height: bitmap.height, rgb };
}, size);

let framesCompared = 0;
const figures = {};
try {
  // The site is what the contract lists, and no test code: the painter
  // check and the tests' hooks live beside it; the page is ES modules and
  // asks for nothing synchronously.
  {
    const { SiteFiles } = await import(pathToFileURL(join(site, 'contract.js')).href);
    const shipped = readdirSync(site).sort();
    check(JSON.stringify(shipped) === JSON.stringify([...SiteFiles].sort()),
          `the site holds the contract's files: ${shipped.join(', ')} against ${[...SiteFiles].sort().join(', ')}`);
    for (const name of shipped) {
      const text = readFileSync(join(site, name), 'latin1');
      for (const marker of ['torveld_check_painter', 'torveldPage', 'torveld_grow_memory', 'torveld_record_frames']) {
        check(!text.includes(marker), `${name} holds no test code (${marker})`);
      }
    }
    for (const name of ['page.js', 'editor.js', 'service-worker.js', 'index.html']) {
      check(!readFileSync(join(site, name), 'utf8').includes('XMLHttpRequest'), `${name} makes no XMLHttpRequest`);
    }
    const scripts = readFileSync(join(site, 'index.html'), 'utf8').match(/<script[^>]*>/g) || [];
    check(scripts.length > 0 && scripts.every((tag) => tag.includes('type="module"')),
          `index.html loads ES modules only: ${scripts.join(' ')}`);
  }
  // The sample world, as the page starts on it.
  {
    const { page, loadMs, firstFrameMs } = await openPage();
    figures.loadMs = loadMs;
    figures.firstFrameMs = firstFrameMs;
    framesCompared += await walkAndCompare(page, native, sample, walk(150, 7), 'sample world');
    // The screenshot button's pictures: the screen as it is (just compared
    // with the native frame), at 320 x 200 and at 1600 x 1200 in 5 x 6 blocks.
    const screen = Buffer.from((await screenOf(page)).rgb, 'base64');
    for (const [size, width, height] of [['320', 320, 200], ['1600', 1600, 1200]]) {
      const shot = await screenshotOf(page, size);
      let same = shot.width === width && shot.height === height && /^torveld-\d{4}\.png$/.test(shot.name);
      for (let y = 0; same && y < height; y++) {
        for (let x = 0; same && x < width; x++) {
          const from = 3 * (Math.floor((y * 200) / height) * 320 + Math.floor((x * 320) / width));
          const to = 3 * (y * width + x);
          same = shot.rgb[to] === screen[from] && shot.rgb[to + 1] === screen[from + 1] &&
                 shot.rgb[to + 2] === screen[from + 2];
        }
      }
      check(same, `the ${width} x ${height} screenshot ${shot.name} is the screen`);
    }
    // Alt+Enter switches full screen and draws no frame, as in the window.
    const framesBefore = await page.evaluate(() => torveldPage.frames());
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.up('AltLeft');
    await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', { timeout: 5000 })
      .catch(() => check(false, 'Alt+Enter switches to full screen'));
    check(await page.evaluate(() => torveldPage.frames()) === framesBefore, 'Alt+Enter draws no frame');
    await page.keyboard.down('AltLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.up('AltLeft');
    await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 })
      .catch(() => check(false, 'Alt+Enter again leaves full screen'));
    // The page's icon, drawn by us, inside the page: nothing is fetched for it.
    const icon = await page.evaluate(async () => {
      const link = document.querySelector('link[rel="icon"]');
      if (!link) return null;
      const image = new Image();
      image.src = link.href;
      await image.decode().catch(() => {});
      return { href: link.href.slice(0, 19), width: image.naturalWidth };
    });
    check(icon && icon.href === 'data:image/svg+xml,' && icon.width > 0, `the page has its icon (${JSON.stringify(icon)})`);
    // Escape ends the walk; the page offers to start again, which starts
    // afresh on the same world.
    const lastView = Buffer.from((await screenOf(page)).rgb, 'base64');
    await page.keyboard.press('Escape');
    check(await page.evaluate(() => torveldPage.state()) === 'ended', 'Escape ends the walk');
    // The screen is blank now; a screenshot saves the last view shown.
    check(Buffer.from((await screenOf(page)).indices, 'base64').every((index) => index === 0),
          'after Escape the screen is blank');
    const afterEscape = await screenshotOf(page, '320');
    check(afterEscape.width === 320 && Buffer.from(afterEscape.rgb).equals(lastView),
          'a screenshot after Escape saves the last view shown, not the blank screen');
    check(await page.$eval('#again', (element) => getComputedStyle(element).display !== 'none'),
          'the page offers to walk again');
    await page.click('#restart');
    check(await page.evaluate(() => torveldPage.state() === 'walking' && torveldPage.frames() === 1),
          'walking again from the first frame');
    // The time per key: a long walk without reading the screen back.
    const presses = walk(400, 11);
    const started = performance.now();
    for (const [code] of presses) await page.keyboard.press(code);
    figures.keyMs = (performance.now() - started) / presses.length;
    check(await page.evaluate(() => torveldPage.frames()) === presses.length + 1, 'one frame per key');
    // The arrow keys checkbox: the cursor keys walk and turn as the digits.
    await page.click('#sample');
    await page.click('#arrows');
    framesCompared += await walkAndCompare(page, native, sample, [
      ['ArrowUp', '8'], ['ArrowUp', '8'], ['ArrowLeft', '4'], ['ArrowUp', '8'], ['ArrowRight', '6'],
      ['ArrowRight', '6'], ['ArrowDown', '2'], ['Digit8', '8'], ['Numpad8', '8'],
    ], 'arrow keys');
    await page.click('#arrows');
    await page.close();
  }
  // The page's view painter (WebAssembly's vectors) against the column
  // drawers, in this browser: random views of the sample world and of random
  // maps, and slices of every height and of any shape, by the test's own
  // module built beside the site (painter_check.cpp).
  {
    const checkServer = await serve(serveScript, checkSite);
    origins.push(checkServer.origin);
    try {
      const page = await browser.newPage();
      page.on('pageerror', (error) => check(false, `painter check: page error: ${error.message}`));
      await page.goto(checkServer.origin);
      await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes');
      const report = await page.evaluate(() => checkPainter(20, 600, 200));
      check(report.viewsDiffering === 0 && report.roundsDiffering === 0,
            `the vector painter paints the column drawers' pixels: ${JSON.stringify(report)}`);
      check(report.views === 600 && report.failedViews < report.views / 2 &&
            report.columnsByDrawers < report.columnsPainted / 50,
            `the check painted real views, most of their columns by the vectors: ${JSON.stringify(report)}`);
      figures.painterCheck = report;
      await page.close();
    } finally {
      checkServer.server.kill();
    }
  }
  // The page's picture lies in the module's memory: when the memory grows
  // (its old buffer gone), the next frames are on the canvas all the same.
  {
    const { page } = await openPage();
    const memoryBefore = await page.evaluate(() => torveldPage.memoryBytes());
    check(await page.evaluate(() => torveldPage.growMemory(32)) === 1 &&
          await page.evaluate(() => torveldPage.memoryBytes()) > memoryBefore,
          'the module\'s memory grows');
    framesCompared += await walkAndCompare(page, native, sample, walk(30, 13), 'after the memory grown');
    await page.close();
  }
  // A world of the user's through the file picker, names in any case.
  {
    const { page } = await openPage();
    await pick(page, fixture);
    framesCompared += await walkAndCompare(page, native, fixture, walk(120, 3), 'picked world');
    // The same files dropped onto the page start the same world afresh.
    const files = readdirSync(fixture).map((name) => [name, [...readFileSync(join(fixture, name))]]);
    const before = await page.evaluate(() => torveldPage.world());
    await page.evaluate((dropped) => {
      const transfer = new DataTransfer();
      for (const [name, bytes] of dropped) transfer.items.add(new File([new Uint8Array(bytes)], name));
      document.getElementById('screen').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, files);
    await page.waitForFunction((previous) => torveldPage.world() !== previous, {}, before);
    framesCompared += await walkAndCompare(page, native, fixture, walk(20, 5), 'dropped world');
    await page.close();
  }
  // Two of the chosen files are the same world file: both are named, and
  // neither is taken.
  {
    const { page } = await openPage();
    const before = await page.evaluate(() => torveldPage.world());
    const input = await page.$('#files');
    await input.uploadFile(...readdirSync(doubled).map((name) => join(doubled, name)));
    await page.waitForFunction(() => torveldPage.errorLine() !== '');
    const line = await page.evaluate(() => torveldPage.errorLine());
    check(/^Two of the files are MAP\.DAT: (map\.dat and MAP\.DAT|MAP\.DAT and map\.dat)\. Choose one of each, and open them again$/.test(line),
          `two files of the same name are named: "${line}"`);
    check(await page.evaluate(() => torveldPage.world()) === before && await page.evaluate(() => torveldPage.state()) === 'walking',
          'two files of the same name start no world');
    await page.close();
  }
  // A world without its textures: the English line names the files the
  // user opened, not a directory of the page's or a tool to run.
  {
    const { page } = await openPage();
    await pick(page, noTextures);
    const line = await page.evaluate(() => torveldPage.errorLine());
    check(await page.evaluate(() => torveldPage.state()) === 'reporting' && native(noTextures, '8').status === 53,
          'missing textures: a run-time error, as in the program');
    check(line === 'TEXTURE.DAT: not among the files you opened (map.dat, TEXTURE.PAL); open it together with ' +
                   'the others, or drop all three on the page', `missing textures: the English line "${line}"`);
    await page.close();
  }
  // Worlds that end in a run-time error, and a missing palette, as the
  // native program has them.
  for (const [label, world] of [['cut-short map', broken], ['missing palette', noPalette]]) {
    const { page, consoleLines } = await openPage();
    await pick(page, world);
    const expected = native(world, '8');
    const state = await page.evaluate(() => torveldPage.state());
    if (expected.status !== 0) {
      // The report as the window gives it: its classic line on the screen
      // (and the page's console), the English line in the page, and the
      // request for a key; the key ends the run, and the screen goes black.
      check(state === 'reporting', `${label}: the page reports the run-time error (${state})`);
      const { classic, english } = reportOf(expected);
      const line = await page.evaluate(() => torveldPage.errorLine());
      check(classic !== '' && consoleLines.map((text) => text.replace(/\r$/, '')).includes(classic),
            `${label}: the classic report "${classic}" (the page's: ${JSON.stringify(consoleLines)})`);
      check(english !== '' && line === pageEnglishOf(english) + ' (the file you opened as Map.Dat)',
            `${label}: the English line "${line}" against "${english}"`);
      check(!line.includes('/your-world') && !line.includes('torveld-tool'),
            `${label}: the English line names no directory of the page's and no tool`);
      const screen = await screenOf(page);
      check(Buffer.from(screen.indices, 'base64').some((index) => index !== 0), `${label}: the report is on the screen`);
      await page.keyboard.press('KeyX');
      const after = await screenOf(page);
      check(await page.evaluate(() => torveldPage.state()) === 'failed', `${label}: a key ends the report`);
      check(Buffer.from(after.indices, 'base64').every((index) => index === 0), `${label}: then the screen is blank`);
      check(await page.$eval('#again', (element) => getComputedStyle(element).display !== 'none'),
            `${label}: then the page offers to walk again`);
    } else {
      check(state === 'walking', `${label}: walking as the native program does (${state})`);
      // The program's note on a created palette, in the page (the path is the page's own).
      const note = expected.stderr.split('\n').find((text) => text.includes(' was missing '));
      const shown = await page.evaluate(() => torveldPage.errorLine());
      check(note !== undefined && shown === 'TEXTURE.PAL is not among the files you opened (MAP.DAT, ' +
                                            'TEXTURE.DAT), so every colour of the palette is black: ' +
                                            'everything will show black',
            `${label}: the note "${shown}" against "${note}"`);
      framesCompared += await walkAndCompare(page, native, world, [['Digit8', '8']], label);
    }
    await page.close();
  }
  // Long walks, every frame's hash against the native program's: the sample
  // world, and random maps with open borders, no start marker and walls of
  // value 9, which take the rays to the world's edges (a walk there may end
  // in a run-time error, which must be the same one).
  {
    const { page } = await openPage();
    let random = 12000;
    const next = (n) => {
      random = (random * 1103515245 + 12345) & 0x7fffffff;
      return (random >> 8) % n;
    };
    const walkKeys = (count) => Array.from({ length: count }, () => {
      const p = next(256);
      return p < 240 ? '8888888862244666'[p % 16] : 'x';
    }).join('');
    const hashedCompare = async (world, keys, label) => {
      const expected = native(world, keys, { hashOnly: true });
      const [hashes, walkMs] = await page.evaluate((text) => {
        const started = performance.now();
        const kept = torveldPage.hashedWalk(text);
        return [kept, performance.now() - started];
      }, keys);
      if (keys.length >= 1000) figures.stepMs = walkMs / keys.length;
      const same = hashes.length === expected.frames.length &&
                   hashes.every((hash, i) => hash === expected.frames[i]);
      const firstDifference = hashes.findIndex((hash, i) => hash !== expected.frames[i]);
      check(same, `${label}: ${hashes.length} frames against the native ${expected.frames.length}` +
                  (firstDifference >= 0 ? `, first different frame ${firstDifference}` : ''));
      if (expected.status !== 0) {
        figures.walksEndingInErrors = (figures.walksEndingInErrors || 0) + 1;
        check(await page.evaluate(() => torveldPage.errorLine()) === pageEnglishOf(reportOf(expected).english),
              `${label}: the same run-time error (${reportOf(expected).english})`);
      }
      return same ? hashes.length : 0;
    };
    framesCompared += await hashedCompare(sample, walkKeys(3000), 'long walk on the sample world');
    for (let m = 0; m < 12; m++) {
      let map = '';
      for (let y = 0; y < 16; y++) {
        for (let x = 0; x < 16; x++) {
          const p = next(16);
          map += p < 10 ? '0' : p < 12 ? '9' : String(1 + (p % 8));
        }
        map += '\r\n';
      }
      const world = makeWorld(`open-${m}`, {
        'MAP.DAT': map, 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'), 'TEXTURE.PAL': sampleFile('TEXTURE.PAL'),
      });
      await pick(page, world);
      framesCompared += await hashedCompare(world, walkKeys(200), `open map ${m}`);
    }
    await page.close();
  }
  // Hostile and long inputs. A ?keys= text of 1.4 million characters reaches
  // the module through its heap, not its stack: a malformed one is said,
  // nothing is played, and the run goes on answering keys; one over the
  // page's limit is refused with the limit named.
  {
    const page = await newPage(browser);
    page.on('pageerror', (error) => check(false, `huge keys: page error: ${error.message}`));
    await page.goto(`${origin}index.html?keys=${encodeURIComponent('\\q' + '8'.repeat(1400000))}`);
    await page.waitForFunction(() => document.documentElement.dataset.keys !== undefined &&
                                 window.torveldPage?.ready === true, { timeout: 60000 });
    check(await page.evaluate(() => document.documentElement.dataset.keys) === 'refused',
          'huge keys: a malformed text is refused');
    check((await page.evaluate(() => torveldPage.errorLine())).includes('malformed escape'),
          'huge keys: the page says why');
    check(await page.evaluate(() => torveldPage.frames()) === 1, 'huge keys: nothing was played');
    await page.keyboard.press('Digit8');
    check(await page.evaluate(() => torveldPage.state() === 'walking' && torveldPage.frames() === 2),
          'huge keys: the run still answers a key');
    await page.evaluate(() => torveldPage.playKeys('8'.repeat(17 << 20)));
    check((await page.evaluate(() => torveldPage.errorLine())).includes('more than the 16 MiB the page takes'),
          'keys over the limit: refused with the limit named');
    await page.keyboard.press('Digit6');
    check(await page.evaluate(() => torveldPage.frames()) === 3, 'keys over the limit: the run goes on');
    await page.close();
  }
  // A walk of 100,000 keys: played in slices, the page answering all along
  // and showing how far the walk is; every key a frame.
  {
    const page = await newPage(browser);
    page.on('pageerror', (error) => check(false, `long walk: page error: ${error.message}`));
    const count = 100000;
    await page.goto(`${origin}index.html?keys=${'86'.repeat(count / 2)}`);
    const progress = new Set();
    let slowest = 0;
    const started = performance.now();
    for (;;) {
      const asked = performance.now();
      const seen = await page.evaluate(() => ({
        keys: document.documentElement.dataset.keys,
        status: document.getElementById('status').textContent,
      }));
      slowest = Math.max(slowest, performance.now() - asked);
      if (seen.keys === 'played') break;
      if (/playing the keys, [\d,]+ of 100,000/.test(seen.status)) progress.add(seen.status);
      if (performance.now() - started > 300000) break;
      await new Promise((resolveWait) => setTimeout(resolveWait, 100));
    }
    figures.longWalkMs = performance.now() - started;
    figures.longWalkSlowestAnswerMs = slowest;
    check(await page.evaluate(() => Number(document.documentElement.dataset.frames)) === count + 1,
          'long walk: every key drew its frame');
    check(progress.size >= 3, `long walk: its progress was shown (${progress.size} steps seen)`);
    await page.close();
  }
  // A world with a 64 MiB TEXTURE.DAT opened twelve times: the module holds
  // only the bytes the program reads of each file, and only the world shown.
  {
    const big = makeWorld('big', {
      'MAP.DAT': fixtureMap, 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'), 'TEXTURE.PAL': sampleFile('TEXTURE.PAL'),
    });
    truncateSync(join(big, 'TEXTURE.DAT'), 64 << 20);
    const { page } = await openPage();
    for (let i = 0; i < 12; i++) await pick(page, big);
    const held = await page.evaluate(() => ({ worlds: torveldPage.worlds(), bytes: torveldPage.worldBytes() }));
    const oneWorld = fixtureMap.length + 57351 + 768;
    check(held.worlds.length <= 2, `repeated opens: the worlds left behind are freed (${held.worlds.join(', ')})`);
    check(held.bytes <= oneWorld + sampleFile('MAP.DAT').length + 57351 + 768,
          `repeated opens: ${held.bytes} bytes of world files held`);
    check(await page.evaluate(() => torveldPage.state()) === 'walking', 'repeated opens: the last world walks');
    await page.close();
  }
  // The contract without a driver: ?keys= and --dump-dom.
  {
    // The up arrow (\x00\x48) is one key text, one frame, as in --keys.
    const keys = '8888\\x346666a 88\\x00\\x4866';
    const expected = native(sample, keys);
    const dump = spawnSync(chromium, ['--headless', ...browserArgs, `--user-data-dir=${mkdtempSync(join(tmpdir(), 'torveld-dump-'))}`,
                                      '--dump-dom', `${origin}index.html?keys=${encodeURIComponent(keys)}`],
                           { encoding: 'utf8', maxBuffer: 1 << 26 });
    const frames = /data-frames="(\d+)"/.exec(dump.stdout);
    const screen = /data-screen="([A-Za-z0-9+/=]+)"/.exec(dump.stdout);
    check(frames && Number(frames[1]) === expected.frames.length,
          `?keys=: data-frames ${frames && frames[1]} against ${expected.frames.length}`);
    check(screen && Buffer.from(screen[1], 'base64').equals(expected.frames.at(-1).indices),
          '?keys=: data-screen is the native program\'s last frame');
    if (frames && screen) framesCompared++;
  }
  // The server gives the site and nothing beside it.
  const status = (path) => new Promise((resolveStatus) => {
    get(origin + path.slice(1), (response) => {
      response.resume();
      resolveStatus(response.statusCode);
    }).on('error', () => resolveStatus(0));
  });
  check(await status('/torveld.wasm') === 200, 'the server gives the module');
  check(await status('/%2e%2e/CMakeLists.txt') >= 403, 'the server gives nothing outside the site');
  check(await status('/%E0') === 400, 'the server refuses a malformed path');
  check(await status('/missing.js') === 404, 'the server answers 404 for a file it has not');
  // Compressed for a browser that takes gzip, plain for one that does not.
  const fetched = (path, encoding) => new Promise((resolveFetch) => {
    get(origin + path.slice(1), { headers: encoding ? { 'Accept-Encoding': encoding } : {} }, (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => resolveFetch({ encoding: response.headers['content-encoding'], body: Buffer.concat(parts) }));
    }).on('error', () => resolveFetch(null));
  });
  for (const [path, encoding, gzipped] of [['/torveld.wasm', 'gzip, deflate, br', true], ['/page.js', 'br;q=1, gzip;q=0.5', true],
                                           ['/torveld.wasm', '', false], ['/torveld.wasm', 'gzip;q=0', false],
                                           ['/icon-192.png', 'gzip', false]]) {
    const answer = await fetched(path, encoding);
    const plain = readFileSync(join(site, path.slice(1)));
    const body = answer && (answer.encoding === 'gzip' ? gunzipSync(answer.body) : answer.body);
    check(answer && (answer.encoding === 'gzip') === gzipped && body.equals(plain) &&
          (!gzipped || answer.body.length < plain.length),
          `${path} for Accept-Encoding "${encoding}": ${gzipped ? 'gzip' : 'plain'} (${answer && answer.encoding}, ` +
          `${answer && answer.body.length} of ${plain.length} bytes)`);
  }
  // Its mistakes in plain words: a port that is no port is a usage error; a
  // port in use says so and how to pick another.
  for (const [argument, want, status] of [
    ['abc', /abc: not a port number/, 2], ['99999', /99999: not a port number/, 2],
    [new URL(origin).port, /port \d+ on 127\.0\.0\.1 is in use.*pick another: \.\/run --web \d+, or \.\/run --web 0/, 1],
  ]) {
    const run = spawnSync(process.execPath, [serveScript, site, argument], { encoding: 'utf8', timeout: 10000 });
    check(run.status === status && want.test(run.stderr) && !/\n\s+at /.test(run.stderr),
          `serve.mjs ${argument}: status ${run.status}, ${JSON.stringify(run.stderr)}`);
  }
  // ./run --web -C DIR: the server gives the world in DIR beside the site
  // (its names in any case), and the address it prints opens the page on it.
  {
    const lowerCase = makeWorld('served', {
      'map.dat': fixtureMap, 'Texture.Dat': sampleFile('TEXTURE.DAT'), 'texture.pal': sampleFile('TEXTURE.PAL'),
    });
    const served = await serve(serveScript, site, ['--world', lowerCase]);
    origins.push(served.origin);
    try {
      check(served.address === `${served.origin}?world=world/`, `the server prints the world's address: ${served.address}`);
      const servedStatus = (path) => new Promise((resolveStatus) => {
        get(served.origin + path.slice(1), (response) => {
          response.resume();
          resolveStatus(response.statusCode);
        }).on('error', () => resolveStatus(0));
      });
      check(await servedStatus('/world/TEXTURE.DAT') === 200, 'the server gives the world\'s Texture.Dat as TEXTURE.DAT');
      check(await servedStatus('/world/map.dat') === 404, 'the server gives the world files by their upper-case names only');
      check(await servedStatus('/world/%2e%2e/served/map.dat') === 404, 'the server gives nothing else of the world directory');
      const before = native(lowerCase, '');
      const { page } = await openPage(served.address);
      await page.waitForFunction(() => torveldPage.world() !== '/sample-world' &&
                                 document.documentElement.dataset.state === 'walking');
      check(Buffer.from((await screenOf(page)).indices, 'base64').equals(before.frames[0].indices),
            'the page opened on the served world shows its first frame');
      framesCompared += await walkAndCompare(page, native, lowerCase, walk(30, 11), 'served world');
      await page.close();
      // ?world= with ?keys=: the keys are played on the served world, as
      // the native program plays them on it.
      const keys = '8888446688\\x34';
      const expected = native(lowerCase, keys);
      const played = await openPage(`${served.origin}index.html?world=world/&keys=${encodeURIComponent(keys)}`);
      await played.page.waitForFunction(() => document.documentElement.dataset.keys === 'played');
      const after = await played.page.evaluate(() => ({ ...document.documentElement.dataset }));
      check(Number(after.frames) === expected.frames.length,
            `?world=&keys=: data-frames ${after.frames} against the native ${expected.frames.length}`);
      check(Buffer.from(after.screen ?? '', 'base64').equals(expected.frames.at(-1).indices),
            '?world=&keys=: data-screen is the native program\'s last frame on that world');
      framesCompared++;
      await played.page.close();
      // A world on another origin (here the site's other server): refused
      // with a message, the keys not played, nothing fetched from it.
      const other = await newPage(browser);
      const toOther = [];
      other.on('request', (request) => { if (request.url().startsWith(origin)) toOther.push(request.url()); });
      await other.goto(`${served.origin}index.html?world=${encodeURIComponent(origin + 'world/')}&keys=88`);
      await other.waitForFunction(() => document.documentElement.dataset.keys === 'refused');
      const refused = await other.evaluate(() => ({ world: document.documentElement.dataset.world,
                                                    line: document.getElementById('error').textContent }));
      check(refused.world === 'refused' && /another site/.test(refused.line),
            `?world= on another origin is refused with a message: ${JSON.stringify(refused)}`);
      check(toOther.length === 0, `nothing is fetched from the other origin: ${toOther.join(', ')}`);
      await other.close();
    } finally {
      served.server.kill();
    }
  }
  check(foreign.length === 0, `the page fetched only from its own server: ${foreign.join(', ')}`);
  // An installable web app, and offline once opened: with the server gone,
  // the page reloads from the service worker's copy and walks as before.
  {
    const { page } = await openPage(origin, { shared: true });  // installable: not in a private context
    const controlled = await page.evaluate(() => Promise.race([
      navigator.serviceWorker.ready.then(async () => {
        while (!navigator.serviceWorker.controller) await new Promise((wake) => setTimeout(wake, 50));
        return true;
      }),
      new Promise((wake) => setTimeout(() => wake(false), 20000)),
    ]));
    check(controlled, 'a service worker controls the page within 20 s');
    const session = await page.createCDPSession();
    const manifest = await session.send('Page.getAppManifest');
    check(manifest.errors.length === 0 && /"name": "Torveld"/.test(manifest.data),
          `the manifest is read without errors: ${JSON.stringify(manifest.errors)}`);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    check(installabilityErrors.length === 0,
          `the page is installable: ${installabilityErrors.map((error) => error.errorId).join(', ')}`);
    const stopped = new Promise((resolveStop) => server.once('exit', resolveStop));
    server.kill();
    await stopped;
    check(await status('/index.html') === 0, 'offline: the server no longer answers');
    const started = performance.now();
    await page.reload();
    await pageWalking(page);
    figures.offlineLoadMs = performance.now() - started;
    framesCompared += await walkAndCompare(page, native, sample, walk(20, 13), 'offline reload');
    await page.close();
  }
} finally {
  await close();
}

console.log(`frames compared with the native program: ${framesCompared}`);
console.log(`page load to the first frame: ${figures.loadMs?.toFixed(0)} ms ` +
            `(first frame ${figures.firstFrameMs?.toFixed(0)} ms after navigation start)`);
console.log(`offline reload to the first frame: ${figures.offlineLoadMs?.toFixed(0)} ms`);
console.log(`long walks that ended in a run-time error, as the native program's did: ` +
            `${figures.walksEndingInErrors || 0}`);
console.log(`a walk of 100,000 keys from ?keys=: ${(figures.longWalkMs / 1000)?.toFixed(1)} s, ` +
            `the page's slowest answer meanwhile ${figures.longWalkSlowestAnswerMs?.toFixed(0)} ms`);
if (figures.painterCheck) {
  const report = figures.painterCheck;
  console.log(`vector painter against the column drawers: ${report.views} views ` +
              `(${report.failedViews} ending in a run-time error) and ${report.sliceRounds} rounds of ` +
              `random slices; ${report.columnsByDrawers} of ${report.columnsPainted} columns left to the drawers`);
}
console.log(`time per key (press to frame on the canvas): ${figures.keyMs?.toFixed(2)} ms; ` +
            `inside the page (Step, canvas, frame hash): ${figures.stepMs?.toFixed(2)} ms`);
finish('web test');
