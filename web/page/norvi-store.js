// The page's folder: its files, kept in the browser's storage (IndexedDB) so
// that they are found again after a reload and after the page is updated.
//
// A file is a list of parts and its size: a run's writes arrive as parts
// that are added at the end, so that nothing is copied whole per change, and
// the storage writes each part once. A part is a Blob, whose bytes the
// browser keeps outside the page's script, or, as a run's writes arrive, the
// arrays the program's worker handed over. Making a Blob costs about a
// millisecond a megabyte: on arrival it would hold up the run and its end, so
// the arrays become Blobs later, a part a task, when the folder is saved or a
// Blob of the file is asked for. Of each file the first kilobyte and the last
// few are kept at hand, for the page's progress line.
'use strict';

const norviStore = (() => {
  const headSize = 1024;
  const tailSize = 4096;
  const databaseName = 'norvi';
  const saveDelay = 1000;

  // name -> {parts: [{id, size, blob, pieces}], size, head, tail}; a part
  // has its Blob or its arrays (pieces), not both.
  const files = new Map();
  const listeners = [];
  const problemListeners = [];
  let nextPart = 0;
  const partId = () => `${Date.now().toString(36)}-${(nextPart++).toString(36)}`;

  const changed = (name) => {
    for (const listener of listeners) listener(name);
    scheduleSave();
  };

  function blobPart(blob) {
    return {id: partId(), size: blob.size, blob, pieces: null};
  }

  // A part's arrays become its Blob. Arrays handed over by the program's
  // worker are the store's own: their buffers are kept for the next run's
  // writes (norvi-worker.js), up to spareLimit bytes, and the others are
  // detached. A run at a million points writes 104 MB: with the buffers of
  // the run before it spends 5 ms on its copies instead of 35 ms, and the
  // page's process holds no more than without them (the memory of buffers
  // handed over from a worker stays with the page until its next collection
  // of garbage in any case).
  const spareLimit = 128 << 20;
  const spareSize = 1 << 20;
  let spareBuffers = [];
  function takeBlob(part, blob) {
    if (part.blob) return;
    part.blob = blob;
    if (part.owned) for (const piece of part.pieces) giveBack(piece.buffer);
    part.pieces = null;
  }

  function giveBack(buffer) {
    if (buffer.detached || buffer.byteLength === 0) return;
    if (buffer.byteLength === spareSize && spareBuffers.length * spareSize < spareLimit) {
      spareBuffers.push(buffer);
    } else if (buffer.transfer) {
      buffer.transfer(0);
    }
  }

  // A part's Blob, made from its arrays the first time it is needed.
  function blobOfPart(part) {
    if (!part.blob) takeBlob(part, new Blob(part.pieces));
    return part.blob;
  }

  function blobOf(file) {
    return new Blob(file.parts.map(blobOfPart));
  }

  // ---------------------------------------------------------------- making Blobs

  // A part this small becomes a Blob at once.
  const smallPart = 64 << 10;
  let blobsMade = null;

  // Makes the Blobs of every part that has none yet, one part at a time;
  // resolves when none is left.
  function makeBlobs() {
    if (!blobsMade) {
      blobsMade = makeEveryBlob().finally(() => {
        blobsMade = null;
      });
    }
    return blobsMade;
  }

  // One part a task, so that the page stays responsive meanwhile.
  async function makeEveryBlob() {
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      let part = null;
      for (const file of files.values()) part = part || file.parts.find((p) => !p.blob);
      if (!part) break;
      blobOfPart(part);
    }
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

  // Adds bytes at the end, given in one or more arrays, as one part; owned
  // when the arrays are the store's to give back.
  function append(file, owned, ...pieces) {
    const size = pieces.reduce((sum, piece) => sum + piece.length, 0);
    const part = {id: partId(), size, blob: null, pieces, owned};
    for (const piece of pieces) keepEnds(file, piece);
    if (size <= smallPart) blobOfPart(part);
    file.parts.push(part);
    file.size += size;
  }

  // The head and tail once bytes are added at the end.
  function keepEnds(file, bytes) {
    if (file.head && file.head.length < headSize) {
      const head = new Uint8Array(Math.min(headSize, file.head.length + bytes.length));
      head.set(file.head);
      head.set(bytes.subarray(0, head.length - file.head.length), file.head.length);
      file.head = head;
    }
    if (file.tail) {
      const added = Math.min(tailSize, bytes.length);
      const keep = Math.min(file.tail.length, tailSize - added);
      const tail = new Uint8Array(keep + added);
      tail.set(file.tail.subarray(file.tail.length - keep));
      tail.set(bytes.subarray(bytes.length - added), keep);
      file.tail = tail;
    }
  }

  // Replaces a file with the given content (a Blob or bytes; null deletes it).
  function set(name, content) {
    // The arrays of the content replaced are the store's to give back.
    for (const part of files.has(name) ? files.get(name).parts : []) {
      if (part.pieces && part.owned) for (const piece of part.pieces) giveBack(piece.buffer);
    }
    if (content === null) {
      files.delete(name);
      changed(name);
      return;
    }
    const file = {parts: [], size: 0, head: new Uint8Array(0), tail: new Uint8Array(0)};
    files.set(name, file);
    if (content instanceof Blob) {
      if (content.size > 0) file.parts.push(blobPart(content));
      file.size = content.size;
      if (content.size > 0) refreshEnds(name, file);
    } else {
      append(file, false, content);
    }
    changed(name);
  }

  function cut(name, file, length) {
    const kept = [];
    let at = 0;
    for (const part of file.parts) {
      if (at >= length) break;
      if (at + part.size <= length) {
        kept.push(part);
      } else {
        kept.push(blobPart(blobOfPart(part).slice(0, length - at)));
      }
      at += part.size;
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

  // One change of a run: create, truncate, or write bytes (given in one or
  // more arrays, which become one Blob) at an offset.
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
      if (change.offset > file.size) append(file, true, new Uint8Array(change.offset - file.size));
      if (change.offset === file.size) {
        append(file, true, ...change.bytes);
      } else {
        // A write inside the file: the parts around it stay, cut to fit.
        const whole = blobOf(file);
        const end = change.offset + change.length;
        const rebuilt = new Blob([whole.slice(0, change.offset), ...change.bytes, whole.slice(end)]);
        file.parts = [blobPart(rebuilt)];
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
    // The file as one Blob, once its parts have theirs.
    async blob(name) {
      if (!files.has(name)) return null;
      await makeBlobs();
      return files.has(name) ? blobOf(files.get(name)) : null;
    },
    head: (name) => (files.has(name) ? files.get(name).head : null),
    tail: (name) => (files.has(name) ? files.get(name).tail : null),
    // The first limit bytes (without a limit, all), read from the parts as
    // they are.
    async bytes(name, limit) {
      const file = files.get(name);
      if (!file) return null;
      const length = limit === undefined ? file.size : Math.min(limit, file.size);
      const bytes = new Uint8Array(length);
      let at = 0;
      for (const part of file.parts) {
        if (at >= length) break;
        const wanted = Math.min(part.size, length - at);
        if (part.pieces) {
          for (const piece of part.pieces) {
            const taken = Math.min(piece.length, length - at);
            bytes.set(piece.subarray(0, taken), at);
            at += taken;
            if (at >= length) break;
          }
        } else {
          bytes.set(new Uint8Array(await part.blob.slice(0, wanted).arrayBuffer()), at);
          at += wanted;
        }
      }
      return bytes;
    },
    set,
    apply,
    // The buffers kept for the next run, handed over (and no longer the
    // store's), and those a run did not use, taken back.
    takeSpareBuffers() {
      const taken = spareBuffers;
      spareBuffers = [];
      return taken;
    },
    keepSpareBuffers(buffers) {
      for (const buffer of buffers) giveBack(buffer);
    },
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
    if (saveTimer) return;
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
    if (!database) {
      makeBlobs();
      return saving;
    }
    saving = saving.then(makeBlobs).then(() => new Promise((resolve) => {
      const transaction = database.transaction(['files', 'parts', 'meta'], 'readwrite');
      const fileStore = transaction.objectStore('files');
      const partStore = transaction.objectStore('parts');
      transaction.objectStore('meta').put(true, 'seeded');
      const wanted = new Set();
      for (const [name, file] of files) {
        for (const part of file.parts) {
          wanted.add(part.id);
          if (!part.stored) {
            partStore.put(blobOfPart(part), part.id);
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
        if (blob) parts.push({...blobPart(blob), id, stored: true});
      }
      const file = {parts, size: parts.reduce((sum, part) => sum + part.size, 0), head: null, tail: null};
      files.set(record.name, file);
      refreshEnds(record.name, file);
    }
    for (const name of files.keys()) for (const listener of listeners) listener(name);
    return Boolean(seeded);
  }

  return store;
})();
