// A small web server for the browser build: serves one directory on
// 127.0.0.1 only, and prints the address. With --world DIR it also serves the
// world files in DIR under world/ (MAP.DAT, TEXTURE.DAT and TEXTURE.PAL, found
// in any case of the names, nothing else), the address it prints opens the
// page on them, and the page may save the edited world back into DIR.
//
//   node src/web/serve.mjs [DIRECTORY] [PORT] [--world DIR [--tool TORVELD-TOOL]]
//   (PORT 0: any free port; TORVELD-TOOL: the tool that writes a save, by
//   default torveld-tool on PATH)
//
// It reads as the viewer reads: a FIFO or a socket is refused at once, a
// device is read no further than the viewer reads one, two names of one world
// file in two cases are refused (which one was meant cannot be told), and a
// link is followed only to a file inside the folder served. Every read is
// asynchronous, so a slow one holds up nobody else; connections, idle time,
// request headers and bodies are bounded.
//
// The save (docs/save-server.md says the same at length):
//
//   index.html, asked for as / or /index.html, carries in its <head>
//     <meta name="torveld-save" content="SECRET">
//   where SECRET (64 hex digits) is made from the system's random source
//   once per run; only with --world, and only to a request whose Host is
//   this server (127.0.0.1:PORT or localhost:PORT).
//
//   GET /world/NAME answers carry X-Torveld-Stamp: STAMP, an opaque text
//   that changes whenever the file does ("absent" on a 404).
//
//   POST /save
//     Origin: http://127.0.0.1:PORT   (the page's own origin, as the browser sends it)
//     X-Torveld-Secret: SECRET
//     X-Torveld-Loaded: MAP.DAT=STAMP,TEXTURE.DAT=STAMP,TEXTURE.PAL=STAMP
//     Content-Type: application/zip
//     body: the world as a zip (the three files at its top or in one
//     folder; a file left out stays as it is), at most 4 MiB
//   answers JSON {"ok": BOOLEAN, "message": TEXT, ...}:
//     200 written: files [{name, written, backup}], stamps {NAME: STAMP}
//     400 a malformed X-Torveld-Loaded, or a body that is no world zip
//     403 another origin, a wrong secret, a Host that is not this server
//     404 no --world: nothing to save to
//     409 a file changed on disk since the page loaded it (changed: [NAME],
//         stamps: {NAME: STAMP}): nothing written
//     413 a body over 4 MiB
//     500 the write failed
//   The files are written by `torveld-tool unpack --force ZIP DIR`: each
//   replaced as one step, the file it replaces kept as NAME.bak (or the next
//   free NAME.bak.N); a file whose bytes are unchanged is not written.
import { spawn } from 'node:child_process';
import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';
import { constants as fsConstants } from 'node:fs';
import { mkdtemp, open, readdir, readlink, realpath, rm, stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { pipeline } from 'node:stream';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { promisify } from 'node:util';
import { gzip } from 'node:zlib';

const usage = 'usage: node serve.mjs [DIRECTORY] [PORT] [--world DIR [--tool TORVELD-TOOL]]  ' +
              '(PORT 0 to 65535, 0: any free port)';
const positional = [];
let worldDirectory = null;
let tool = 'torveld-tool';
for (let i = 2; i < process.argv.length; i++) {
  const argument = process.argv[i];
  if (argument === '--world' || argument === '--tool') {
    const value = process.argv[++i];
    if (value === undefined) {
      console.error(`serve: ${argument} needs ${argument === '--world' ? 'a directory' : 'a program'}\n${usage}`);
      process.exit(2);
    }
    if (argument === '--world') worldDirectory = value;
    else tool = value;
  } else {
    positional.push(argument);
  }
}
if (positional.length > 2) {
  console.error(`serve: ${positional[2]}: unexpected\n${usage}`);
  process.exit(2);
}
const portText = positional[1] ?? '8080';
if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) > 65535) {
  console.error(`serve: ${portText}: not a port number (0 to 65535)\n${usage}`);
  process.exit(2);
}
const port = Number(portText);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.css': 'text/css; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
};
const kWorldNames = ['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'];
// What the viewer reads of a device (format::kLongestDeviceRead): a device
// may never end.
const kLongestDeviceRead = 1 << 20;
const kLongestSave = 4 << 20;
// Room for the longest address a browser sends: the keys of a walk go in it
// (index.html?keys=...).
const kLongestHeader = 4 << 20;
const kMostConnections = 64;

