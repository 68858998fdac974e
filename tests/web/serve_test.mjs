// The page's server (src/web/serve.mjs) on 127.0.0.1 alone, no browser: the
// save into the world folder (secret, origin, stamps, backups, refusals),
// and reading as the viewer reads (FIFOs, links out of the folder, two case
// matches, a slow request beside others, bounded connections).
//
//   node tests/web/serve_test.mjs TORVELD-TOOL
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect } from 'node:net';
import { join, resolve } from 'node:path';
import { check, finish, serveScript, testArguments, workDirectory } from './checks.mjs';

const [toolArgument] = testArguments('node tests/web/serve_test.mjs TORVELD-TOOL');
const tool = resolve(toolArgument);

const work = workDirectory('serve');
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const site = join(work, 'site');
mkdirSync(site);
writeFileSync(join(site, 'index.html'), '<!doctype html>\n<html>\n<head>\n<title>t</title>\n</head>\n<body></body>\n</html>\n');
writeFileSync(join(site, 'page.js'), 'page();\n');
symlinkSync('/etc/passwd', join(site, 'passwd'));

function start(args) {
  return new Promise((resolvePromise, reject) => {
    const server = spawn(process.execPath, [serveScript, site, '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.on('data', (data) => {
      const match = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(data.toString());
      if (match) resolvePromise({ server, port: Number(match[1]) });
    });
    server.on('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
}

// One request with the headers given as they are (Host and Origin too); a
// request not answered within 20 s is a hang, reported as such.
function ask(port, { method = 'GET', path = '/', headers = {}, body = null }) {
  return new Promise((resolvePromise) => {
    const req = request({ host: '127.0.0.1', port, method, path, headers: { Host: `127.0.0.1:${port}`, ...headers }, setHost: false },
                        (response) => {
      const parts = [];
      response.on('data', (part) => parts.push(part));
      response.on('end', () => {
        const bytes = Buffer.concat(parts);
        let json = null;
        try { json = JSON.parse(bytes.toString('utf8')); } catch { /* not JSON: json stays null */ }
        resolvePromise({ status: response.statusCode, headers: response.headers, bytes, text: bytes.toString('utf8'), json });
      });
    });
    req.setTimeout(20000, () => { req.destroy(); resolvePromise({ status: 'no answer', headers: {}, text: '', json: null }); });
    req.on('error', (error) => resolvePromise({ status: `error ${error.code}`, headers: {}, text: '', json: null }));
    req.end(body ?? undefined);
  });
}

// A zip of `files` ({name: bytes}) made with zip(1), names as given.
function zipOf(files, folder = '') {
  const directory = mkdtempSync(join(work, 'zip-'));
  const names = [];
  for (const [name, bytes] of Object.entries(files)) {
    mkdirSync(join(directory, folder), { recursive: true });
    writeFileSync(join(directory, folder, name), bytes);
    names.push(join(folder, name));
  }
  const run = spawnSync('zip', ['-q', '-X', join(directory, 'world.zip'), ...names], { cwd: directory });
  if (run.status !== 0) throw new Error(`zip: ${run.stderr}`);
  return readFileSync(join(directory, 'world.zip'));
}

const world = join(work, 'world');
spawnSync(tool, ['sample', world], { stdio: 'ignore' });
const original = Object.fromEntries(['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map((n) => [n, readFileSync(join(world, n))]));
const { server, port } = await start(['--world', world, '--tool', tool]);
const origin = `http://127.0.0.1:${port}`;

try {
  // The page gets the secret, and the stamps of what it loads.
  const index = await ask(port, { path: '/' });
  const secret = /<meta name="torveld-save" content="([0-9a-f]{64})">/.exec(index.text)?.[1];
  check(secret !== undefined, `index.html carries the save's secret: ${index.text}`);
  check(index.headers['cache-control'] === 'no-store', 'the page with the secret is not stored');
  check((await ask(port, { path: '/page.js' })).text === 'page();\n', 'other files are served as they are');
  const stamps = {};
  for (const name of Object.keys(original)) {
    const answer = await ask(port, { path: `/world/${name}` });
    check(answer.status === 200 && answer.bytes.equals(original[name]), `${name} is served`);
    stamps[name] = answer.headers['x-torveld-stamp'];
    check(/^\S+$/.test(stamps[name] ?? '') && stamps[name] !== 'absent', `${name} has a stamp: ${stamps[name]}`);
  }
  const loadedOf = (s) => Object.entries(s).map(([name, stamp]) => `${name}=${stamp}`).join(',');
  const editedMap = Buffer.from(original['MAP.DAT']);
  editedMap[18 * 3 + 3] = '5'.charCodeAt(0);  // row 4, column 4 a wall
  const goodZip = zipOf({ 'MAP.DAT': editedMap, 'TEXTURE.DAT': original['TEXTURE.DAT'], 'TEXTURE.PAL': original['TEXTURE.PAL'] }, 'torveld-world');
  const goodHeaders = { Origin: origin, 'X-Torveld-Secret': secret, 'X-Torveld-Loaded': loadedOf(stamps), 'Content-Type': 'application/zip' };
  const unchangedOnDisk = () => Object.keys(original).every((name) => readFileSync(join(world, name)).equals(original[name])) &&
                                readdirSync(world).length === 3;

  // Saves that are refused: nothing on disk changes.
  const refusals = [
    { what: 'another origin', headers: { ...goodHeaders, Origin: 'http://evil.example' }, status: 403, says: 'not from http://evil.example' },
    { what: 'no origin', headers: { ...goodHeaders, Origin: undefined }, status: 403, says: 'without an origin' },
    { what: 'localhost for 127.0.0.1', headers: { ...goodHeaders, Origin: `http://localhost:${port}` }, status: 403, says: 'only from the page' },
    { what: 'a wrong secret', headers: { ...goodHeaders, 'X-Torveld-Secret': '0'.repeat(64) }, status: 403, says: 'secret' },
    { what: 'no secret', headers: { ...goodHeaders, 'X-Torveld-Secret': undefined }, status: 403, says: 'secret' },
    { what: 'another Host (a name pointed here)', headers: { ...goodHeaders, Host: `evil.example:${port}`, Origin: `http://evil.example:${port}` }, status: 403, says: 'only' },
    { what: 'no stamps', headers: { ...goodHeaders, 'X-Torveld-Loaded': undefined }, status: 400, says: 'X-Torveld-Loaded' },
    { what: 'a file left out of the stamps', headers: { ...goodHeaders, 'X-Torveld-Loaded': `MAP.DAT=${stamps['MAP.DAT']}` }, status: 400, says: 'X-Torveld-Loaded' },
    { what: 'a stale stamp', headers: { ...goodHeaders, 'X-Torveld-Loaded': loadedOf({ ...stamps, 'TEXTURE.PAL': 'absent' }) }, status: 409, says: 'TEXTURE.PAL changed on disk' },
    { what: 'a body over 4 MiB', headers: goodHeaders, body: Buffer.alloc((4 << 20) + 1), status: 413, says: 'at most' },
    { what: 'a body that is no zip', headers: goodHeaders, body: Buffer.from('not a zip'), status: 400, says: 'not a zip' },
    { what: 'a zip with a member above its folder', headers: goodHeaders,
      body: (() => {
        const zip = zipOf({ 'MAP.DAT': editedMap }, 'a');
        // a/MAP.DAT renamed in place, in both headers, to ../MAP.DA (as long).
        return Buffer.from(zip.toString('latin1').split('a/MAP.DAT').join('../MAP.DA'), 'latin1');
      })(), status: 400, says: 'the member ../MAP.DA names a directory above its own' },
    { what: 'a GET', method: 'GET', headers: goodHeaders, body: null, status: 405, says: 'POST' },
  ];
  for (const refusal of refusals) {
    const headers = Object.fromEntries(Object.entries(refusal.headers).filter(([, v]) => v !== undefined));
    if (!('Host' in headers)) headers.Host = `127.0.0.1:${port}`;
    const answer = await ask(port, { method: refusal.method ?? 'POST', path: '/save', headers,
                                     body: refusal.body === undefined ? goodZip : refusal.body });
    check(answer.status === refusal.status, `${refusal.what}: status ${answer.status}, not ${refusal.status}: ${answer.text}`);
    check(answer.text.includes(refusal.says), `${refusal.what}: the reason says "${refusal.says}": ${answer.text}`);
    if (answer.status !== 405 && refusal.what !== 'another Host (a name pointed here)') {
      check(answer.json?.ok === false, `${refusal.what}: the answer is JSON with ok false: ${answer.text}`);
    }
    check(unchangedOnDisk(), `${refusal.what}: nothing written`);
  }

  // A good save: the map replaced, its old bytes kept as MAP.DAT.bak, the
  // others unchanged and without a backup; the answer's stamps serve the
  // next save, which keeps MAP.DAT.bak.1. The old stamps are refused.
  let answer = await ask(port, { method: 'POST', path: '/save', headers: goodHeaders, body: goodZip });
  check(answer.status === 200 && answer.json?.ok === true, `the save is taken: ${answer.status} ${answer.text}`);
  check(readFileSync(join(world, 'MAP.DAT')).equals(editedMap), 'the edited map is on disk');
  check(readFileSync(join(world, 'MAP.DAT.bak')).equals(original['MAP.DAT']), 'the map it replaced is MAP.DAT.bak');
  check(JSON.stringify(answer.json?.files) === JSON.stringify([
    { name: 'MAP.DAT', written: true, backup: 'MAP.DAT.bak' },
    { name: 'TEXTURE.DAT', written: false, backup: '' },
    { name: 'TEXTURE.PAL', written: false, backup: '' }]), `the answer lists the files: ${JSON.stringify(answer.json?.files)}`);
  check(readdirSync(world).sort().join(' ') === 'MAP.DAT MAP.DAT.bak TEXTURE.DAT TEXTURE.PAL', `no other file: ${readdirSync(world)}`);
  const served = await ask(port, { path: '/world/MAP.DAT' });
  check(served.headers['x-torveld-stamp'] === answer.json?.stamps?.['MAP.DAT'], 'the new stamp is what the file is served with');
  const again = await ask(port, { method: 'POST', path: '/save', headers: goodHeaders, body: goodZip });
  check(again.status === 409 && again.json?.changed?.join() === 'MAP.DAT', `the old stamps are refused: ${again.text}`);
  const secondMap = Buffer.from(editedMap);
  secondMap[18 * 5 + 5] = '7'.charCodeAt(0);
  answer = await ask(port, { method: 'POST', path: '/save', body: zipOf({ 'MAP.DAT': secondMap }),
                             headers: { ...goodHeaders, 'X-Torveld-Loaded': loadedOf(answer.json.stamps) } });
  check(answer.status === 200 && answer.json?.files?.[0]?.backup === 'MAP.DAT.bak.1', `the second save keeps MAP.DAT.bak.1: ${answer.text}`);
  check(readFileSync(join(world, 'MAP.DAT.bak.1')).equals(editedMap) && readFileSync(join(world, 'MAP.DAT')).equals(secondMap),
        'the second save replaced the first, which it kept');

  // Changed behind the page: refused with the name, the user's edit kept.
  writeFileSync(join(world, 'TEXTURE.PAL'), Buffer.alloc(768, 9));
  const behind = await ask(port, { method: 'POST', path: '/save', body: goodZip,
                                   headers: { ...goodHeaders, 'X-Torveld-Loaded': loadedOf(answer.json.stamps) } });
  check(behind.status === 409 && behind.json?.changed?.join() === 'TEXTURE.PAL' && /TEXTURE\.PAL changed on disk/.test(behind.json?.message),
        `a file changed behind the page is named: ${behind.text}`);
  check(readFileSync(join(world, 'TEXTURE.PAL')).equals(Buffer.alloc(768, 9)) && readFileSync(join(world, 'MAP.DAT')).equals(secondMap),
        'nothing is written over the change');
  writeFileSync(join(world, 'TEXTURE.PAL'), original['TEXTURE.PAL']);

  // Reading as the viewer reads.
  const hostile = join(work, 'hostile');
  mkdirSync(hostile);
  const hostileServer = await start(['--world', hostile, '--tool', tool]);
  writeFileSync(join(hostile, 'TEXTURE.DAT'), original['TEXTURE.DAT']);
  writeFileSync(join(hostile, 'real.pal'), original['TEXTURE.PAL']);
  symlinkSync('real.pal', join(hostile, 'TEXTURE.PAL'));
  writeFileSync(join(hostile, 'map.dat'), original['MAP.DAT']);
  writeFileSync(join(hostile, 'Map.Dat'), original['MAP.DAT']);
  const cases = [
    { what: 'two names of the map in other cases', path: '/world/MAP.DAT', status: 409, says: '2 files match the name in another case (Map.Dat and map.dat)' },
    { what: 'a link to a file inside the folder', path: '/world/TEXTURE.PAL', status: 200, bytes: original['TEXTURE.PAL'] },
    { what: 'a link out of the site', path: '/passwd', status: 403, says: 'outside the folder' },
    { what: 'a path out of the site', path: '/../../etc/passwd', status: 404 },
  ];
  const fifoCase = async () => {
    rmSync(join(hostile, 'TEXTURE.DAT'));
    spawnSync('mkfifo', [join(hostile, 'TEXTURE.DAT')]);
    // Five at once, as a page may ask; each refused, none waits for a writer.
    const answers = await Promise.all([1, 2, 3, 4, 5].map(() => ask(hostileServer.port, { path: '/world/TEXTURE.DAT' })));
    check(answers.every((a) => a.status === 403 && a.text.includes('a FIFO')), `a FIFO is refused at once: ${answers.map((a) => a.status)}`);
    rmSync(join(hostile, 'TEXTURE.DAT'));
    symlinkSync('/dev/zero', join(hostile, 'TEXTURE.DAT'));
    const zero = await ask(hostileServer.port, { path: '/world/TEXTURE.DAT' });
    check(zero.status === 403 && zero.bytes.length < 1000, `a link to a device outside the folder is refused: ${zero.status} ${zero.bytes.length} bytes`);
    // A device in the folder itself (only root may make one here) is read
    // no further than the viewer reads a device: 1 MiB.
    rmSync(join(hostile, 'TEXTURE.DAT'));
    if (spawnSync('mknod', [join(hostile, 'TEXTURE.DAT'), 'c', '1', '5']).status === 0) {
      const device = await ask(hostileServer.port, { path: '/world/TEXTURE.DAT' });
      check(device.status === 200 && device.bytes.length === 1 << 20,
            `a device in the folder is read as far as the viewer reads one: ${device.status}, ${device.bytes.length} bytes`);
    } else {
      console.log('serve_test: no device made (not root): the bound on a device is not tried');
    }
  };
  for (const c of cases) {
    const answer = await ask(hostileServer.port, { path: c.path });
    check(answer.status === c.status, `${c.what}: status ${answer.status}, not ${c.status}: ${answer.text}`);
    if (c.says) check(answer.text.includes(c.says), `${c.what}: says "${c.says}": ${answer.text}`);
    if (c.bytes) check(answer.bytes.equals(c.bytes), `${c.what}: the file's bytes`);
  }
  await fifoCase();
  // A regular file is served whole, however long (the program reads a
  // regular file whole), a block at a time.
  rmSync(join(hostile, 'TEXTURE.DAT'));
  const long = Buffer.alloc(5 << 20);
  for (let i = 0; i < long.length; i += 4096) long[i] = (i >> 12) & 255;
  writeFileSync(join(hostile, 'TEXTURE.DAT'), long);
  const whole = await ask(hostileServer.port, { path: '/world/TEXTURE.DAT' });
  check(whole.status === 200 && whole.bytes.equals(long), `a 5 MiB regular file is served whole: ${whole.status}, ${whole.bytes.length} bytes`);

  // A slow request (a save whose body never ends, a request whose headers
  // never end) holds up nobody else.
  const slowSave = connect(port, '127.0.0.1');
  slowSave.write(`POST /save HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: ${origin}\r\nX-Torveld-Secret: ${secret}\r\n` +
                 `X-Torveld-Loaded: ${loadedOf(stamps)}\r\nContent-Length: 100000\r\n\r\nPK`);
  const slowHeaders = connect(port, '127.0.0.1');
  slowHeaders.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `);
  const beside = await ask(port, { path: '/world/TEXTURE.PAL' });
  check(beside.status === 200, `a request beside two slow ones is answered: ${beside.status}`);
  slowSave.destroy();
  slowHeaders.destroy();

  // Connections are bounded: of 150 idle ones the server keeps at most 64
  // open, and answers again once they are gone.
  const sockets = [];
  let closedByServer = 0;
  for (let i = 0; i < 150; i++) {
    const socket = connect(port, '127.0.0.1');
    socket.on('close', () => { closedByServer++; });
    socket.on('error', () => {});
    sockets.push(socket);
  }
  await Promise.all(sockets.map((s) => new Promise((r) => { s.once('connect', r); s.once('close', r); })));
  for (let i = 0; i < 100 && closedByServer < 150 - 64; i++) await new Promise((r) => setTimeout(r, 50));
  check(closedByServer >= 150 - 64, `the server closed the connections past 64: ${closedByServer} of 150 closed`);
  for (const socket of sockets) socket.destroy();
  await new Promise((r) => setTimeout(r, 200));
  check((await ask(port, { path: '/page.js' })).status === 200, 'the server answers once they are gone');

  // Without a world folder: no secret, and nothing to save to.
  const plain = await start([]);
  const plainIndex = await ask(plain.port, { path: '/' });
  check(!plainIndex.text.includes('torveld-save'), 'without a world folder the page carries no secret');
  const plainSave = await ask(plain.port, { method: 'POST', path: '/save', headers: { Origin: `http://127.0.0.1:${plain.port}` }, body: goodZip });
  check(plainSave.status === 404 && plainSave.json?.ok === false, `without a world folder a save is 404: ${plainSave.text}`);
  plain.server.kill();
  hostileServer.server.kill();
} finally {
  server.kill();
}
check(existsSync(world), 'the world folder is still there');
finish('serve test');
