// The page on a phone: headless Chromium with mobile emulation and real
// touch through the DevTools protocol (Emulation.setDeviceMetricsOverride,
// Emulation.setTouchEmulationEnabled, Input.dispatchTouchEvent). Taps, holds
// and slides on the on-screen controls give the frames of the same keys
// (against the native program and the page's own ?keys=); the layout at
// four phone sizes; a swipe and a pinch over the view leave scroll and zoom
// as they were; a finger stroke on the editor's map, checked in MAP.DAT's
// bytes, the same-value stroke with the mouse and the finger; sharing by the
// share sheet and by the clipboard, the map staying put; the help line and
// the controls' toggle; and the page's gamepad mapping, with recorded pad
// states given at the navigator.getGamepads boundary (this machine cannot
// make a virtual input device).
//
//   node touch_test.mjs SITE_DIR TORVELD TORVELD_TOOL
/* global torveldPage */  // set up in the page by page_hooks.js
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { check, finish, mapCells, mapText, nativeRunner, newPage, pageWalking, sampleWorld, startBrowser,
         testArguments, withCell, workDirectory } from './support.mjs';

const [siteArg, torveldArg, toolArg] = testArguments('node touch_test.mjs SITE_DIR TORVELD TORVELD_TOOL');
const site = resolve(siteArg);
const work = workDirectory('touch');
const native = nativeRunner(resolve(torveldArg), work);
const sample = sampleWorld(resolve(toolArg), work);
const sampleCells = mapCells(readFileSync(join(sample, 'MAP.DAT')));
const withCells = (cells, list, character) => list.reduce((result, [x, y]) => withCell(result, x, y, character), cells);
const sleep = (ms) => new Promise((wake) => setTimeout(wake, ms));
// The window's repeat, from the contract: repeat `count` falls due this
// long after the press.
const { KeyRepeat } = await import(new URL(`file://${join(site, 'contract.js')}`).href);
const repeatDueMs = (count) => KeyRepeat.delayMs + Math.floor((count * 10000) / KeyRepeat.repeatsPerTenSeconds);

const kPhones = [
  { label: '360 x 640', width: 360, height: 640, landscape: false },
  { label: '375 x 667', width: 375, height: 667, landscape: false },
  { label: '414 x 896', width: 414, height: 896, landscape: false,
    insets: { top: 44, left: 0, right: 0, bottom: 34 } },
  { label: '667 x 375 (landscape)', width: 667, height: 375, landscape: true,
    insets: { top: 0, left: 44, right: 44, bottom: 21 } },
];
const kNames = { 'Step forward': '8', 'Step back': '2', 'Turn left': '4', 'Turn right': '6', Escape: '\\e' };

const { browser, origin, close } = await startBrowser({ site, work });

// A phone-sized page with touch: the tab, its DevTools session, and a
// finger: tap, hold, touch(points) as the protocol sends them.
async function openPhone(phone, path = '', before = null) {
  const page = await newPage(browser);
  page.on('pageerror', (error) => check(false, `${phone.label}: page error: ${error.message}`));
  if (before) await page.evaluateOnNewDocument(before);
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setDeviceMetricsOverride', {
    width: phone.width, height: phone.height, deviceScaleFactor: 2, mobile: true,
    screenOrientation: phone.landscape ? { type: 'landscapePrimary', angle: 90 } : { type: 'portraitPrimary', angle: 0 },
  });
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  // A phone's safe area: the notch's side and the home bar's edge.
  if (phone.insets) await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets: phone.insets });
  await page.goto(origin + path);
  await pageWalking(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y], id) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 })),
  });
  const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];
  const controlBox = async (name) => (await page.$(`aria/${name}[role="button"]`)).boundingBox();
  return {
    page, cdp, touch, centre, controlBox,
    async tap(name) {
      const at = centre(await controlBox(name));
      await touch('touchStart', [at]);
      await touch('touchEnd', []);
    },
  };
}

// The frames recorded since `record()`, against the native program's for
// `keys` after its first frame and the frames of the first `skip` keys
// (those before the recording).
function sameFrames(recorded, keys, label, skip = 0) {
  const expected = native(sample, keys, { hashOnly: true }).frames.slice(1 + skip);
  const hashes = recorded.map((frame) => frame.hash);
  return check(hashes.length === expected.length && hashes.every((hash, i) => hash === expected[i]),
               `${label}: ${hashes.length} frames, the native program's ${expected.length} for ${JSON.stringify(keys)}`);
}

