// A small static web server for the browser build: serves one directory on
// 127.0.0.1 only, and prints the address. With --world DIR it also serves the
// world files in DIR under world/ (MAP.DAT, TEXTURE.DAT and TEXTURE.PAL, found
// in any case of the names, nothing else), and the address it prints opens
// the page on them.
//
//   node src/web/serve.mjs [DIRECTORY] [PORT] [--world DIR]   (PORT 0: any free port)
import { createServer } from 'node:http';
import { readFile, readdir, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { promisify } from 'node:util';
import { gzip } from 'node:zlib';

const usage = 'usage: node serve.mjs [DIRECTORY] [PORT] [--world DIR]  (PORT 0 to 65535, 0: any free port)';
const positional = [];
let worldDirectory = null;
for (let i = 2; i < process.argv.length; i++) {
  if (process.argv[i] === '--world') {
    worldDirectory = process.argv[++i];
    if (worldDirectory === undefined) {
      console.error(`serve: --world needs a directory\n${usage}`);
      process.exit(2);
    }
  } else {
    positional.push(process.argv[i]);
  }
}
if (positional.length > 2) {
  console.error(`serve: ${positional[2]}: unexpected\n${usage}`);
  process.exit(2);
}
const root = resolve(positional[0] || 'build-web');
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

// The site's text and the module go out compressed with gzip to a browser
// that takes it (a third of the bytes for the module over a slow line),
// each file compressed once for as long as it stays the same.
const compressible = new Set(['.html', '.js', '.mjs', '.wasm', '.svg', '.css', '.webmanifest', '.txt', '.json']);
const compressed = new Map();  // path -> { mtimeMs, size, body }
const gzipped = promisify(gzip);
async function gzippedFile(file, body) {
  const { mtimeMs, size } = await stat(file);
  const kept = compressed.get(file);
  if (kept && kept.mtimeMs === mtimeMs && kept.size === size && kept.plain === body.length) return kept.body;
  const entry = { mtimeMs, size, plain: body.length, body: await gzipped(body, { level: 9 }) };
  compressed.set(file, entry);
  return entry.body;
}
const acceptsGzip = (request) => /(^|,)\s*gzip\s*(;\s*q=(?!0(\.0*)?\s*(,|$))[\d.]+)?\s*(,|$)/i
  .test(request.headers['accept-encoding'] || '');

for (const directory of [root, worldDirectory]) {
  if (directory === null) continue;
  try {
    if (!(await stat(directory)).isDirectory()) throw new Error('not a directory');
  } catch (error) {
    console.error(`serve: ${directory}: ${error.code === 'ENOENT' ? 'no such directory' : error.message}`);
    process.exit(1);
  }
}
if (worldDirectory !== null) worldDirectory = resolve(worldDirectory);

// The file in the world directory for one of the three names, its name in
// any case (as DOS found them), or null.
async function worldFile(name) {
  if (!kWorldNames.includes(name)) return null;
  const names = await readdir(worldDirectory);
  const exact = names.find((entry) => entry === name);
  const match = exact ?? names.find((entry) => entry.toUpperCase() === name);
  return match === undefined ? null : join(worldDirectory, match);
}

// Room for the longest address a browser sends: the keys of a walk go in it
// (index.html?keys=...).
const server = createServer({ maxHeaderSize: 4 << 20 }, async (request, response) => {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  } catch {
    response.writeHead(400).end('bad request\n');
    return;
  }
  if (worldDirectory !== null && path.startsWith('/world/')) {
    try {
      const file = await worldFile(path.slice('/world/'.length));
      if (file === null) throw new Error('no such world file');
      const body = await readFile(file);
      response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    }
    return;
  }
  const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
  if (file !== root && !file.startsWith(root + sep)) {
    response.writeHead(403).end('forbidden\n');
    return;
  }
  try {
    let body = await readFile(file);
    const headers = {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    };
    if (compressible.has(extname(file))) {
      headers.Vary = 'Accept-Encoding';
      if (acceptsGzip(request)) {
        body = await gzippedFile(file, body);
        headers['Content-Encoding'] = 'gzip';
      }
    }
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  }
});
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
