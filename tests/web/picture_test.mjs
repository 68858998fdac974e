// The page's pictures and worlds in a real browser (headless Chromium, real
// clicks, file choosers and link navigations): a texture picture with a
// gamma chunk, chromaticities or a colour profile gives the texels
// `torveld-tool textures import` makes of the same picture; pictures larger
// than the page takes, of every kind it reads the size of, are refused from
// their header with a message; the worlds the page leaves (linked maps, the
// user's files) go from the module's memory.
//
//   node picture_test.mjs SITE_DIR TORVELD_TOOL
/* global torveldPage */  // set up in the page by page_hooks.js
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { decode } from 'fast-png';
import { embeddedProfile, gammaOne, gammaSrgb, pictureHeaders, rgbPng, wideChromaticities } from './pictures.mjs';
import { check, finish, newPage, pageWalking, sampleWorld, startBrowser, testArguments, workDirectory } from './support.mjs';

const [siteArg, toolArg] = testArguments('node picture_test.mjs SITE_DIR TORVELD_TOOL');
const site = resolve(siteArg);
const tool = resolve(toolArg);
const work = workDirectory('picture');
const sample = sampleWorld(tool, work);
const sampleTextures = readFileSync(join(sample, 'TEXTURE.DAT'));
const textureOf = (bytes, t) => bytes.subarray((t - 1) * 4096, t * 4096);

// A 64 x 64 picture of mid-range colours (where a gamma or a change of
// primaries moves every value).
const picture = new Uint8Array(64 * 64 * 3);
for (let y = 0; y < 64; y++) {
  for (let x = 0; x < 64; x++) picture.set([40 + 2 * x, 40 + 2 * y, 100 + ((x * y) & 63)], 3 * (64 * y + x));
}

// The sample's texture sheet as RGB, with the picture in texture t's place.
const sheetPath = join(work, 'sheet.png');
spawnSync(tool, ['textures', 'export', join(sample, 'TEXTURE.DAT'), join(sample, 'TEXTURE.PAL'), sheetPath]);
const sheet = decode(readFileSync(sheetPath));
function sheetWith(t) {
  const rgb = new Uint8Array(448 * 128 * 3);
  for (let p = 0; p < 448 * 128; p++) rgb.set(sheet.palette[sheet.data[p]].slice(0, 3), 3 * p);
  const left = ((t - 1) % 7) * 64;
  const top = Math.floor((t - 1) / 7) * 64;
  for (let y = 0; y < 64; y++) rgb.set(picture.subarray(3 * 64 * y, 3 * 64 * (y + 1)), 3 * ((top + y) * 448 + left));
  return rgb;
}

// The same with an alpha channel: each pixel's own, from clear to opaque.
const withAlpha = (rgb) => {
  const rgba = new Uint8Array((rgb.length / 3) * 4);
  for (let p = 0; p < rgb.length / 3; p++) rgba.set([...rgb.subarray(3 * p, 3 * p + 3), (p * 37) & 255], 4 * p);
  return rgba;
};

// What the tool makes of the picture (its sheet carrying the same chunks,
// and with `channels` 4 an alpha channel) as texture t.
function toolTexture(t, extra, label, channels = 3) {
  const sheetFile = join(work, `sheet-${label}.png`);
  const rgb = sheetWith(t);
  writeFileSync(sheetFile, channels === 4 ? rgbPng(448, 128, withAlpha(rgb), extra, null, 4) : rgbPng(448, 128, rgb, extra));
  const imported = join(work, `imported-${label}.dat`);
  const run = spawnSync(tool, ['textures', 'import', sheetFile, join(sample, 'TEXTURE.PAL'), imported], { encoding: 'utf8' });
  check(run.status === 0, `${label}: torveld-tool textures import (${run.stderr.trim()})`);
  return run.status === 0 ? textureOf(readFileSync(imported), t) : null;
}

const { browser, origin, close } = await startBrowser({ site, work });

async function openPage(path = '') {
  const page = await newPage(browser);
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(origin + path);
  await pageWalking(page);
  return page;
}
const file = async (page, name) => Buffer.from(await page.evaluate((n) => torveldPage.file(n), name), 'base64');
const note = (page) => page.$eval('#editornote', (element) => (element.hidden ? '' : element.textContent));

// The picture in `path` chosen for texture t; resolves with the editor's
// note once it has answered (a new undo step, or a note).
async function replaceTexture(page, t, path) {
  await page.click(`#textures canvas[data-texture="${t}"]`);
  const steps = await page.evaluate(() => torveldPage.editor.steps().undo);
  await page.evaluate(() => {
    const element = document.getElementById('editornote');
    element.textContent = '';
    element.hidden = true;
  });
  await (await page.$('#picture')).uploadFile(path);
  try {
    await page.waitForFunction((n) => torveldPage.editor.steps().undo > n || !document.getElementById('editornote').hidden,
                               { timeout: 20000 }, steps);
  } catch {
    return '(no answer)';
  }
  return note(page);
}

