// The page's world editor in a real browser: headless Chromium, real mouse
// and key events. Cells painted and the bytes of MAP.DAT read back; undo and
// redo by keys and buttons; a texture replaced from a PNG and compared with
// `torveld-tool textures import` of the same picture; a colour changed; the
// world downloaded as a zip and its three files read out of it; then the
// native program walked on that world with the same keys as the page, every
// frame identical. Share links (good and malformed), the checks panel against
// `torveld-tool check` on a table of broken maps, and the time from a
// painted cell to the new view.
//
//   node editor_test.mjs SITE_DIR TORVELD TORVELD_TOOL
/* global torveldPage */  // set up in the page by page_hooks.js
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { inflateRawSync } from 'node:zlib';
import { decode, encode } from 'fast-png';
import { check, finish, mapCells, mapText, nativeRunner, newPage, pageWalking, sampleWorld, screenOf, startBrowser,
         testArguments, walk, walkAndCompare, withCell, workDirectory, worldMaker } from './support.mjs';

const [siteArg, torveldArg, toolArg] = testArguments('node editor_test.mjs SITE_DIR TORVELD TORVELD_TOOL');
const site = resolve(siteArg);
const tool = resolve(toolArg);
const work = workDirectory('editor');
const native = nativeRunner(resolve(torveldArg), work);

const sample = sampleWorld(tool, work);
const sampleFile = (name) => readFileSync(join(sample, name));
const sampleCells = mapCells(sampleFile('MAP.DAT'));
const makeWorld = worldMaker(work);
const onSample = (cells) => makeWorld({
  'MAP.DAT': mapText(cells), 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'), 'TEXTURE.PAL': sampleFile('TEXTURE.PAL'),
});

// The entries of a zip, read with node's own inflate (stored or deflated).
function unzip(bytes) {
  const data = Buffer.from(bytes);
  const files = {};
  let end = data.length - 22;
  while (end >= 0 && data.readUInt32LE(end) !== 0x06054b50) end--;
  if (end < 0) throw new Error('no end of central directory');
  let at = data.readUInt32LE(end + 16);
  for (let n = data.readUInt16LE(end + 10); n > 0; n--) {
    if (data.readUInt32LE(at) !== 0x02014b50) throw new Error('bad central directory');
    const method = data.readUInt16LE(at + 10);
    const packedSize = data.readUInt32LE(at + 20);
    const size = data.readUInt32LE(at + 24);
    const nameLength = data.readUInt16LE(at + 28);
    const extra = data.readUInt16LE(at + 30) + data.readUInt16LE(at + 32);
    const local = data.readUInt32LE(at + 42);
    const name = data.toString('utf8', at + 46, at + 46 + nameLength);
    const start = local + 30 + data.readUInt16LE(local + 26) + data.readUInt16LE(local + 28);
    const packed = data.subarray(start, start + packedSize);
    files[name] = method === 0 ? Buffer.from(packed) : inflateRawSync(packed);
    if (files[name].length !== size) throw new Error(`${name}: ${files[name].length} bytes, not ${size}`);
    at += 46 + nameLength + extra;
  }
  return files;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const spread = (list) => `${Math.min(...list).toFixed(2)}..${Math.max(...list).toFixed(2)}`;

const { browser, origin, close } = await startBrowser({ site, work });
const foreign = [];

async function openPage(path = '') {
  const page = await newPage(browser);
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin) && !url.startsWith('blob:') && !url.startsWith('data:')) foreign.push(url);
  });
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(origin + path);
  await pageWalking(page);
  return page;
}

const file = async (page, name) => Buffer.from(await page.evaluate((n) => torveldPage.file(n), name), 'base64');
const steps = (page) => page.evaluate(() => torveldPage.editor.steps());

// The centre of map cell (x, y) on the screen, as the panel draws it now.
async function cellPoint(page, x, y) {
  const box = await page.evaluate(() => torveldPage.editor.mapBox());
  return {
    x: box.canvas.x + ((x - box.minX) * box.size + box.size / 2) * box.scale,
    y: box.canvas.y + ((y - box.minY) * box.size + box.size / 2) * box.scale,
  };
}
async function clickCell(page, x, y) {
  const point = await cellPoint(page, x, y);
  await page.mouse.click(point.x, point.y);
}
async function chooseBrush(page, character) {
  await page.click(`#brushes button[data-brush="${character}"]`);
}
async function withControl(page, action) {
  await page.keyboard.down('ControlLeft');
  await action();
  await page.keyboard.up('ControlLeft');
}
const undoKey = (page) => withControl(page, () => page.keyboard.press('KeyZ'));
const redoKey = (page) => withControl(page, async () => {
  await page.keyboard.down('ShiftLeft');
  await page.keyboard.press('KeyZ');
  await page.keyboard.up('ShiftLeft');
});
const redoKeyY = (page) => withControl(page, () => page.keyboard.press('KeyY'));

