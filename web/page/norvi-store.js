// The page's folder: its files, kept in the browser's storage (IndexedDB) so
// that they are found again after a reload and after the page is updated.
//
// A file is a list of parts (Blobs, whose bytes the browser keeps outside
// the page's script) and its size: a run's writes arrive as parts that are
// added at the end, so that nothing is copied whole per change, and the
// storage writes each part once. Of each file the first
// kilobyte and the last few are kept at hand, for the page's progress line.
'use strict';

const norviStore = (() => {
  const headSize = 1024;
  const tailSize = 4096;
  const databaseName = 'norvi';
  const saveDelay = 1000;

  const files = new Map();  // name -> {parts: [{id, blob}], size, head, tail}
  const listeners = [];
  const problemListeners = [];
  let nextPart = 0;
  const partId = () => `${Date.now().toString(36)}-${(nextPart++).toString(36)}`;

  const changed = (name) => {
    for (const listener of listeners) listener(name);
    scheduleSave();
  };

  function blobOf(file) {
    return new Blob(file.parts.map((part) => part.blob));
  }

  // The head and tail of a file whose bytes changed other than at its end.
  function refreshEnds(name, file) {
    file.head = null;
    file.tail = null;
    const whole = blobOf(file);
    Promise.all([whole.slice(0, headSize).arrayBuffer(),
                 whole.slice(Math.max(0, file.size - tailSize)).arrayBuffer()]).then(([head, tail]) => {
      if (files.get(name) !== file) return;
      file.head = new Uint8Array(head);
      file.tail = new Uint8Array(tail);
    });
  }

  // Adds bytes at the end: given as bytes, or as a Blob with its first and
  // last bytes (start, end) at hand.
  function append(file, bytes, blob, start, end) {
    const length = blob ? blob.size : bytes.length;
    start = start || bytes;
    end = end || bytes.subarray(Math.max(0, bytes.length - tailSize));
    file.parts.push({id: partId(), blob: blob || new Blob([bytes])});
    file.size += length;
    if (file.head && file.head.length < headSize) {
      const head = new Uint8Array(Math.min(headSize, file.head.length + start.length));
      head.set(file.head);
      head.set(start.subarray(0, head.length - file.head.length), file.head.length);
      file.head = head;
    }
    if (file.tail) {
      const added = Math.min(tailSize, end.length);
      const keep = Math.min(file.tail.length, tailSize - added);
      const tail = new Uint8Array(keep + added);
      tail.set(file.tail.subarray(file.tail.length - keep));
      tail.set(end.subarray(end.length - added), keep);
      file.tail = tail;
    }
  }

  // Replaces a file with the given content (a Blob or bytes; null deletes it).
  function set(name, content) {
    if (content === null) {
      files.delete(name);
      changed(name);
      return;
    }
    const file = {parts: [], size: 0, head: new Uint8Array(0), tail: new Uint8Array(0)};
    files.set(name, file);
    if (content instanceof Blob) {
      if (content.size > 0) file.parts.push({id: partId(), blob: content});
      file.size = content.size;
      if (content.size > 0) refreshEnds(name, file);
    } else {
      append(file, content);
    }
    changed(name);
  }

  function cut(name, file, length) {
    const kept = [];
    let at = 0;
    for (const part of file.parts) {
      if (at >= length) break;
      if (at + part.blob.size <= length) {
        kept.push(part);
      } else {
        kept.push({id: partId(), blob: part.blob.slice(0, length - at)});
      }
      at += part.blob.size;
    }
    file.parts = kept;
    file.size = Math.min(file.size, length);
    if (length === 0) {
      file.head = new Uint8Array(0);
      file.tail = new Uint8Array(0);
    } else {
      refreshEnds(name, file);
    }
  }

  // One change of a run: create, truncate, or write bytes (a Blob) at an offset.
  function apply(change) {
    const name = change.name;
    if (change.op === 'create') {
      set(name, new Uint8Array(0));
      return;
    }
    const file = files.get(name);
    if (!file) return;
    if (change.op === 'truncate') {
      if (file.size > change.length) cut(name, file, change.length);
    } else if (change.op === 'write') {
      if (change.offset > file.size) append(file, new Uint8Array(change.offset - file.size));
      if (change.offset === file.size) {
        append(file, null, change.blob, change.start, change.end);
      } else {
        // A write inside the file: the parts around it stay, cut to fit.
        const whole = blobOf(file);
        const end = change.offset + change.length;
        const rebuilt = new Blob([whole.slice(0, change.offset), change.blob, whole.slice(end)]);
        file.parts = [{id: partId(), blob: rebuilt}];
        file.size = Math.max(file.size, end);
        refreshEnds(name, file);
      }
    }
    changed(name);
  }

  const store = {
    names: () => [...files.keys()],
    has: (name) => files.has(name),
    size: (name) => (files.has(name) ? files.get(name).size : null),
    blob: (name) => (files.has(name) ? blobOf(files.get(name)) : null),
    head: (name) => (files.has(name) ? files.get(name).head : null),
    tail: (name) => (files.has(name) ? files.get(name).tail : null),
    async bytes(name, limit) {
      const blob = store.blob(name);
      if (!blob) return null;
      return new Uint8Array(await (limit === undefined ? blob : blob.slice(0, limit)).arrayBuffer());
    },
    set,
    apply,
    onChange: (listener) => listeners.push(listener),
    onStorageProblem: (listener) => problemListeners.push(listener),
    load,
    saveNow,
  };

  // ---------------------------------------------------------------- storage

  let database = null;
  let saveTimer = 0;
  let saving = Promise.resolve();

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }

  function openDatabase() {
    if (!self.indexedDB) return Promise.resolve(null);
    const opening = indexedDB.open(databaseName, 1);
    opening.onupgradeneeded = () => {
      const db = opening.result;
      db.createObjectStore('files', {keyPath: 'name'});
      db.createObjectStore('parts');
      db.createObjectStore('meta');
    };
    return request(opening).catch(() => null);
  }

  function scheduleSave() {
    if (!database || saveTimer) return;
    saveTimer = setTimeout(() => {
      saveTimer = 0;
      saveNow();
    }, saveDelay);
  }

  // Writes what changed since the last save in one transaction, so that the
  // storage always holds one consistent folder.
  function saveNow() {
    clearTimeout(saveTimer);
    saveTimer = 0;
    if (!database) return saving;
    saving = saving.then(() => new Promise((resolve) => {
      const transaction = database.transaction(['files', 'parts', 'meta'], 'readwrite');
      const fileStore = transaction.objectStore('files');
      const partStore = transaction.objectStore('parts');
      transaction.objectStore('meta').put(true, 'seeded');
      const wanted = new Set();
      for (const [name, file] of files) {
        for (const part of file.parts) {
          wanted.add(part.id);
          if (!part.stored) {
            partStore.put(part.blob, part.id);
            part.stored = true;
          }
        }
        fileStore.put({name, size: file.size, parts: file.parts.map((part) => part.id)});
      }
      fileStore.getAllKeys().onsuccess = (event) => {
        for (const name of event.target.result) if (!files.has(name)) fileStore.delete(name);
      };
      partStore.getAllKeys().onsuccess = (event) => {
        for (const id of event.target.result) if (!wanted.has(id)) partStore.delete(id);
      };
      transaction.oncomplete = () => resolve();
      // A full storage (a quota) keeps the last folder that fitted: the
      // page says so, and what is not stored lasts until the page closes.
      transaction.onabort = () => {
        for (const file of files.values()) for (const part of file.parts) part.stored = false;
        for (const listener of problemListeners) listener(transaction.error);
        resolve();
      };
    }));
    return saving;
  }

  // Opens the storage and takes the files kept there; returns false when it
  // held none yet (a first visit), so that the page puts in its examples.
  async function load() {
    database = await openDatabase();
    if (!database) return false;
    const transaction = database.transaction(['files', 'parts', 'meta'], 'readonly');
    const seeded = await request(transaction.objectStore('meta').get('seeded'));
    const records = await request(transaction.objectStore('files').getAll());
    const partStore = transaction.objectStore('parts');
    for (const record of records) {
      const parts = [];
      for (const id of record.parts) {
        const blob = await request(partStore.get(id));
        if (blob) parts.push({id, blob, stored: true});
      }
      const file = {parts, size: parts.reduce((sum, part) => sum + part.blob.size, 0), head: null, tail: null};
      files.set(record.name, file);
      refreshEnds(record.name, file);
    }
    for (const name of files.keys()) for (const listener of listeners) listener(name);
    return Boolean(seeded);
  }

  return store;
})();
