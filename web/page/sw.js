// The page's service worker: once the page has been loaded, it works offline.
//
// Every file of the page is kept in a cache named for this version of the
// page (the list and the version are filled in when the page is built, so a
// new page is a new service worker). A request goes to the network first, and
// the cache answers only when the network cannot: a new version of the page
// is taken as soon as it is served, and nobody is left on an old one.
'use strict';

const version = '@NORVI_PAGE_VERSION@';
const pageFiles = @NORVI_PAGE_FILES@;
const cacheName = `norvi-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(pageFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('norvi-') && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

async function answer(request) {
  const cache = await caches.open(cacheName);
  try {
    const response = await fetch(request);
    if (response.ok) cache.put(request, response.clone());
    return response;
  } catch (error) {
    const kept = await cache.match(request, {ignoreSearch: true});
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(answer(event.request));
});