// The page's screen against the native program's last frame for `keys` on `world`.
async function sameAsNative(page, world, keys, label) {
  const expected = native(world, keys).frames.at(-1);
  const shown = await screenOf(page);
  return check(Buffer.from(shown.indices, 'base64').equals(expected.indices), `${label}: palette indices`) &&
         check(Buffer.from(shown.rgb, 'base64').equals(expected.rgb), `${label}: canvas RGB`);
}

// torveld-tool check on a world, run in its directory, as lines.
function toolCheck(world) {
  const run = spawnSync(tool, ['check', '.'], { cwd: world, encoding: 'utf8' });
  return run.stdout.split('\n').filter(Boolean);
}

// A 64 x 64 picture: smooth ramps and a few hard edges, colours the palette
// does not all hold.
const picture = { width: 64, height: 64, channels: 3, depth: 8, data: new Uint8Array(64 * 64 * 3) };
for (let y = 0; y < 64; y++) {
  for (let x = 0; x < 64; x++) {
    const i = 3 * (y * 64 + x);
    picture.data[i] = (x * 4) & 255;
    picture.data[i + 1] = (y * 4) & 255;
    picture.data[i + 2] = (x ^ y) & 8 ? 200 : 40;
  }
}
const picturePath = join(work, 'picture.png');
writeFileSync(picturePath, encode(picture));

