// Worlds that are never lost, in a real browser (headless Chromium, real
// mouse and key events): painted cells and a changed colour come back after
// a reload, a closed tab and a crashed one, with Undo working; "Sample
// world" after edits asks first and Cancel keeps them; "Recent worlds"
// opens, renames and deletes; a storage quota lowered through the DevTools
// protocol gives a message and keeps the world. The zip "Download world"
// makes opens again in the page, with the same frames as the native program
// on the unzipped folder; a table of hostile zips is refused by name. The
// editor's own fixes: "New map", the A brush moving the start, a map read
// whole (NULs in front, LF line ends) and changed byte by byte, a world
// without MAP.DAT, the panel on a 1280 x 656 screen. Save through
// `serve.mjs --world DIR`: backups, a file changed behind the page, a wrong
// secret and another origin.
//
//   node world_test.mjs SITE_DIR TORVELD TORVELD_TOOL
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { crc32, deflateRawSync } from 'node:zlib';
/* global torveldPage */  // set up in the page by page_hooks.js
import { cellsOf, check, chooseBrush, clickCell, file, files, finish, mapCells, mapText, nativeRunner, newPage,
         openEditor, sameFiles, sampleWorld, serve, serveScript, setColour, settled, startBrowser, steps,
         testArguments, undoKey, walk, walkAndCompare, withCell, workDirectory, worldMaker } from './support.mjs';

const [siteArg, torveldArg, toolArg] = testArguments('node world_test.mjs SITE_DIR TORVELD TORVELD_TOOL');
const site = resolve(siteArg);
const tool = resolve(toolArg);
const work = workDirectory('world');
const native = nativeRunner(resolve(torveldArg), work);

const sample = sampleWorld(tool, work);
const sampleFile = (name) => readFileSync(join(sample, name));
const sampleCells = mapCells(sampleFile('MAP.DAT'));
const makeWorld = worldMaker(work);
const sampleFiles = () => ({ 'TEXTURE.DAT': sampleFile('TEXTURE.DAT'), 'TEXTURE.PAL': sampleFile('TEXTURE.PAL') });

