// The page's service worker: it keeps a copy of the site, so that a page
// opened once starts again without a network, and the page can be installed
// as an app. Each request for a file of the site goes to the network first,
// so that a rebuilt site is used at once, and refreshes the copy; the copy
// answers when the network cannot. Anything else (the world files a server
// may give beside the site) is left to the network. A module worker: the
// site's files come from the contract the build writes.
import { SiteFiles } from './contract.js';

const kCache = 'torveld-site';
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
    const cache = await caches.open(kCache);
    await cache.addAll(kSite.map((path) => new Request(path || './', { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  const path = request.method === 'GET' ? siteFile(url) : null;
  if (path === null) return;
  // Kept by path alone: index.html?keys=... is index.html.
  const key = new URL(path || './', self.registration.scope).href;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(key, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(key);
      if (kept) return kept;
      throw error;
    }
  })());
});
