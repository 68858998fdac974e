// The page's service worker: it keeps a copy of the site, so that a page
// opened once starts again without a network, and the page can be installed
// as an app. Each request for a file of the site goes to the network first,
// so that a rebuilt site is used at once; the copy answers only when the
// network cannot. Anything else (the world files a server may give beside
// the site) is left to the network. A module worker: the site's files and
// the build's id come from the contract the build writes.
//
// The copy is one build's files, whole: each build has a cache of its own,
// named by its id, filled completely while its worker installs (an install
// that cannot keep them all, with the site's storage full, fails, and the
// worker before it stays with its own complete copy), and the older builds'
// caches go once the new worker has taken over. Nothing the network answers
// later is put into a copy: a file of another build never joins this one.
import { BuildId, SiteFiles } from './contract.js';

const kCachePrefix = 'torveld-site';
const kCache = kCachePrefix + '-' + BuildId;
const kSite = ['', ...SiteFiles];

// The site's file a URL names ('' for the directory itself), or null.
function siteFile(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const path = url.pathname.slice(scope.pathname.length);
  return kSite.includes(path) ? path : null;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    // Fetched afresh, and all of this build: contract.js names the build
    // the server has now, which must be this worker's.
    const responses = await Promise.all(kSite.map(async (path) => {
      const response = await fetch(new Request(path || './', { cache: 'no-cache' }));
      if (!response.ok) throw new Error(`${path || './'}: ${response.status}`);
      return [path, response];
    }));
    const contract = await responses.find(([path]) => path === 'contract.js')[1].clone().text();
    if (!contract.includes(`export const BuildId = '${BuildId}';`)) {
      throw new Error('the server has another build of the site now');
    }
    await caches.delete(kCache);  // what an install that failed left
    const cache = await caches.open(kCache);
    try {
      for (const [path, response] of responses) {
        await cache.put(new URL(path || './', self.registration.scope).href, response);
      }
    } catch (error) {
      await caches.delete(kCache);
      throw error;
    }
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kCachePrefix) && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  const path = request.method === 'GET' ? siteFile(url) : null;
  if (path === null) return;
  // Kept by path alone: index.html?keys=... is index.html.
  const key = new URL(path || './', self.registration.scope).href;
  event.respondWith((async () => {
    try {
      return await fetch(request);
    } catch (error) {
      const kept = await (await caches.open(kCache)).match(key);
      if (kept) return kept;
      throw error;
    }
  })());
});