for (const directory of [positional[0] || 'build-web', worldDirectory]) {
  if (directory === null) continue;
  try {
    if (!(await stat(directory)).isDirectory()) throw new Error('not a directory');
  } catch (error) {
    console.error(`serve: ${directory}: ${error.code === 'ENOENT' ? 'no such directory' : error.message}`);
    process.exit(1);
  }
}
// The folders as the kernel names them, links resolved: what a served file
// must lie inside.
const root = await realpath(resolve(positional[0] || 'build-web'));

// The site's text and the module go out compressed with gzip to a browser
// that takes it (a third of the bytes for the module over a slow line),
// each file compressed once for as long as it stays the same.
const compressible = new Set(['.html', '.js', '.mjs', '.wasm', '.svg', '.css', '.webmanifest', '.txt', '.json']);
const compressed = new Map();  // path -> { mtimeMs, size, body }
const gzipped = promisify(gzip);
async function gzippedFile(file, { mtimeMs, size }, body) {
  const kept = compressed.get(file);
  if (kept && kept.mtimeMs === mtimeMs && kept.size === size && kept.plain === body.length) return kept.body;
  const entry = { mtimeMs, size, plain: body.length, body: await gzipped(body, { level: 9 }) };
  compressed.set(file, entry);
  return entry.body;
}
const acceptsGzip = (request) => /(^|,)\s*gzip\s*(;\s*q=(?!0(\.0*)?\s*(,|$))[\d.]+)?\s*(,|$)/i
  .test(request.headers['accept-encoding'] || '');

if (worldDirectory !== null) worldDirectory = await realpath(resolve(worldDirectory));
const secret = randomBytes(32).toString('hex');

class Refusal extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

const inside = (folder, path) => path === folder || path.startsWith(folder.endsWith(sep) ? folder : folder + sep);

// The world file in the world directory for one of the three names: its
// exact name, else its one name in another case (as DOS found them); null
// when there is none. Two names in other cases are refused.
async function worldFile(name) {
  const names = await readdir(worldDirectory);
  if (names.includes(name)) return join(worldDirectory, name);
  const matches = names.filter((entry) => entry.toUpperCase() === name).sort();
  if (matches.length > 1) {
    throw new Refusal(409, `${name}: missing, and ${matches.length} files match the name in another case ` +
                           `(${matches.join(' and ')}); rename the one to use to this name`);
  }
  return matches.length === 1 ? join(worldDirectory, matches[0]) : null;
}