let framesCompared = 0;
const figures = {};
try {
  const page = await openPage();
  await page.click('#edit');
  check(await page.$eval('#editor', (panel) => !panel.hidden && panel.getBoundingClientRect().width > 300),
        'Edit opens the panel beside the view');
  // The panel draws the rays the caster recorded: every column ends on the
  // face of a wall cell, in the closed sample world.
  const rays = await page.evaluate(() => torveldPage.editor.rays());
  check(rays.length === 320 && rays.every((end) => end.distance > 0 && end.distance < 1000000),
        'the rays of the first frame all hit');
  await page.keyboard.press('Digit8');
  await page.keyboard.press('Digit8');

  // Painting: a click, then a drag over three cells, each one step.
  await chooseBrush(page, '7');
  await clickCell(page, 9, 9);
  const afterClick = withCell(sampleCells, 9, 9, '7');
  check((await file(page, 'MAP.DAT')).toString('latin1') === mapText(afterClick), 'a click paints MAP.DAT');
  await chooseBrush(page, '5');
  const from = await cellPoint(page, 12, 12);
  const to = await cellPoint(page, 14, 12);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
  let painted = afterClick;
  for (const x of [12, 13, 14]) painted = withCell(painted, x, 12, '5');
  const mapBytes = await file(page, 'MAP.DAT');
  check(mapBytes.toString('latin1') === mapText(painted) && mapBytes.length === 16 * 18,
        `a drag paints three cells: MAP.DAT is 16 lines of 16 characters, CR LF (${JSON.stringify(mapBytes.toString('latin1').slice(176, 194))})`);
  check(JSON.stringify(await steps(page)) === JSON.stringify({ undo: 2, redo: 0 }), 'a click and a drag are two steps');
  check(await page.evaluate(() => torveldPage.frames()) === 3, 'painting draws no frame of the walk');
  // The view after painting: the engine's, from where the player stands.
  framesCompared += await sameAsNative(page, onSample(painted), '88', 'the view on the painted map');

  // Undo and redo: keys and buttons, to the sample's map and back.
  const mapIs = async (cells, what) => check((await file(page, 'MAP.DAT')).toString('latin1') === mapText(cells), what);
  await undoKey(page);
  await mapIs(afterClick, 'Ctrl+Z undoes the drag');
  await redoKey(page);
  await mapIs(painted, 'Ctrl+Shift+Z redoes it');
  await undoKey(page);
  await undoKey(page);
  await mapIs(sampleCells, 'Ctrl+Z twice: the sample map');
  framesCompared += await sameAsNative(page, sample, '88', 'the view after undoing');
  await redoKeyY(page);
  await redoKeyY(page);
  await mapIs(painted, 'Ctrl+Y twice: the painted map again');
  await page.click('#undo');
  await mapIs(afterClick, 'the Undo button');
  await page.click('#redo');
  await mapIs(painted, 'the Redo button');

  // The checks while painting: an opening in the border, as the tool says it.
  await chooseBrush(page, '0');
  await clickCell(page, 16, 7);
  painted = withCell(painted, 16, 7, '0');
  const panelChecks = await page.evaluate(() => torveldPage.editor.checks());
  check(panelChecks.some((line) => line.startsWith('MAP.DAT:7:16: warning: the border is open')),
        `the panel sees the open border: ${panelChecks.join(' | ')}`);
  check(JSON.stringify(panelChecks) === JSON.stringify(toolCheck(onSample(painted))),
        'the panel says what torveld-tool check says of the painted map');
  await undoKey(page);
  painted = withCell(painted, 16, 7, '3');
  painted = (await file(page, 'MAP.DAT')).toString('latin1').split('\r\n').slice(0, 16).join('');

  // The player's own cell painted: the view stays (the walks start at its
  // edges and never read it), and the next step goes on as on open floor
  // (the collision test reads only the cells beside the player's).
  const before = await screenOf(page);
  const standing = await page.evaluate(() => torveldPage.editor.player());
  await chooseBrush(page, '4');
  await clickCell(page, Math.floor(standing.x / 64), Math.floor(standing.y / 64));
  check((await screenOf(page)).indices === before.indices, 'painting the player\'s own cell leaves the view as it was');
  await page.keyboard.press('Digit8');
  const moved = await page.evaluate(() => torveldPage.editor.player());
  check(moved.y === standing.y + 15 && moved.x === standing.x, `the next step goes on (${JSON.stringify(moved)})`);
  await undoKey(page);

  // A texture replaced from a PNG: texture 3 as `textures import` makes it
  // from an RGB sheet holding the same picture.
  await page.click('#textures canvas[data-texture="3"]');
  const stepsBefore = (await steps(page)).undo;
  await (await page.$('#picture')).uploadFile(picturePath);
  await page.waitForFunction((n) => torveldPage.editor.steps().undo > n, {}, stepsBefore);
  const textures = await file(page, 'TEXTURE.DAT');
  const sheetPath = join(work, 'sheet.png');
  spawnSync(tool, ['textures', 'export', join(sample, 'TEXTURE.DAT'), join(sample, 'TEXTURE.PAL'), sheetPath]);
  const sheet = decode(readFileSync(sheetPath));
  const rgbSheet = { width: 448, height: 128, channels: 3, depth: 8, data: new Uint8Array(448 * 128 * 3) };
  for (let p = 0; p < 448 * 128; p++) rgbSheet.data.set(sheet.palette[sheet.data[p]].slice(0, 3), 3 * p);
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 64; x++) rgbSheet.data.set(picture.data.subarray(3 * (y * 64 + x), 3 * (y * 64 + x) + 3), 3 * (y * 448 + 128 + x));
  }
  writeFileSync(join(work, 'rgb-sheet.png'), encode(rgbSheet));
  const imported = join(work, 'imported.dat');
  check(spawnSync(tool, ['textures', 'import', join(work, 'rgb-sheet.png'), join(sample, 'TEXTURE.PAL'), imported]).status === 0,
        'torveld-tool textures import of the RGB sheet');
  const texture3 = (bytes) => bytes.subarray(2 * 4096, 3 * 4096);
  check(textures.length === 57351 && texture3(textures).equals(texture3(readFileSync(imported))),
        'the replaced texture is what textures import makes of the same picture');
  check(!texture3(textures).equals(texture3(sampleFile('TEXTURE.DAT'))), 'texture 3 changed');
  const otherTextures = (bytes) => Buffer.concat([bytes.subarray(0, 2 * 4096), bytes.subarray(3 * 4096)]);
  check(otherTextures(textures).equals(otherTextures(sampleFile('TEXTURE.DAT'))), 'the other textures stay');

  // A colour: the ceiling's entry 36, typed into the swatch's fields.
  const swatches = await page.$('#swatches');
  const swatchBox = await swatches.boundingBox();
  await page.mouse.click(swatchBox.x + (4 + 0.5) * (swatchBox.width / 16), swatchBox.y + (2 + 0.5) * (swatchBox.height / 16));
  check(await page.$eval('#entry', (element) => element.textContent) === '36', 'the swatch of entry 36 is chosen');
  for (const [id, value] of [['#red', '63'], ['#green', '0'], ['#blue', '0']]) {
    await page.click(id, { clickCount: 3 });
    await page.keyboard.type(value);
    await page.keyboard.press('Tab');
  }
  const palette = await file(page, 'TEXTURE.PAL');
  const expectedPalette = Buffer.from(sampleFile('TEXTURE.PAL'));
  expectedPalette.set([63, 0, 0], 3 * 36);
  check(palette.equals(expectedPalette), 'TEXTURE.PAL holds entry 36 as (63, 0, 0), the rest as it was');
  const shown = await screenOf(page);
  const shownIndices = Buffer.from(shown.indices, 'base64');
  const shownRgb = Buffer.from(shown.rgb, 'base64');
  const ceiling = shownIndices.indexOf(36, 320 * 20);
  check(ceiling > 0 && shownRgb[3 * ceiling] === 255 && shownRgb[3 * ceiling + 1] === 0 && shownRgb[3 * ceiling + 2] === 0,
        'the view shows the ceiling in the new colour');

  // Download world: one zip with the three files as the page holds them.
  const zipped = await page.evaluate(async () => {
    const saved = new Promise((resolveSave) => {
      HTMLAnchorElement.prototype.click = function () { resolveSave([this.href, this.download]); };
    });
    document.getElementById('download').click();
    const [href, name] = await saved;
    return { name, bytes: Array.from(new Uint8Array(await (await fetch(href)).arrayBuffer())) };
  });
  check(zipped.name === 'torveld-world.zip', `the download's name ${zipped.name}`);
  const files = unzip(zipped.bytes);
  check(JSON.stringify(Object.keys(files).sort()) === JSON.stringify(['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL']),
        `the zip holds the three files: ${Object.keys(files)}`);
  check(files['MAP.DAT']?.equals(await file(page, 'MAP.DAT')) && files['MAP.DAT'].toString('latin1') === mapText(painted),
        'the zip\'s MAP.DAT is the painted map');
  check(files['TEXTURE.DAT']?.equals(textures), 'the zip\'s TEXTURE.DAT has the new texture');
  check(files['TEXTURE.PAL']?.equals(expectedPalette), 'the zip\'s TEXTURE.PAL has the new colour');

  // The world made in the page, in the native program: the same walk, the
  // same frames.
  const made = makeWorld(files);
  await page.click('#walkstart');
  check(await page.evaluate(() => torveldPage.frames()) === 1, 'Walk from the start starts afresh');
  framesCompared += await walkAndCompare(page, native, made, walk(60, 9), 'the world made in the page');

  // Share link: the map in the fragment; with ?keys= it plays on that map.
  await page.click('#share');
  const link = await page.$eval('#sharelink', (field) => field.value);
  check(link === `${origin}#map=${painted}`, `the share link ${link}`);
  await page.close();
  const linked = onSample(painted);
  const keyed = await openPage(`index.html?keys=8886${link.slice(link.indexOf('#'))}`);
  await keyed.waitForFunction(() => document.documentElement.dataset.screen !== undefined);
  const contract = await keyed.evaluate(() => ({ ...document.documentElement.dataset, world: torveldPage.world() }));
  const expected = native(linked, '8886');
  check(Number(contract.frames) === expected.frames.length, `the link's ?keys=: data-frames ${contract.frames}`);
  check(Buffer.from(contract.screen, 'base64').equals(expected.frames.at(-1).indices),
        'the link\'s ?keys=: data-screen is the native program\'s last frame on that map');
  if (Number(contract.frames) === expected.frames.length) framesCompared++;
  await keyed.close();
  for (const [label, fragment] of [['a cell that is no digit', '#map=' + sampleCells.slice(0, 40) + 'x' + sampleCells.slice(41)],
                                   ['255 cells', '#map=' + sampleCells.slice(1)],
                                   ['no cells', '#map=']]) {
    const bad = await openPage(`index.html${fragment}`);
    const line = await bad.evaluate(() => torveldPage.errorLine());
    check(/cannot be opened/.test(line) && /sample world/.test(line), `${label}: the page says so: "${line}"`);
    check(await bad.evaluate(() => torveldPage.world()) === '/sample-world', `${label}: the sample world comes up`);
    framesCompared += await sameAsNative(bad, sample, '', `${label}: the sample world's first frame`);
    await bad.close();
  }

  // A map the program stops on (15 lines), opened, seen in the checks, and
  // mended by painting: the next walk starts on the 16 lines written.
  {
    const mending = await openPage();
    const cut = mapText(sampleCells).split('\r\n').slice(0, 15).join('\r\n') + '\r\n';
    const world = makeWorld({ 'MAP.DAT': cut, 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'),
                              'TEXTURE.PAL': sampleFile('TEXTURE.PAL') });
    await (await mending.$('#files')).uploadFile(...['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map((name) => join(world, name)));
    await mending.waitForFunction(() => torveldPage.world() !== '/sample-world');
    check(await mending.evaluate(() => torveldPage.state()) === 'reporting', 'a 15-line map stops the run');
    await mending.click('#edit');
    const said = await mending.evaluate(() => torveldPage.editor.checks());
    check(JSON.stringify(said) === JSON.stringify(toolCheck(world)), `the panel on the 15-line map: ${said.join(' | ')}`);
    await chooseBrush(mending, '2');
    await clickCell(mending, 5, 16);
    const mended = withCell(sampleCells.slice(0, 240) + '0'.repeat(16), 5, 16, '2');
    check((await file(mending, 'MAP.DAT')).toString('latin1') === mapText(mended), 'painting writes the 16 lines');
    await mending.click('#walkstart');
    check(await mending.evaluate(() => torveldPage.state()) === 'walking', 'the mended map walks');
    framesCompared += await sameAsNative(mending, onSample(mended), '', 'the mended map\'s first frame');
    await mending.close();
  }

  // On a narrow screen the panel goes below the view, and the map still paints.
  {
    const narrow = await openPage();
    await narrow.setViewport({ width: 640, height: 900 });
    await narrow.click('#edit');
    const [stage, panel] = await narrow.evaluate(() => ['stage', 'editor'].map((id) =>
      document.getElementById(id).getBoundingClientRect().toJSON()));
    check(panel.top >= stage.bottom - 1 && panel.width > 500, `the panel is below the view on a narrow screen (${panel.top}, ${stage.bottom})`);
    await chooseBrush(narrow, '8');
    await clickCell(narrow, 8, 8);
    check((await file(narrow, 'MAP.DAT')).toString('latin1') === mapText(withCell(sampleCells, 8, 8, '8')),
          'painting on a narrow screen');
    await narrow.close();
  }

  // The checks panel and torveld-tool check, on maps the page can hold.
  const broken = [
    ['no start marker', sampleCells.replace('A', '0')],
    ['the start walled in', withCell(withCell(sampleCells, 3, 2, '1'), 2, 3, '1')],
    ['open border', withCell(withCell(withCell(sampleCells, 1, 5, '0'), 8, 16, '0'), 16, 16, '0')],
    ['value 9 faces', withCell(withCell(sampleCells, 5, 5, '9'), 6, 5, '9')],
    ['two markers', withCell(sampleCells, 9, 9, 'A')],
    ['eleven 9s', sampleCells.replace(/0/g, (zero, at) => (at > 100 && at < 150 && at % 4 === 0 ? '9' : zero))],
    ['an open world', '0'.repeat(256)],
  ];
  const checker = await openPage();
  await checker.click('#edit');
  for (const [label, cells] of broken) {
    const previous = await checker.evaluate(() => torveldPage.world());
    await checker.evaluate((hash) => { location.hash = hash; }, `#map=${cells}`);
    await checker.waitForFunction((p) => torveldPage.world() !== p, {}, previous);
    const panel = await checker.evaluate(() => torveldPage.editor.checks());
    const said = toolCheck(onSample(cells));
    check(JSON.stringify(panel) === JSON.stringify(said),
          `${label}: the panel ${JSON.stringify(panel)} against torveld-tool check ${JSON.stringify(said)}`);
    check(panel.length > 1, `${label}: the panel has findings`);
  }
  // Beyond the map: in the open world the rays leave the 16 x 16 grid, and
  // the panel draws what the engine reads there.
  const open = await checker.evaluate(() => ({ rays: torveldPage.editor.rays(), box: torveldPage.editor.mapBox() }));
  const outside = open.rays.filter((end) => end.distance < 1000000 && (end.cellX < 1 || end.cellX > 16 || end.cellY < 1 || end.cellY > 16));
  check(outside.length > 0 && open.box.minX <= Math.min(...outside.map((end) => end.cellX)) &&
        open.box.minY <= Math.min(...outside.map((end) => end.cellY)),
        `the rays of the open world end beyond the map (${outside.length}) and the panel shows those cells`);
  await checker.close();

  // The time from a painted cell to the new view: real clicks (timed in the
  // page, from the mouse event to the view and the map drawn), and, in one
  // loop inside the page, a painted cell interleaved with a key's frame.
  const timed = await openPage();
  await timed.click('#edit');
  const clickMs = [];
  for (let i = 0; i < 24; i++) {
    await chooseBrush(timed, i % 2 ? '0' : '3');
    const started = performance.now();
    await clickCell(timed, 4 + (i % 8), 13 + Math.floor(i / 8) % 2);
    clickMs.push(performance.now() - started);
  }
  const inPage = await timed.evaluate(() => {
    const map = document.getElementById('map');
    const box = torveldPage.editor.mapBox();
    const at = (x, y) => ({ clientX: box.canvas.x + ((x - box.minX) * box.size + box.size / 2) * box.scale,
                            clientY: box.canvas.y + ((y - box.minY) * box.size + box.size / 2) * box.scale });
    const paint = [];
    const key = [];
    const handler = [];
    for (let i = 0; i < 120; i++) {
      document.querySelector(`#brushes button[data-brush="${i % 2 ? '2' : '0'}"]`).click();
      let started = performance.now();
      map.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, button: 0, buttons: 1, pointerId: 1,
                                                          pointerType: 'mouse', isPrimary: true, ...at(5, 14) }));
      handler.push(performance.now() - started);
      map.dispatchEvent(new PointerEvent('pointerup', { bubbles: true, button: 0, pointerId: 1,
                                                        pointerType: 'mouse', isPrimary: true }));
      paint.push(performance.now() - started);
      started = performance.now();
      window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyX', key: 'x', bubbles: true }));
      key.push(performance.now() - started);
    }
    return { paint, key, handler };
  });
  figures.paintMs = median(inPage.handler);
  figures.paintSpread = spread(inPage.handler);
  figures.paintWithUndoMs = median(inPage.paint);
  figures.keyMs = median(inPage.key);
  figures.ratio = median(inPage.paint.map((p, i) => p / inPage.key[i]));
  figures.clickMs = median(clickMs);
  check(inPage.handler.length >= 60, `every painted cell timed (${inPage.handler.length})`);
  // Texture replacements, five in a row, from the picture chosen to its
  // undo step.
  const textureMs = [];
  for (let i = 0; i < 5; i++) {
    const n = (await steps(timed)).undo;
    await timed.click(`#textures canvas[data-texture="${1 + i}"]`);
    const started = performance.now();
    await (await timed.$('#picture')).uploadFile(picturePath);
    await timed.waitForFunction((k) => torveldPage.editor.steps().undo > k, {}, n);
    textureMs.push(performance.now() - started);
  }
  figures.textureMs = median(textureMs);
  figures.textureSpread = spread(textureMs);
  check((await steps(timed)).undo >= 100, `at least 100 undo steps kept (${(await steps(timed)).undo})`);
  await timed.close();
  check(foreign.length === 0, `the pages fetched only from their own server: ${foreign.join(', ')}`);
} finally {
  await close();
}

console.log(`editor: frames compared with the native program: ${framesCompared}`);
console.log(`editor: a painted cell to the new view (the page's handler: MAP.DAT written, loaded, ` +
            `view and map drawn): median ${figures.paintMs?.toFixed(2)} ms (${figures.paintSpread}); ` +
            `with the step kept for undo ${figures.paintWithUndoMs?.toFixed(2)} ms, a key's frame ` +
            `${figures.keyMs?.toFixed(2)} ms, ratio ${figures.ratio?.toFixed(2)}; a real click to its answer ` +
            `${figures.clickMs?.toFixed(1)} ms`);
console.log(`editor: a texture replaced from a 64 x 64 PNG: median ${figures.textureMs?.toFixed(2)} ms (${figures.textureSpread})`);
finish('editor test');