// A zip written member by member, each field as the case needs it: the
// method, the flags, the host and mode, and sizes that lie.
function makeZip(members) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const member of members) {
    const data = Buffer.from(member.data ?? '');
    const method = member.method ?? 8;
    const packed = member.packed ?? (method === 8 ? deflateRawSync(data) : data);
    const name = Buffer.from(member.name);
    const header = Buffer.alloc(30);
    header.writeUInt32LE(0x04034b50, 0);
    header.writeUInt16LE(20, 4);
    header.writeUInt16LE(member.flags ?? 0, 6);
    header.writeUInt16LE(method, 8);
    header.writeUInt32LE(member.crc ?? crc32(data), 14);
    header.writeUInt32LE(member.packedSize ?? packed.length, 18);
    header.writeUInt32LE(member.size ?? data.length, 22);
    header.writeUInt16LE(name.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(((member.madeBy ?? 3) << 8) | 20, 4);
    entry.writeUInt16LE(20, 6);
    header.copy(entry, 8, 6, 26);
    entry.writeUInt16LE(name.length, 28);
    entry.writeUInt32LE((member.mode ?? 0o100644) * 0x10000 >>> 0, 38);
    entry.writeUInt32LE(offset, 42);
    locals.push(header, name, packed);
    central.push(entry, name);
    offset += 30 + name.length + packed.length;
  }
  const directory = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
const worldMembers = (folder = '', map = mapText(sampleCells)) => [
  { name: folder + 'MAP.DAT', data: map },
  { name: folder + 'TEXTURE.DAT', data: sampleFile('TEXTURE.DAT') },
  { name: folder + 'TEXTURE.PAL', data: sampleFile('TEXTURE.PAL') },
];
function zipFile(name, members) {
  const path = join(work, name);
  writeFileSync(path, Array.isArray(members) ? makeZip(members) : members);
  return path;
}

const { browser, origin, close } = await startBrowser({ site, work });

// A page in `context` (the browser's default one unless given), the view up.
async function openPage(path = '', { context = browser, at = origin, size = { width: 1280, height: 900 } } = {}) {
  const page = await newPage(context);
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  if (process.env.TORVELD_TEST_CONSOLE) page.on('console', (message) => console.log(`console: ${message.text()}`));
  await page.setViewport(size);
  await page.goto(at + path);
  await page.waitForFunction(() => window.torveldPage && torveldPage.ready && torveldPage.state() !== 'none');
  await page.evaluate(() => torveldPage.keeper.ready());
  return page;
}
async function choose(page, ...paths) {
  const before = await page.evaluate(() => torveldPage.world());
  await (await page.$('#files')).uploadFile(...paths);
  return before;
}
// Clicks `button` of the question, once it is asked.
async function answer(page, button) {
  await page.waitForSelector('#leave[open]');
  const text = await page.$eval('#leavetext', (element) => element.textContent);
  await page.click(button === 'leave' ? '#leaveyes' : '#leaveno');
  return text;
}
let framesCompared = 0;
const figures = {};
try {
  // --- kept after every change, back after a reload, a closed and a crashed tab
  {
    const context = await browser.createBrowserContext();
    let page = await openPage('', { context });
    await openEditor(page);
    await chooseBrush(page, '7');
    await clickCell(page, 9, 9);
    await chooseBrush(page, '5');
    await clickCell(page, 12, 12);
    await setColour(page, 36, [63, 0, 0]);
    await page.keyboard.press('Digit8');  // a step: the world comes back with the player at the start
    await settled(page);
    const edited = await files(page);
    const painted = withCell(withCell(sampleCells, 9, 9, '7'), 12, 12, '5');
    check(cellsOf(edited['MAP.DAT']) === painted, 'two cells painted');
    const editedSteps = await steps(page);
    // Two cells, and a step for each of the colour's fields that changed.
    const colourSteps = editedSteps.undo - 2;
    check(colourSteps >= 1 && colourSteps <= 3 && editedSteps.redo === 0, `the steps: ${JSON.stringify(editedSteps)}`);
    const expectedWorld = makeWorld(edited);
    const ways = [
      ['a reload', async () => { await page.reload(); }],
      ['a closed tab', async () => { await page.close(); page = await newPage(context); }],
      ['a crashed tab', async () => {
        const session = await page.createCDPSession();
        // A crashed tab never answers the request: the crash is its answer
        // (the page's 'error'), not the protocol's time-out minutes later.
        let timer;
        const crashed = Promise.race([
          new Promise((done) => page.once('error', () => done(true))),
          new Promise((done) => { timer = setTimeout(() => done(false), 30000); }),
        ]);
        session.send('Page.crash').catch(() => {});
        check(await crashed, 'the tab crashed');
        clearTimeout(timer);
        page = await newPage(context);
      }],
    ];
    for (const [way, leave] of ways) {
      await leave();
      if (!page.url().startsWith(origin)) {
        page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
        await page.setViewport({ width: 1280, height: 900 });
        await page.goto(origin);
      }
      await page.waitForFunction(() => window.torveldPage && torveldPage.ready && torveldPage.state() !== 'none');
      await page.evaluate(() => torveldPage.keeper.ready());
      await page.waitForFunction(() => torveldPage.world() !== '/sample-world');
      check(sameFiles(edited, await files(page)), `${way}: the same MAP.DAT, TEXTURE.DAT and TEXTURE.PAL`);
      check(JSON.stringify(await steps(page)) === JSON.stringify(editedSteps), `${way}: the same undo steps`);
      framesCompared += await walkAndCompare(page, native, expectedWorld, walk(6, 3), `${way}: from the start`);
    }
    // Undo works on the world brought back: the colour, then a cell.
    await openEditor(page);
    for (let i = 0; i < colourSteps; i++) await undoKey(page);
    check((await file(page, 'TEXTURE.PAL')).equals(sampleFile('TEXTURE.PAL')), 'Undo after the crash: the colour back');
    await page.click('#undo');
    check(cellsOf(await file(page, 'MAP.DAT')) === withCell(sampleCells, 9, 9, '7'), 'Undo again: the second cell back');
    await page.click('#redo');
    await settled(page);

    // "Sample world" after edits: the question; Cancel keeps the world.
    const kept = await files(page);
    await page.click('#sample');
    const question = await answer(page, 'cancel');
    check(/Recent worlds/.test(question), `the question says where the world stays: "${question}"`);
    check(sameFiles(kept, await files(page)) && JSON.stringify(await steps(page)) === JSON.stringify({ undo: 2, redo: colourSteps }),
          'Cancel keeps the world and its steps');
    await page.click('#sample');
    await answer(page, 'leave');
    await page.waitForFunction(() => torveldPage.world() === '/sample-world');
    check((await file(page, 'MAP.DAT')).equals(sampleFile('MAP.DAT')), 'Leave it: the sample world');
    // Unedited, the sample world is left without a question.
    await (await page.$('#files')).uploadFile(join(sample, 'MAP.DAT'), join(sample, 'TEXTURE.DAT'), join(sample, 'TEXTURE.PAL'));
    await page.waitForFunction(() => torveldPage.world() !== '/sample-world');
    check(!(await page.$('#leave[open]')), 'an unedited world is left without a question');

    // "Recent worlds": the edited world is there; open, rename, delete.
    await page.click('#recentworlds');
    await page.waitForSelector('#recent[open] #recentlist li');
    const names = await page.$$eval('#recentlist li input', (fields) => fields.map((field) => field.value));
    check(names.length === 2 && names.includes('Sample world'), `two worlds under Recent worlds: ${names}`);
    const field = await page.evaluateHandle(() => [...document.querySelectorAll('#recentlist li input')]
      .find((input) => input.value === 'Sample world'));
    await field.click({ clickCount: 3 });
    await page.keyboard.type('Red ceiling');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#recentlist button[aria-label="Open Red ceiling"]');
    await page.click('#recentlist button[aria-label="Open Red ceiling"]');
    await page.waitForFunction(() => torveldPage.label() === 'Red ceiling');
    check(sameFiles(kept, await files(page)), 'Open under Recent worlds: the world as it was kept');
    check((await page.$eval('#status', (line) => line.textContent)).startsWith('Red ceiling'), 'the status line names it');
    check((await steps(page)).undo === 2, 'with its undo steps');
    await page.click('#recentworlds');
    await page.waitForSelector('#recent[open] #recentlist li');
    const count = await page.$$eval('#recentlist li', (items) => items.length);
    await page.click('#recentlist button[aria-label^="Delete"]:not([aria-label="Delete Red ceiling"])');
    await page.waitForFunction((n) => document.querySelectorAll('#recentlist li').length === n - 1, {}, count);
    check(await page.$$eval('#recentlist li input', (fields) => fields.map((item) => item.value).join()) === 'Red ceiling',
          'Delete takes the other world off the list');
    await page.click('#recentclose');

    await page.close();
    await context.close();
  }

  // --- storage full: a message, the world still in memory. (A lowered
  // quota holds for an origin the browser has not stored anything for yet:
  // a server of its own.)
  {
    const fresh = await serve(serveScript, site);
    try {
      const context = await browser.createBrowserContext();
      const page = await newPage(context);
      page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
      await page.setViewport({ width: 1280, height: 900 });
      const session = await page.createCDPSession();
      await session.send('Storage.overrideQuotaForOrigin', { origin: fresh.origin.slice(0, -1), quotaSize: 1 });
      await page.goto(fresh.origin);
      await page.waitForFunction(() => window.torveldPage && torveldPage.ready && torveldPage.state() !== 'none');
      await page.evaluate(() => torveldPage.keeper.ready());
      await openEditor(page);
      await chooseBrush(page, '3');
      await clickCell(page, 4, 4);
      await settled(page);
      const line = await page.evaluate(() => torveldPage.errorLine());
      check(/storage for this site is full/.test(line) && /Download world/.test(line), `storage full is said: "${line}"`);
      check(cellsOf(await file(page, 'MAP.DAT')) === withCell(sampleCells, 4, 4, '3'),
            'storage full: the painted cell is still in the world');
      await page.click('#sample');
      const warned = await answer(page, 'cancel');
      check(/could not keep/.test(warned), `the question warns that the world was not kept: "${warned}"`);
      check(cellsOf(await file(page, 'MAP.DAT')) === withCell(sampleCells, 4, 4, '3'), 'Cancel keeps it');
      await page.close();
      await context.close();
    } finally {
      fresh.server.kill();
    }
  }

  // --- the zip goes round ------------------------------------------------------
  {
    const context = await browser.createBrowserContext();
    const page = await openPage('', { context });
    await openEditor(page);
    await chooseBrush(page, '2');
    await clickCell(page, 6, 3);
    await setColour(page, 215, [0, 40, 0]);
    const made = await files(page);
    const zipped = Buffer.from(await page.evaluate(() => torveldPage.editor.zipBase64()), 'base64');
    const madeWorld = makeWorld(made);
    for (const [label, path] of [['the zip Download world makes', zipFile('made.zip', zipped)],
                                 ['a zip with the world in a folder', zipFile('folder.zip', [
                                   { name: 'my world/', data: '', method: 0, mode: 0o40755 },
                                   ...worldMembers('my world/', made['MAP.DAT']).map((member, i) => (
                                     i === 2 ? { ...member, data: made['TEXTURE.PAL'] } : member)),
                                   { name: 'README.txt', data: 'a world' }])]]) {
      await choose(page, path);
      if (label.startsWith('the zip')) await answer(page, 'leave');  // the painted world
      await page.waitForFunction((name) => torveldPage.label() === name, {}, path.slice(path.lastIndexOf('/') + 1, -4));
      check(sameFiles(made, await files(page)), `${label}: the files come back`);
      framesCompared += await walkAndCompare(page, native, madeWorld, walk(12, 7), label);
    }
    // The native program on the same zip: the frames of the unzipped folder.
    const nativeFrames = (where, label) => {
      const frames = join(work, `frames-${label}`);
      const run = spawnSync(resolve(torveldArg), ['--headless', '-C', where, '--keys', '8868', '--frames', frames], { encoding: 'utf8' });
      return { status: run.status, stderr: run.stderr,
               frames: existsSync(frames) ? readdirSync(frames).sort().map((name) => readFileSync(join(frames, name))) : [] };
    };
    const fromZip = nativeFrames(join(work, 'made.zip'), 'zip');
    const fromFolder = nativeFrames(madeWorld, 'folder');
    check(fromZip.status === 0 && fromZip.frames.length === 5 &&
          fromZip.frames.every((frame, i) => frame.equals(fromFolder.frames[i])),
          `torveld -C world.zip: the frames of the unzipped folder (${fromZip.status}: ${fromZip.stderr.trim()})`);
    figures.nativeZip = `${fromZip.frames.length} frames identical`;

    // Hostile zips, refused by name; the world on the screen stays.
    const nuls = Buffer.alloc(70 << 20);
    const hostile = [
      ['a path above its folder', [...worldMembers(), { name: '../escape.txt', data: 'x' }], '../escape.txt: a path that climbs above its own folder'],
      ['an absolute path', [...worldMembers(), { name: '/etc/MAP.DAT', data: 'x' }], '/etc/MAP.DAT: an absolute path'],
      ['a link', [...worldMembers().slice(1), { name: 'MAP.DAT', data: '/etc/passwd', method: 0, mode: 0o120777 }], 'MAP.DAT: a symbolic link'],
      ['a device', [...worldMembers().slice(1), { name: 'MAP.DAT', data: '', method: 0, mode: 0o20644 }], 'MAP.DAT: a device or other special file'],
      ['an encrypted member', [...worldMembers().slice(0, 2), { ...worldMembers()[2], flags: 1 }], 'TEXTURE.PAL: encrypted'],
      ['a texture file larger than read', [...worldMembers().slice(0, 1), { name: 'TEXTURE.DAT', data: Buffer.alloc(57352) }, worldMembers()[2]],
       'TEXTURE.DAT: 57352 bytes unpacked, more than the 57351'],
      ['a map larger than the page holds', [{ name: 'MAP.DAT', data: nuls }, ...worldMembers().slice(1)], 'MAP.DAT: 73400320 bytes unpacked, more than the 67108864'],
      ['a member that lies about its size', [{ name: 'MAP.DAT', data: Buffer.alloc(1 << 20), size: 288 }, ...worldMembers().slice(1)],
       'MAP.DAT: it unpacks to more than the 288 bytes it states'],
      ['a bomb by its ratio', [{ name: 'MAP.DAT', data: Buffer.alloc(4 << 20) }, ...worldMembers().slice(1)], 'past the 1000 to 1 of a zip bomb'],
      ['two folders', [...worldMembers('a/').slice(0, 2), ...worldMembers('b/').slice(2)], 'in 2 folders (a/ and b/)'],
      ['a damaged member', [{ ...worldMembers()[0], crc: 1 }, ...worldMembers().slice(1)], 'MAP.DAT: its check sum does not match'],
      ['not a zip', Buffer.from('PK not really'), 'not a zip'],
    ];
    const before = await files(page);
    const shownWorld = await page.evaluate(() => torveldPage.world());
    for (const [label, members, words] of hostile) {
      const name = `hostile-${label.replace(/\W+/g, '-')}.zip`;
      await page.evaluate(() => torveldPage.clearError());
      await choose(page, zipFile(name, members));
      await page.waitForFunction(() => torveldPage.errorLine() !== '');
      const said = await page.evaluate(() => torveldPage.errorLine());
      check(said.startsWith(name + ': ') && said.includes(words) && said.endsWith('nothing was opened'),
            `${label}: refused by name: "${said}"`);
      check(await page.evaluate(() => torveldPage.world()) === shownWorld && sameFiles(before, await files(page)),
            `${label}: the world on the screen stays`);
    }
    // The same name in two cases: the loader's own error, as in a folder.
    await choose(page, zipFile('two-cases.zip', [...worldMembers(), { name: 'map.dat', data: mapText(sampleCells) },
                                                 { name: 'Map.Dat', data: mapText(sampleCells) }].slice(1)));
    await page.waitForFunction(() => torveldPage.state() === 'reporting');
    const caseLine = await page.evaluate(() => torveldPage.errorLine());
    const caseWorld = makeWorld({ ...sampleFiles(), 'map.dat': mapText(sampleCells), 'Map.Dat': mapText(sampleCells) });
    // (Run in the folder itself: the runner's copy would give the files one name.)
    const caseRun = spawnSync(resolve(torveldArg), ['--headless', '-C', caseWorld, '--keys', ''], { encoding: 'utf8' });
    check(caseRun.status === 53 && caseRun.stderr.includes('match the name in another case (Map.Dat and map.dat)') && /match the name in another case \(Map\.Dat and map\.dat\)/.test(caseLine),
          `two cases of MAP.DAT: error 53 naming both, as in a folder: "${caseLine}"`);
    await choose(page, zipFile('no-map.zip', worldMembers().slice(1)));
    await page.waitForFunction(() => torveldPage.label() === 'no-map');
    check(await page.evaluate(() => torveldPage.state()) === 'reporting' && native(makeWorld(sampleFiles()), '').status === 53,
          'a zip without MAP.DAT: error 53, as a folder without it');
    check(await page.evaluate(() => torveldPage.editor.cells()) === '0'.repeat(256), 'a world without MAP.DAT opens on an empty map');
    await page.close();
    await context.close();
  }

  // --- the editor's fixes --------------------------------------------------------
  {
    const context = await browser.createBrowserContext();
    const page = await openPage('', { context, size: { width: 1280, height: 656 } });
    await openEditor(page);
    const fits = await page.evaluate(() => {
      const panel = document.getElementById('editor').getBoundingClientRect();
      const bottom = (id) => document.getElementById(id).getBoundingClientRect().bottom;
      return { panel: panel.bottom, map: bottom('map'), brushes: bottom('brushes'), undo: bottom('undo'),
               scrolls: document.getElementById('editor').scrollTop };
    });
    check(fits.map <= fits.panel && fits.brushes <= fits.panel && fits.undo <= fits.panel && fits.panel <= 656,
          `1280 x 656: the map, the brushes and Undo in sight (${JSON.stringify(fits)})`);
    // New map: closed by walls, one start.
    await page.click('#newmap');
    const fresh = cellsOf(await file(page, 'MAP.DAT'));
    const border = (i) => i < 16 || i >= 240 || i % 16 === 0 || i % 16 === 15;
    check([...fresh].every((c, i) => (border(i) ? c !== '0' && c !== 'A' : c === '0' || c === 'A')) &&
          [...fresh].filter((c) => c === 'A').length === 1, `New map: walls around, one start (${fresh})`);
    check(await page.evaluate(() => torveldPage.state()) === 'walking', 'New map walks');
    // The A brush moves the start; with Shift it adds one.
    await chooseBrush(page, 'A');
    await clickCell(page, 10, 12);
    const moved = cellsOf(await file(page, 'MAP.DAT'));
    check([...moved].filter((c) => c === 'A').length === 1 && moved[(12 - 1) * 16 + 9] === 'A', 'the A brush moves the start');
    await clickCell(page, 4, 5, 'ShiftLeft');
    const two = cellsOf(await file(page, 'MAP.DAT'));
    check([...two].filter((c) => c === 'A').length === 2, 'Shift with the A brush adds a start');
    await page.click('#walkstart');
    framesCompared += await walkAndCompare(page, native, makeWorld({ ...sampleFiles(), 'MAP.DAT': mapText(two) }), walk(8, 4),
                                           'the world with two starts');
    // The palette marks the ceiling's and the floor's entries.
    const marks = await page.evaluate(() => Array.from(document.querySelectorAll('#swatchmarks [data-entry]'), (mark) => mark.dataset.entry));
    check(marks.join() === '36,215', `the palette marks the ceiling's and floor's colours (${marks})`);
    // A map read whole: 1.5 MiB of NULs in front, and LF line ends painted byte by byte.
    const padded = Buffer.concat([Buffer.alloc(1536 << 10), Buffer.from(mapText(sampleCells))]);
    const paddedWorld = makeWorld({ ...sampleFiles(), 'MAP.DAT': padded });
    await choose(page, ...['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map((name) => join(paddedWorld, name)));
    await answer(page, 'leave');
    await page.waitForFunction(() => torveldPage.label() !== 'Sample world' && torveldPage.state() !== 'none');
    framesCompared += await walkAndCompare(page, native, paddedWorld, walk(10, 2), 'a map behind 1.5 MiB of NULs');
    check((await file(page, 'MAP.DAT')).equals(padded), 'the page holds the whole map file');
    check(await page.evaluate(() => torveldPage.editor.cells()) === sampleCells, 'the editor reads the map behind the NULs');
    await chooseBrush(page, '9');
    await clickCell(page, 7, 7);
    const expectedPadded = Buffer.from(padded);
    expectedPadded[(1536 << 10) + 6 * 18 + 6] = '9'.charCodeAt(0);
    check((await file(page, 'MAP.DAT')).equals(expectedPadded), 'painting a cell changes its one byte, the NULs stay');
    // A map file larger than the page holds is refused, not cut.
    const hugeWorld = makeWorld({ ...sampleFiles(), 'MAP.DAT': Buffer.alloc((64 << 20) + 1) });
    const shown = await page.evaluate(() => torveldPage.world());
    await choose(page, ...['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map((name) => join(hugeWorld, name)));
    await page.waitForFunction(() => torveldPage.errorLine() !== '');
    const hugeLine = await page.evaluate(() => torveldPage.errorLine());
    check(/^MAP\.DAT: 67,108,865 bytes, more than the 64 MiB .*nothing was opened$/.test(hugeLine) &&
          await page.evaluate(() => torveldPage.world()) === shown, `a map over 64 MiB is refused by name: "${hugeLine}"`);
    const lfWorld = makeWorld({ ...sampleFiles(), 'MAP.DAT': mapText(sampleCells, '\n') });
    await choose(page, ...['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map((name) => join(lfWorld, name)));
    await answer(page, 'leave');
    await page.waitForFunction(() => torveldPage.state() === 'reporting');
    const lfCells = await page.evaluate(() => torveldPage.editor.cells());
    check(lfCells === sampleCells.slice(0, 16) + '0'.repeat(240) && native(lfWorld, '').status === 62,
          'an LF-only map: the editor shows the one line the program reads, and the program stops with error 62');
    await chooseBrush(page, '4');
    await clickCell(page, 3, 1);
    const lfPainted = Buffer.from(mapText(sampleCells, '\n'));
    lfPainted[2] = '4'.charCodeAt(0);
    check((await file(page, 'MAP.DAT')).equals(lfPainted), 'painting a cell of its line keeps the other 15 lines');
    await page.close();
    await context.close();
  }

  // --- Save through ./run --web -C DIR's server -------------------------------
  // (The save endpoint is the server's; a server without one is said.)
  if (!readFileSync(serveScript, 'utf8').includes("'/save'")) {
    console.log('SKIPPED: Save through the server: this serve.mjs has no save endpoint');
  } else {
    const folder = makeWorld({ 'MAP.DAT': mapText(sampleCells), ...sampleFiles() });
    const served = await serve(serveScript, site, ['--world', folder, '--tool', tool]);
    try {
      const context = await browser.createBrowserContext();
      const page = await openPage(served.address.slice(served.origin.length), { context, at: served.origin });
      await page.waitForFunction(() => torveldPage.world() !== '/sample-world');
      const secret = await page.evaluate(() => document.querySelector('meta[name="torveld-save"]')?.content || '');
      if (!check(secret.length === 64, 'the server gives the page its secret')) throw new Error('no save server');
      await openEditor(page);
      await chooseBrush(page, '6');
      await clickCell(page, 8, 2);
      await page.click('#savebutton');
      await page.waitForFunction(() => /saved|written|wrote/i.test(torveldPage.errorLine()));
      const painted = withCell(sampleCells, 8, 2, '6');
      check(readFileSync(join(folder, 'MAP.DAT'), 'latin1') === mapText(painted), 'Save writes MAP.DAT into the folder');
      check(existsSync(join(folder, 'MAP.DAT.bak')) && readFileSync(join(folder, 'MAP.DAT.bak'), 'latin1') === mapText(sampleCells),
            `the replaced MAP.DAT is kept as MAP.DAT.bak (${readdirSync(folder)})`);
      // A file changed behind the page: refused, with the reason; nothing written.
      writeFileSync(join(folder, 'TEXTURE.PAL'), Buffer.alloc(768, 9));
      await clickCell(page, 9, 2);
      await page.evaluate(() => torveldPage.clearError());
      await page.click('#savebutton');
      await page.waitForFunction(() => torveldPage.errorLine() !== '');
      const refused = await page.evaluate(() => torveldPage.errorLine());
      check(/TEXTURE\.PAL/.test(refused) && readFileSync(join(folder, 'MAP.DAT'), 'latin1') === mapText(painted) &&
            readFileSync(join(folder, 'TEXTURE.PAL')).equals(Buffer.alloc(768, 9)),
            `a file changed on disk: the save is refused and nothing written: "${refused}"`);
      // A wrong secret, another origin: refused by the server.
      const statusOf = async (headers) => (await fetch(served.origin + 'save', {
        method: 'POST', headers: { 'X-Torveld-Loaded': 'MAP.DAT=absent,TEXTURE.DAT=absent,TEXTURE.PAL=absent',
                                   'Content-Type': 'application/zip', ...headers }, body: makeZip(worldMembers()),
      })).status;
      check(await statusOf({ 'X-Torveld-Secret': '0'.repeat(64), Origin: served.origin.slice(0, -1) }) === 403, 'a wrong secret is refused');
      check(await statusOf({ 'X-Torveld-Secret': secret, Origin: 'http://example.com' }) === 403, 'another origin is refused');
      await page.close();
      await context.close();
    } finally {
      served.server.kill();
    }
  }
} finally {
  await close();
}

console.log(`frames compared with the native program: ${framesCompared}`);
console.log(`the native program on the page's zip (-C world.zip): ${figures.nativeZip}`);
finish('world test');