// Open `path` for reading as the viewer does: never waiting (a FIFO opens at
// once and is then refused), through a link only to a file inside `folder`.
// Returns the open file and what it is.
async function openInside(path, folder, { devices }) {
  let real;
  try {
    real = await realpath(path);
  } catch (error) {
    throw new Refusal(404, error.code === 'ENOENT' ? 'not found' : `cannot be read (${error.code})`);
  }
  if (!inside(folder, real)) throw new Refusal(403, 'a link to a file outside the folder served');
  const { O_RDONLY, O_NONBLOCK, O_NOFOLLOW, O_NOCTTY } = fsConstants;
  let file;
  try {
    file = await open(real, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  } catch (error) {
    throw new Refusal(error.code === 'ENOENT' ? 404 : 403, `cannot be opened (${error.code})`);
  }
  try {
    // What was opened, as the kernel names it: a folder on the way swapped
    // for a link after the look above is caught here.
    const opened = await readlink(`/proc/self/fd/${file.fd}`).catch(() => real);
    if (!inside(folder, opened)) throw new Refusal(403, 'a link to a file outside the folder served');
    const info = await file.stat({ bigint: true });
    if (info.isFIFO() || info.isSocket()) {
      throw new Refusal(403, `${info.isFIFO() ? 'a FIFO' : 'a socket'}, not a regular file; ` +
                             'what it may bring is not waited for');
    }
    if (info.isDirectory()) throw new Refusal(404, 'a directory');
    if (!info.isFile() && !(devices && (info.isCharacterDevice() || info.isBlockDevice()))) {
      throw new Refusal(403, 'not a regular file');
    }
    return { file, info };
  } catch (error) {
    await file.close();
    throw error;
  }
}

// What tells one version of a world file from another: its inode, size and
// modification time (a save puts a new inode in place).
const stampOf = (info) => `${info.ino}-${info.size}-${info.mtimeNs}`;

// The bytes of an open file: all of a regular file, at most what the viewer
// reads of a device (which is never streamed: it may never end).
async function readOpened({ file, info }) {
  if (info.isFile()) return file.readFile();
  const buffer = Buffer.alloc(kLongestDeviceRead);
  let filled = 0;
  while (filled < buffer.length) {
    let bytesRead;
    try {
      ({ bytesRead } = await file.read(buffer, filled, buffer.length - filled, null));
    } catch (error) {
      if (error.code === 'EAGAIN') break;  // a device with nothing to give now
      throw error;
    }
    if (bytesRead === 0) break;
    filled += bytesRead;
  }
  return buffer.subarray(0, filled);
}

// The stamp of each world file on disk now.
async function currentStamps() {
  const stamps = {};
  for (const name of kWorldNames) {
    const path = await worldFile(name);
    if (path === null) {
      stamps[name] = 'absent';
      continue;
    }
    const opened = await openInside(path, worldDirectory, { devices: true }).catch((error) => {
      if (error instanceof Refusal && error.status === 404) return null;
      throw new Refusal(409, `${name}: ${error.message}`);
    });
    if (opened === null) {
      stamps[name] = 'absent';
      continue;
    }
    stamps[name] = stampOf(opened.info);
    await opened.file.close();
  }
  return stamps;
}

function sendJson(response, status, object) {
  response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(JSON.stringify(object) + '\n');
}

// The request's body, at most `limit` bytes. A longer one is read to its
// end and dropped, kept nowhere, so that the sender sees the answer; the
// request's time is bounded all the same (requestTimeout).
function readBody(request, limit) {
  return new Promise((resolvePromise, reject) => {
    const parts = [];
    let length = 0;
    request.on('data', (part) => {
      length += part.length;
      if (length <= limit) parts.push(part);
      else parts.length = 0;
    });
    request.on('end', () => {
      if (length > limit) {
        reject(new Refusal(413, `the world sent is ${length} bytes; a save takes at most ${limit}`));
      } else {
        resolvePromise(Buffer.concat(parts));
      }
    });
    request.on('error', reject);
  });
}

// MAP.DAT=STAMP,TEXTURE.DAT=STAMP,TEXTURE.PAL=STAMP as an object.
function parseLoaded(text) {
  const loaded = {};
  for (const part of (text ?? '').split(',')) {
    const equals = part.indexOf('=');
    const name = part.slice(0, equals).trim();
    if (equals < 0 || !kWorldNames.includes(name) || name in loaded) {
      throw new Refusal(400, 'X-Torveld-Loaded must give each of MAP.DAT, TEXTURE.DAT and TEXTURE.PAL ' +
                             'once, as NAME=STAMP, with the stamp of the file as the page loaded it');
    }
    loaded[name] = part.slice(equals + 1).trim();
  }
  if (Object.keys(loaded).length !== kWorldNames.length) return parseLoaded('');
  return loaded;
}

function sameText(a, b) {
  const x = createHash('sha256').update(String(a)).digest();
  const y = createHash('sha256').update(String(b)).digest();
  return timingSafeEqual(x, y);
}

// Run the tool; its status and its output.
function runTool(args) {
  return new Promise((resolvePromise) => {
    const child = spawn(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    child.stdout.on('data', (data) => { out += data; });
    child.stderr.on('data', (data) => { err += data; });
    child.on('error', (error) => resolvePromise({ status: -1, out, err: `${tool}: ${error.message}` }));
    child.on('close', (status) => resolvePromise({ status, out, err }));
  });
}

let saving = Promise.resolve();

async function save(request, response, host) {
  if (worldDirectory === null) throw new Refusal(404, 'this server has no world folder to save to (start it with -C DIR)');
  if (request.headers.origin !== `http://${host}`) {
    throw new Refusal(403, `a save is taken only from the page this server gave (origin http://${host}), ` +
                           `not from ${request.headers.origin ?? 'a request without an origin'}`);
  }
  if (!sameText(request.headers['x-torveld-secret'] ?? '', secret)) {
    throw new Refusal(403, 'the save does not carry the secret of the page this server gave; load the page again');
  }
  const loaded = parseLoaded(request.headers['x-torveld-loaded']);
  const body = await readBody(request, kLongestSave);
  // One save at a time: each compares what is on disk with what its page
  // loaded, then writes.
  const previous = saving;
  let done;
  saving = new Promise((resolvePromise) => { done = resolvePromise; });
  await previous;
  let work = null;
  try {
    const before = await currentStamps();
    const changed = kWorldNames.filter((name) => before[name] !== loaded[name]);
    if (changed.length > 0) {
      throw new Refusal(409, `${changed.join(' and ')} changed on disk since the page loaded ` +
                             `${changed.length === 1 ? 'it' : 'them'}; nothing is saved, so that change is kept ` +
                             '(load the world again to see it)', { changed, stamps: before });
    }
    work = await mkdtemp(join(tmpdir(), 'torveld-save-'));
    const zip = join(work, 'world.zip');
    await writeFile(zip, body, { mode: 0o600, flag: 'wx' });
    const run = await runTool(['unpack', '--force', zip, worldDirectory]);
    const files = [];
    for (const line of run.out.split('\n')) {
      let match;
      if ((match = /^wrote (.*?)(?:; the previous file is kept as (.*))?$/.exec(line))) {
        files.push({ name: match[1].slice(worldDirectory.length + 1), written: true,
                     backup: match[2] ? match[2].slice(worldDirectory.length + 1) : '' });
      } else if ((match = /^(.*): unchanged$/.exec(line))) {
        files.push({ name: match[1].slice(worldDirectory.length + 1), written: false, backup: '' });
      }
    }
    const stamps = await currentStamps();
    if (run.status !== 0) {
      const message = run.err.trim().replace(/^torveld-tool: (error: )?/, '').split(zip).join('the world sent');
      const status = files.length === 0 && run.err.includes(zip) ? 400 : 500;
      throw new Refusal(status, message, { files, stamps });
    }
    const written = files.filter((file) => file.written).length;
    sendJson(response, 200, {
      ok: true,
      message: written === 0 ? `nothing to save: the world in ${worldDirectory} is the same`
                             : `saved into ${worldDirectory}`,
      files,
      stamps,
    });
  } finally {
    if (work !== null) await rm(work, { recursive: true, force: true });
    done();
  }
}

// A regular file's bytes go out as they are read, a block at a time, so a
// large file costs no more memory than a small one; the file is closed at
// the end of the stream (or when the connection goes).
function streamOpened(request, response, { file, info }, headers) {
  response.writeHead(200, { ...headers, 'Content-Length': String(info.size) });
  if (request.method === 'HEAD') {
    response.end();
    return file.close();
  }
  return new Promise((resolvePromise) => {
    pipeline(file.createReadStream({ autoClose: true }), response, () => resolvePromise());
  });
}

async function serveWorldFile(request, response, name) {
  if (!kWorldNames.includes(name)) throw new Refusal(404, 'no such world file');
  const path = await worldFile(name);
  if (path === null) throw new Refusal(404, `${name}: not found`);
  const opened = await openInside(path, worldDirectory, { devices: true });
  const headers = {
    'Content-Type': 'application/octet-stream',
    'Cache-Control': 'no-store',
    'X-Torveld-Stamp': stampOf(opened.info),
  };
  if (opened.info.isFile()) {
    await streamOpened(request, response, opened, headers);
    return;
  }
  try {
    const body = await readOpened(opened);
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  } finally {
    await opened.file.close();
  }
}

async function serveSiteFile(request, response, path) {
  const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
  if (!inside(root, file)) throw new Refusal(403, 'forbidden');
  const opened = await openInside(file, root, { devices: false });
  const headers = { 'Content-Type': types[extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' };
  const withSecret = worldDirectory !== null && file === join(root, 'index.html');
  const compress = compressible.has(extname(file)) && opened.info.isFile();
  if (!withSecret && !compress) {
    await streamOpened(request, response, opened, headers);
    return;
  }
  try {
    let body = await opened.file.readFile();
    if (withSecret) {
      // The page with the save's secret in its head.
      const html = body.toString('utf8');
      const at = html.indexOf('<head>');
      if (at >= 0) {
        const tag = `\n  <meta name="torveld-save" content="${secret}">`;
        body = Buffer.from(html.slice(0, at + 6) + tag + html.slice(at + 6), 'utf8');
        headers['Cache-Control'] = 'no-store';
      }
    }
    if (compress) {
      headers.Vary = 'Accept-Encoding';
      if (acceptsGzip(request)) {
        body = withSecret ? await gzipped(body, { level: 9 }) : await gzippedFile(file, opened.info, body);
        headers['Content-Encoding'] = 'gzip';
      }
    }
    headers['Content-Length'] = String(body.length);
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  } finally {
    await opened.file.close();
  }
}

const server = createServer({ maxHeaderSize: kLongestHeader, headersTimeout: 20000, requestTimeout: 60000 },
                            async (request, response) => {
  try {
    // Only requests made to this server by its own name: a page elsewhere
    // cannot reach it through a name of its own pointed at this machine.
    const host = request.headers.host ?? '';
    const actualPort = server.address().port;
    if (host !== `127.0.0.1:${actualPort}` && host !== `localhost:${actualPort}`) {
      throw new Refusal(403, `requests are taken for 127.0.0.1:${actualPort} only`);
    }
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      throw new Refusal(400, 'bad request');
    }
    if (path.includes('\0')) throw new Refusal(400, 'bad request');
    if (path === '/save') {
      if (request.method !== 'POST') throw new Refusal(405, 'a save is a POST');
      await save(request, response, host);
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') throw new Refusal(405, 'only GET and HEAD');
    if (worldDirectory !== null && path.startsWith('/world/')) {
      await serveWorldFile(request, response, path.slice('/world/'.length));
    } else {
      await serveSiteFile(request, response, path);
    }
  } catch (error) {
    const refusal = error instanceof Refusal ? error : new Refusal(500, error.message);
    if (response.headersSent) {
      response.destroy();
      return;
    }
    // A body not read (a refused save) is not waited for: the connection
    // closes after the answer.
    if (!request.complete) response.setHeader('Connection', 'close');
    if (request.url === '/save' || request.url.startsWith('/save?')) {
      sendJson(response, refusal.status, { ok: false, message: refusal.message, ...refusal.extra });
    } else {
      const headers = { 'Content-Type': 'text/plain; charset=utf-8' };
      if (request.url.startsWith('/world/')) headers['X-Torveld-Stamp'] = 'absent';
      response.writeHead(refusal.status, headers).end(`${refusal.message}\n`);
    }
  }
});
server.maxConnections = kMostConnections;
server.keepAliveTimeout = 5000;
// An idle connection is closed after a while.
server.setTimeout(30000, (socket) => socket.destroy());
server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') {
    console.error(`serve: port ${port} on 127.0.0.1 is in use (another server, or this one started twice); ` +
                  `pick another: ./run --web ${port === 8080 ? 8081 : port + 1}, or ./run --web 0 for any free port`);
  } else if (error.code === 'EACCES') {
    console.error(`serve: port ${port} may not be used by this user (ports below 1024 need root); ` +
                  'pick another: ./run --web 8080, or ./run --web 0 for any free port');
  } else {
    console.error(`serve: ${error.message}`);
  }
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  const address = `http://127.0.0.1:${server.address().port}/`;
  if (worldDirectory === null) {
    console.log(`Torveld in a browser: ${address}`);
  } else {
    console.log(`Torveld in a browser, on the world in ${worldDirectory}: ${address}?world=world/`);
  }
});