try {
  const page = await openPage();
  await page.click('#edit');

  // The same pixels with colour chunks: each into a texture of its own.
  const colourCases = [
    ['no colour chunks', [], 2],
    ['a gamma of 1.0 (gAMA)', [gammaOne], 3],
    ['wide chromaticities (cHRM, with a gamma of 1/2.2)', [wideChromaticities, gammaSrgb], 4],
    ['an embedded colour profile (iCCP)', [embeddedProfile], 5],
    ['all three', [gammaOne, wideChromaticities, embeddedProfile], 6],
    ['translucent pixels (an alpha channel)', [], 8, 4],
  ];
  const plain = toolTexture(2, [], 'plain');
  for (const [label, extra, t, channels = 3] of colourCases) {
    const path = join(work, `picture-${t}.png`);
    writeFileSync(path, channels === 4 ? rgbPng(64, 64, withAlpha(picture), extra, null, 4) : rgbPng(64, 64, picture, extra));
    const said = await replaceTexture(page, t, path);
    const expected = toolTexture(t, extra, `colour-${t}`, channels);
    const shown = textureOf(await file(page, 'TEXTURE.DAT'), t);
    check(!shown.equals(textureOf(sampleTextures, t)), `${label}: texture ${t} replaced (${said})`);
    if (expected) {
      let unlike = 0;
      for (let i = 0; i < 4096; i++) unlike += shown[i] !== expected[i];
      check(unlike === 0, `${label}: the page's texels are the tool's (${unlike} of 4,096 unlike)`);
      check(expected.equals(plain), `${label}: the tool ignores the chunks`);
    }
  }

  // Pictures larger than the page takes, refused from their header: the
  // texture stays, and the message gives the size.
  const huge = pictureHeaders(20000, 30000);
  const sizeCases = [
    ['a PNG one pixel too wide', rgbPng(4097, 1, new Uint8Array(4097 * 3)), '4,097 x 1 pixels, larger than the 4,096 x 4,096'],
    ['a PNG one pixel too high', rgbPng(1, 4097, new Uint8Array(4097 * 3)), '1 x 4,097 pixels, larger than'],
    ['a PNG of 20,000 x 30,000', huge.png, '20,000 x 30,000 pixels, larger than'],
    ['a JPEG of 20,000 x 30,000', huge.jpeg, '20,000 x 30,000 pixels, larger than'],
    ['a WebP of 20,000 x 30,000', huge.webp, '20,000 x 30,000 pixels, larger than'],
    ['a BMP of 20,000 x 30,000', huge.bmp, '20,000 x 30,000 pixels, larger than'],
    ['a text file', Buffer.from('not a picture at all\n'.repeat(10)), 'not a PNG, JPEG, WebP or BMP picture'],
  ];
  for (const [label, bytes, expected] of sizeCases) {
    const path = join(work, 'refused.png');
    writeFileSync(path, bytes);
    const before = await file(page, 'TEXTURE.DAT');
    const said = await replaceTexture(page, 7, path);
    check(said.includes(expected) && said.startsWith('refused.png: '), `${label}: refused with "${expected}" (${said})`);
    check((await file(page, 'TEXTURE.DAT')).equals(before), `${label}: TEXTURE.DAT unchanged`);
  }
  // The largest the page takes is taken.
  const widest = join(work, 'widest.png');
  writeFileSync(widest, rgbPng(4096, 2, new Uint8Array(4096 * 2 * 3).fill(200)));
  const said = await replaceTexture(page, 7, widest);
  check(!textureOf(await file(page, 'TEXTURE.DAT'), 7).equals(textureOf(sampleTextures, 7)),
        `a PNG of 4,096 x 2 replaces texture 7 (${said})`);
  await page.close();

  // The worlds in the module's memory: only the one shown, and the sample's.
  // A walled map with one pillar, a different cell for each n (n < 196).
  const cells = (n) => Array.from({ length: 256 }, (_, i) => {
    const x = i % 16;
    const y = Math.floor(i / 16);
    if (x === 0 || y === 0 || x === 15 || y === 15) return '1';
    return (y - 1) * 14 + (x - 1) === n ? '2' : '0';
  }).join('');
  const linked = await openPage('#map=' + cells(0));
  const held = () => linked.evaluate(() => torveldPage.worlds().filter((name) => name !== 'sample-world').sort());
  const shown = () => linked.evaluate(() => torveldPage.world().slice(1));
  let last = await shown();
  const steps = [];
  for (let n = 1; n <= 40; n++) steps.push([`link ${n}`, async () => linked.goto(origin + '#map=' + cells(n))]);
  steps.push(['a malformed link', async () => linked.goto(origin + '#map=123')]);
  steps.push(['a link after it', async () => linked.goto(origin + '#map=' + cells(41))]);
  steps.push(['the user\'s files', async () => (await linked.$('#files')).uploadFile(
    ...['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map((name) => join(sample, name)))]);
  steps.push(['their files again', async () => (await linked.$('#files')).uploadFile(join(sample, 'MAP.DAT'))]);
  steps.push(['a link after them', async () => linked.goto(origin + '#map=' + cells(42))]);
  steps.push(['the sample button', async () => linked.click('#sample')]);
  let wrong = 0;
  for (const [label, step] of steps) {
    await step();
    try {
      await linked.waitForFunction((before) => torveldPage.world().slice(1) !== before, { timeout: 10000 }, last);
    } catch {
      check(false, `${label}: the page left ${last}`);
      break;
    }
    last = await shown();
    const worlds = await held();
    const expected = last === 'sample-world' ? [] : [last];
    if (!check(JSON.stringify(worlds) === JSON.stringify(expected),
               `${label}: the module holds ${JSON.stringify(expected)} besides the sample, not ${JSON.stringify(worlds)}`)) wrong++;
    if (wrong > 3) break;
  }
  await linked.close();
} finally {
  await close();
}
finish('picture test');