// The page's own ?keys= for `keys`: its last screen, to hold against the
// touched page's.
async function keysScreen(keys) {
  const page = await newPage(browser);
  await page.goto(`${origin}index.html?keys=${encodeURIComponent(keys)}`);
  await page.waitForFunction(() => document.documentElement.dataset.keys === 'played');
  const screen = await page.evaluate(() => document.documentElement.dataset.screen);
  await page.close();
  return screen;
}

try {
  // The layout at four phone sizes: the five controls by their accessible
  // names, each at least 44 x 44, none over the view, below it upright and
  // beside it on its side; no sideways scroll; the view wholly on screen.
  for (const phone of kPhones) {
    const { page } = await openPhone(phone);
    const layout = await page.evaluate(() => {
      const box = (element) => element.getBoundingClientRect().toJSON();
      return {
        stage: box(document.getElementById('stage')),
        scrollWidth: document.documentElement.scrollWidth,
        innerWidth, innerHeight,
        controls: Array.from(document.querySelectorAll('#play .control'), (control) => ({
          name: control.getAttribute('aria-label'), box: box(control),
        })),
        help: document.getElementById('status').textContent,
      };
    });
    const names = layout.controls.map((control) => control.name).sort();
    check(JSON.stringify(names) === JSON.stringify(Object.keys(kNames).sort()), `${phone.label}: the five controls (${names})`);
    for (const name of Object.keys(kNames)) {
      const handle = await page.$(`aria/${name}[role="button"]`);
      check(handle !== null, `${phone.label}: a button whose accessible name is "${name}"`);
    }
    const { stage } = layout;
    check(layout.scrollWidth <= layout.innerWidth, `${phone.label}: no sideways scroll (${layout.scrollWidth} > ${layout.innerWidth})`);
    check(stage.left >= 0 && stage.top >= 0 && stage.right <= layout.innerWidth && stage.bottom <= layout.innerHeight &&
          stage.width >= 200 && stage.height >= 120,
          `${phone.label}: the view is wholly on screen (${JSON.stringify(stage)})`);
    for (const { name, box } of layout.controls) {
      check(box.width >= 44 && box.height >= 44, `${phone.label}: "${name}" is ${box.width} x ${box.height}`);
      const inset = { top: 0, left: 0, right: 0, bottom: 0, ...phone.insets };
      check(box.left >= inset.left && box.top >= inset.top && box.right <= layout.innerWidth - inset.right &&
            box.bottom <= layout.innerHeight - inset.bottom,
            `${phone.label}: "${name}" is on screen inside the safe area (${JSON.stringify(box)}, ${JSON.stringify(inset)})`);
      const apart = box.right <= stage.left || box.left >= stage.right || box.bottom <= stage.top || box.top >= stage.bottom;
      check(apart, `${phone.label}: "${name}" does not cover the view`);
      if (phone.landscape) {
        check(box.right <= stage.left || box.left >= stage.right, `${phone.label}: "${name}" beside the view`);
      } else {
        check(box.top >= stage.bottom, `${phone.label}: "${name}" below the view`);
      }
    }
    check(layout.help.includes(phone.landscape ? 'buttons beside walk and turn' : 'buttons below walk and turn'),
          `${phone.label}: the help line speaks of the buttons: "${layout.help}"`);
    await page.close();
  }

  // Taps, then a hold, then a slide, then two fingers: the frames of the
  // same keys typed.
  {
    const phone = kPhones[1];
    const { page, touch, centre, controlBox, tap } = await openPhone(phone);
    await page.evaluate(() => torveldPage.record());
    const taps = ['Step forward', 'Step forward', 'Turn left', 'Step forward', 'Turn right', 'Turn right',
                  'Step back', 'Step forward'];
    for (const name of taps) await tap(name);
    const tapKeys = taps.map((name) => kNames[name]).join('');
    sameFrames(await page.evaluate(() => torveldPage.recorded()), tapKeys, 'taps');
    check(await page.evaluate(() => torveldPage.indicesBase64()) === await keysScreen(tapKeys),
          'taps: the screen of the same keys played by ?keys=');

    // A hold: the press, then repeats, never before the window's repeat
    // would give them.
    await page.evaluate(() => {
      torveldPage.record();
      window.pressedAt = [];
      addEventListener('pointerdown', () => window.pressedAt.push(performance.now()), { capture: true });
    });
    await touch('touchStart', [centre(await controlBox('Step forward'))]);
    await sleep(1500);
    await touch('touchEnd', []);
    const held = await page.evaluate(() => ({ frames: torveldPage.recorded(), pressedAt: window.pressedAt[0] }));
    check(held.frames.length >= 2, `hold: the held control repeated (${held.frames.length} frames)`);
    held.frames.forEach((frame, i) => {
      if (i > 0) {
        check(frame.at - held.pressedAt >= repeatDueMs(i - 1) - 1,
              `hold: repeat ${i} came ${(frame.at - held.pressedAt).toFixed(0)} ms after the press, ` +
              `not before ${repeatDueMs(i - 1)} ms`);
      }
    });
    const holdKeys = '8'.repeat(held.frames.length);
    sameFrames(held.frames, tapKeys + holdKeys, 'hold', tapKeys.length);

    // A slide from one control to the next without lifting, and a second
    // finger that takes over: one control acts at a time.
    await page.evaluate(() => torveldPage.record());
    const [forward, left, right] = [centre(await controlBox('Step forward')), centre(await controlBox('Turn left')),
                                    centre(await controlBox('Turn right'))];
    await touch('touchStart', [forward]);
    await touch('touchMove', [[(forward[0] + left[0]) / 2, (forward[1] + left[1]) / 2]]);
    await touch('touchMove', [left]);
    await touch('touchMove', [right]);
    await touch('touchEnd', []);
    await touch('touchStart', [forward]);
    await touch('touchStart', [forward, left]);
    await touch('touchEnd', [forward]);
    await touch('touchEnd', []);
    const slid = await page.evaluate(() => torveldPage.recorded());
    sameFrames(slid, tapKeys + holdKeys + '846' + '84', 'slide and a second finger', tapKeys.length + holdKeys.length);
    await page.close();
  }

  // A swipe, a pinch and a double tap over the view scroll and zoom nothing, and draw no
  // frame; the same pinch over the bar (where the page may zoom) shows the
  // emulation can zoom at all.
  {
    const { page, touch } = await openPhone(kPhones[1]);
    const seen = () => page.evaluate(() => ({
      scrollX, scrollY, scale: visualViewport.scale, left: visualViewport.offsetLeft, top: visualViewport.offsetTop,
      frames: torveldPage.frames(),
    }));
    const before = await seen();
    const stage = await (await page.$('#stage')).boundingBox();
    const [cx, cy] = [stage.x + stage.width / 2, stage.y + stage.height / 2];
    await touch('touchStart', [[cx - 20, cy], [cx + 20, cy]]);
    for (let step = 1; step <= 10; step++) await touch('touchMove', [[cx - 20 - 8 * step, cy], [cx + 20 + 8 * step, cy]]);
    await touch('touchEnd', []);
    await touch('touchStart', [[cx, cy - 60]]);
    for (let step = 1; step <= 10; step++) await touch('touchMove', [[cx + 4 * step, cy - 60 + 14 * step]]);
    await touch('touchEnd', []);
    for (let i = 0; i < 2; i++) {  // a double tap
      await touch('touchStart', [[cx, cy]]);
      await touch('touchEnd', []);
      await sleep(60);
    }
    await sleep(300);
    const after = await seen();
    check(JSON.stringify(after) === JSON.stringify(before),
          `a pinch and a swipe over the view leave scroll and zoom: ${JSON.stringify(before)} then ${JSON.stringify(after)}`);
    // The same pinch over the bar, where the page may zoom: the measure
    // above can see a zoom.
    const bar = await (await page.$('#bar')).boundingBox();
    const [bx, by] = [bar.x + bar.width / 2, bar.y + Math.min(20, bar.height / 2)];
    await touch('touchStart', [[bx - 20, by], [bx + 20, by]]);
    for (let step = 1; step <= 10; step++) await touch('touchMove', [[bx - 20 - 8 * step, by], [bx + 20 + 8 * step, by]]);
    await touch('touchEnd', []);
    await sleep(300);
    const zoomed = await seen();
    check(zoomed.scale > 1.05, `the bar may zoom, so the measure sees a zoom (${zoomed.scale})`);
    await page.close();
  }

  // The editor by finger: a stroke paints every cell it crosses and
  // scrolls nothing; one that starts on a cell holding the brush paints
  // too, by finger and by mouse. The map fits the panel at 320 px; the
  // brushes and Undo stay in reach; showing the link moves nothing.
  for (const phone of [{ label: '320 x 568', width: 320, height: 568, landscape: false }, kPhones[1]]) {
    const { page, touch, centre, tap } = await openPhone(phone, '', `
      window.shared = [];
      navigator.share = async (data) => { window.shared.push(data); };
      navigator.canShare = () => true;`);
    await page.evaluate(() => document.getElementById('edit').click());
    await page.waitForFunction(() => torveldPage.editor.mapBox() !== null);
    const fits = await page.evaluate(() => {
      const map = document.getElementById('map').getBoundingClientRect();
      const panel = document.getElementById('editor').getBoundingClientRect();
      return { map: map.toJSON(), panel: panel.toJSON(), scrollWidth: document.documentElement.scrollWidth, innerWidth };
    });
    check(fits.map.left >= fits.panel.left && fits.map.right <= fits.panel.right && fits.map.width >= 128 &&
          fits.scrollWidth <= fits.innerWidth,
          `${phone.label}: the map fits the panel (${JSON.stringify(fits)})`);
    // The whole map in the panel, and beside it Undo, Redo and the brushes.
    const reach = await page.evaluate(() => {
      const panel = document.getElementById('editor').getBoundingClientRect();
      const within = (id) => {
        const box = document.getElementById(id).getBoundingClientRect();
        return box.top >= panel.top - 1 && box.bottom <= panel.bottom + 1 && box.height > 0;
      };
      return { map: within('map'), undo: within('undo'), redo: within('redo'), brushes: within('brushes') };
    });
    check(reach.map && reach.undo && reach.redo && reach.brushes, `${phone.label}: Undo, Redo and the brushes in reach (${JSON.stringify(reach)})`);

    const cellPoint = async (x, y) => {
      const box = await page.evaluate(() => torveldPage.editor.mapBox());
      return [box.canvas.x + ((x - box.minX) * box.size + box.size / 2) * box.scale,
              box.canvas.y + ((y - box.minY) * box.size + box.size / 2) * box.scale];
    };
    const chooseBrush = async (character) => {
      const box = await (await page.$(`#brushes button[data-brush="${character}"]`)).boundingBox();
      await touch('touchStart', [centre(box)]);
      await touch('touchEnd', []);
    };
    const mapFile = async () => Buffer.from(await page.evaluate(() => torveldPage.file('MAP.DAT')), 'base64').toString('latin1');
    const scrolled = () => page.evaluate(() => [scrollX, scrollY, document.getElementById('editor').scrollTop]);
    const stroke = async (cells, finger) => {
      const points = [];
      for (const [x, y] of cells) points.push(await cellPoint(x, y));
      if (finger) {
        await touch('touchStart', [points[0]]);
        for (let i = 1; i < points.length; i++) {
          for (let s = 1; s <= 3; s++) {
            const [ax, ay] = points[i - 1];
            const [bx, by] = points[i];
            await touch('touchMove', [[ax + ((bx - ax) * s) / 3, ay + ((by - ay) * s) / 3]]);
          }
        }
        await touch('touchEnd', []);
      } else {
        await page.mouse.move(...points[0]);
        await page.mouse.down();
        for (let i = 1; i < points.length; i++) await page.mouse.move(...points[i], { steps: 3 });
        await page.mouse.up();
      }
    };
    let cells = sampleCells;
    const scrollBefore = await scrolled();
    await chooseBrush('5');
    // Row 13 of the sample is floor from column 4 to 7.
    const row = [[4, 13], [5, 13], [6, 13], [7, 13]];
    await stroke(row, true);
    cells = withCells(cells, row, '5');
    check(await mapFile() === mapText(cells), `${phone.label}: a finger stroke paints four cells of MAP.DAT`);
    check(JSON.stringify(await scrolled()) === JSON.stringify(scrollBefore),
          `${phone.label}: the stroke scrolled nothing (${scrollBefore} then ${await scrolled()})`);
    // Starting on a cell that holds the brush already: by finger, then by mouse.
    for (const [finger, line] of [[true, [[7, 13], [7, 14], [8, 14]]], [false, [[8, 14], [9, 14], [10, 14]]]]) {
      await stroke(line, finger);
      cells = withCells(cells, line, '5');
      check(await mapFile() === mapText(cells),
            `${phone.label}: a ${finger ? 'finger' : 'mouse'} stroke that starts on a cell holding the brush paints every cell`);
    }
    // Sharing: the share sheet here; the map does not move.
    await page.$eval('#share', (button) => button.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
    const mapBefore = await page.evaluate(() => document.getElementById('map').getBoundingClientRect().toJSON());
    await tap('Step forward');  // the controls stay usable while editing
    const share = await (await page.$('#share')).boundingBox();
    await touch('touchStart', [centre(share)]);
    await touch('touchEnd', []);
    await page.waitForFunction(() => window.shared.length === 1);
    const shared = await page.evaluate(() => ({ data: window.shared[0], map: document.getElementById('map').getBoundingClientRect().toJSON() }));
    check(shared.data.url === `${origin}#map=${cells}`, `${phone.label}: the share sheet gets the link ${shared.data.url}`);
    check(JSON.stringify(shared.map) === JSON.stringify(mapBefore), `${phone.label}: showing the link does not move the map`);
    await page.close();
  }

  // Without a share sheet: the clipboard, and the map stays put.
  {
    await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write',
                                                                       'clipboard-sanitized-write']);
    const page = await newPage(browser, { shared: true });  // where the permissions are
    await page.evaluateOnNewDocument('delete Navigator.prototype.share; delete Navigator.prototype.canShare;');
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(origin);
    await pageWalking(page);
    await page.click('#edit');
    const mapBefore = await page.evaluate(() => document.getElementById('map').getBoundingClientRect().toJSON());
    await page.click('#share');
    await page.waitForFunction(() => document.getElementById('editornote').textContent !== '');
    const after = await page.evaluate(async () => ({
      note: document.getElementById('editornote').textContent,
      copied: await navigator.clipboard.readText(),
      link: document.getElementById('sharelink').value,
      map: document.getElementById('map').getBoundingClientRect().toJSON(),
    }));
    check(after.note.startsWith('The link is copied') && after.copied === after.link && after.link.includes('#map='),
          `without a share sheet the link is copied (${after.note}; ${after.copied})`);
    check(JSON.stringify(after.map) === JSON.stringify(mapBefore), 'showing the copied link does not move the map');
    // A desktop: no controls, the keys in the help line; ?touch=1 shows them.
    check(await page.evaluate(() => !document.getElementById('play').classList.contains('controls') &&
                              document.getElementById('status').textContent.includes('8 2 walk')),
          'a desktop page shows no controls and names the keys');
    await page.goto(`${origin}?touch=1`);
    await pageWalking(page);
    check(await page.evaluate(() => document.getElementById('play').classList.contains('controls')), '?touch=1 shows the controls');
    await page.close();
  }

  // The toggle is remembered; ?touch=0 hides the controls on a phone.
  {
    const { page } = await openPhone(kPhones[0]);
    await page.click('#controls-toggle');
    check(await page.evaluate(() => !document.getElementById('play').classList.contains('controls') &&
                              document.getElementById('status').textContent.includes('8 2 walk')),
          'the toggle hides the controls and the help line names the keys');
    await page.reload();
    await pageWalking(page);
    check(await page.evaluate(() => !document.getElementById('play').classList.contains('controls')), 'the toggle is remembered');
    await page.click('#controls-toggle');
    await page.goto(`${origin}?touch=0`);
    await pageWalking(page);
    check(await page.evaluate(() => !document.getElementById('play').classList.contains('controls')), '?touch=0 hides the controls');
    await page.close();
  }

  // Gamepads: recorded states at the navigator.getGamepads boundary, each
  // held for a while; the frames of the same keys.
  {
    const page = await newPage(browser);
    await page.evaluateOnNewDocument(`
      window.pads = [];
      Object.defineProperty(Navigator.prototype, 'getGamepads', { value: () => window.pads, configurable: true });`);
    page.on('pageerror', (error) => check(false, `gamepad: page error: ${error.message}`));
    await page.setViewport({ width: 960, height: 720 });
    await page.goto(origin);
    await pageWalking(page);
    const setPad = (state) => page.evaluate((pad) => {
      const buttons = Array.from({ length: 17 }, (_, i) => ({ pressed: pad.buttons.includes(i), value: pad.buttons.includes(i) ? 1 : 0 }));
      window.pads = [{ id: pad.id, index: 0, connected: true, mapping: pad.mapping, buttons, axes: pad.axes, timestamp: performance.now() }];
      if (!window.padAnnounced) {
        window.padAnnounced = true;
        dispatchEvent(new Event('gamepadconnected'));
      }
    }, state);
    const standard = (buttons, axes = [0, 0, 0, 0]) => ({ id: 'Recorded pad (STANDARD GAMEPAD)', mapping: 'standard', buttons, axes });
    await page.evaluate(() => torveldPage.record());
    // [state, ms held, the keys it gives]: d-pad, stick, d-pad and stick
    // at once (one acts), B.
    const recording = [
      [standard([12]), 120, '8'], [standard([]), 120, ''], [standard([12]), 120, '8'], [standard([]), 120, ''],
      [standard([14]), 120, '4'], [standard([]), 120, ''], [standard([], [0, -0.9, 0, 0]), 120, '8'],
      [standard([], [0.2, 0.1, 0, 0]), 120, ''], [standard([], [0.95, 0.3, 0, 0]), 120, '6'], [standard([]), 120, ''],
      [standard([], [0, 0.8, 0, 0]), 120, '2'], [standard([15], [0, 0.8, 0, 0]), 120, '6'], [standard([]), 120, ''],
    ];
    let keys = '';
    for (const [state, ms, gives] of recording) {
      await setPad(state);
      await sleep(ms);
      keys += gives;
    }
    sameFrames(await page.evaluate(() => torveldPage.recorded()), keys, 'gamepad: d-pad and stick');
    // A held direction repeats, as a held key.
    await page.evaluate(() => torveldPage.record());
    await setPad(standard([13]));
    await sleep(1400);
    await setPad(standard([]));
    await sleep(100);
    const held = await page.evaluate(() => torveldPage.recorded());
    check(held.length >= 2, `gamepad: a held d-pad repeats (${held.length} frames)`);
    sameFrames(held, keys + '2'.repeat(held.length), 'gamepad: held', keys.length);
    // B ends the walk, as Escape.
    await setPad(standard([1]));
    await sleep(150);
    await setPad(standard([]));
    check(await page.evaluate(() => torveldPage.state()) === 'ended', 'gamepad: B gives Escape');
    await page.close();
  }
  // A pad without the standard mapping: ignored, with one note.
  {
    const page = await newPage(browser);
    await page.evaluateOnNewDocument(`
      const buttons = Array.from({ length: 17 }, (_, i) => ({ pressed: i === 12, value: i === 12 ? 1 : 0 }));
      const pad = { id: 'Odd pad', index: 0, connected: true, mapping: '', buttons, axes: [0, -1], timestamp: 0 };
      Object.defineProperty(Navigator.prototype, 'getGamepads', { value: () => [pad], configurable: true });`);
    await page.setViewport({ width: 960, height: 720 });
    await page.goto(origin);
    await pageWalking(page);
    await page.evaluate(() => dispatchEvent(new Event('gamepadconnected')));
    await sleep(300);
    const first = await page.evaluate(() => document.getElementById('error').textContent);
    await page.evaluate(() => { document.getElementById('error').textContent = ''; });
    await sleep(300);
    const again = await page.evaluate(() => ({ text: document.getElementById('error').textContent, frames: torveldPage.frames() }));
    check(first.includes('"Odd pad" has no standard mapping') && again.text === '' && again.frames === 1,
          `a pad without the standard mapping is ignored with one note ("${first}", then "${again.text}", ${again.frames} frames)`);
    await page.close();
  }
} finally {
  await close();
}

finish('touch test');
