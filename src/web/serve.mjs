// A small static web server for the browser build: serves one directory on
// 127.0.0.1 only, and prints the address.
//
//   node src/web/serve.mjs [DIRECTORY] [PORT]     (PORT 0: any free port)
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const root = resolve(process.argv[2] || 'build-web');
const port = Number(process.argv[3] ?? 8080);
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
};

try {
  if (!(await stat(root)).isDirectory()) throw new Error('not a directory');
} catch (error) {
  console.error(`serve: ${root}: ${error.message}`);
  process.exit(1);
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
  const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
  if (file !== root && !file.startsWith(root + sep)) {
    response.writeHead(403).end('forbidden\n');
    return;
  }
  try {
    const body = await readFile(file);
    response.writeHead(200, {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    });
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  }
});
server.on('error', (error) => {
  console.error(`serve: ${error.message}`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  console.log(`Torveld in a browser: http://127.0.0.1:${server.address().port}/`);
});
