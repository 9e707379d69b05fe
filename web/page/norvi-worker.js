// One norvi process: the WebAssembly program (norvi.js, norvi.wasm) run in
// this Web Worker, off the page's thread.
//
// The page starts a worker per process, hands it its files (as Blobs, read
// here only where the program reads) and the compiled module, and ends the
// worker when the process has ended; static data thus starts at zero in every
// run, as in a new process. This script gives the program's three seams what
// they call:
//   norviDisk  the files: reads from the Blobs the page handed over, writes
//              held in one pending buffer per file and passed on to the page
//              by transfer (the page makes them Blobs, whose bytes the
//              browser keeps, while this worker computes on);
//   norviPage  the commands, the boxes and the window: each wait is a promise
//              that the page's answer resolves, while the program's stack is
//              set aside (Asyncify);
//   norviText  the bytes of a text, Windows-1252.
//
// What reaches the page is what the files keep if the page ends the process
// at once (the window closed while the run computes, the page closed): only
// whole records, and of the plot data only rows that the listing already has,
// so that each file is a beginning of what the whole run writes and the plot
// data never gets ahead of the listing.
'use strict';

// In a scope of its own: the program's script defines globals of its own.
(() => {
  const windows1252 = new TextDecoder('windows-1252');

  self.norviText = (bytes) => windows1252.decode(bytes);

  function post(message, transfer) {
    self.postMessage(message, transfer || []);
  }

  // ---------------------------------------------------------------- the disk

  // The listing's rows are the plot data's rows, and each row goes to the
  // listing first: a write of the listing carries every row that the plot data
  // had been given before it.
  const listingName = 'norvi.s';
  const plotDataName = 'norvi.dat';
  // A pending buffer takes this much before a new one is begun; the page hears
  // of the writes a few times a second, or when this much waits. A buffer
  // passed on is the page's from then on (transferred, not copied: a copy
  // into a Blob here costs this thread about a millisecond a megabyte, a
  // third of a run's time at a million points). The page hands back, with
  // the start, buffers of earlier runs whose bytes it has kept otherwise:
  // writing into memory the system has not given yet costs this thread
  // three times the copy itself.
  const chunkSize = 1 << 20;
  const spareChunks = [];
  const newChunk = (size) => (size <= chunkSize && spareChunks.length ? spareChunks.pop()
                                                                      : new Uint8Array(Math.max(chunkSize, size)));
  const postEvery = {milliseconds: 150, bytes: 8 << 20};
  const lineFeed = 10;

  // The writes of one file not yet passed on, in order, with the position in
  // the stream of bytes written to the file in this run ("seq") where each
  // begins; recordEnd is the seq just after the last line feed written.
  class Pending {
    constructor(name) {
      this.name = name;
      this.changes = [];  // {op: 'create' | 'truncate' | 'write', seq, ...}
      this.seq = 0;
      this.recordEnd = 0;
      this.bytes = 0;
    }

    mark(op, fields) {
      this.changes.push({op, name: this.name, seq: this.seq, ...fields});
    }

    write(offset, bytes) {
      const last = this.changes[this.changes.length - 1];
      if (last && last.op === 'write' && last.offset + last.length === offset &&
          last.length + bytes.length <= last.chunk.length) {
        last.chunk.set(bytes, last.length);
        last.length += bytes.length;
      } else {
        const chunk = newChunk(bytes.length);
        chunk.set(bytes);
        this.mark('write', {offset, chunk, length: bytes.length});
      }
      const lastLineFeed = bytes.lastIndexOf(lineFeed);
      if (lastLineFeed >= 0) this.recordEnd = this.seq + lastLineFeed + 1;
      this.seq += bytes.length;
      this.bytes += bytes.length;
    }

    // The changes up to the stream position limit, for the page, their
    // buffers into transfer; what lies beyond it stays pending. Writes that
    // follow one another in the file are one change of several buffers, of
    // which the page makes one Blob.
    take(limit, into, transfer) {
      let kept = 0;
      let joined = null;  // the last write passed on
      while (kept < this.changes.length) {
        const change = this.changes[kept];
        if (change.op !== 'write') {
          if (change.seq > limit) break;
          const {seq, ...rest} = change;
          into.push(rest);
          joined = null;
          ++kept;
          continue;
        }
        if (change.seq >= limit) break;
        const taken = Math.min(change.length, limit - change.seq);
        if (taken < change.length) {
          // The rest of this write waits in a buffer of its own.
          const rest = newChunk(change.length - taken);
          rest.set(change.chunk.subarray(taken, change.length));
          this.changes[kept] = {op: 'write', name: this.name, seq: change.seq + taken,
                                offset: change.offset + taken, chunk: rest, length: change.length - taken};
        }
        const bytes = change.chunk.subarray(0, taken);
        transfer.push(change.chunk.buffer);
        if (joined && joined.offset + joined.length === change.offset) {
          joined.bytes.push(bytes);
          joined.length += taken;
        } else {
          joined = {op: 'write', name: this.name, offset: change.offset, length: taken, bytes: [bytes]};
          into.push(joined);
        }
        this.bytes -= taken;
        if (taken < change.length) break;
        ++kept;
      }
      this.changes.splice(0, kept);
    }
  }

  // name -> {number, blob: the content handed over (null: none), length,
  // writtenFrom: the lowest offset this run has written or cut at, pending}
  const files = new Map();
  const byNumber = [];
  // How far the plot data may be passed on: its record end when the listing
  // was last written.
  let plotDataReleased = 0;
  let lastPost = 0;
  const reader = new FileReaderSync();

  function fileNamed(name, blob) {
    let file = files.get(name);
    if (!file) {
      file = {number: byNumber.length, name, blob: null, exists: false, length: 0, writtenFrom: Infinity,
              pending: new Pending(name)};
      files.set(name, file);
      byNumber.push(file);
    }
    if (blob !== undefined) {
      file.blob = blob;
      file.exists = blob !== null;
      file.length = blob ? blob.size : 0;
      file.writtenFrom = Infinity;
    }
    return file;
  }

  // Passes on what may reach the page: with everything set, all that is
  // pending (the program has closed its files, or the process ends); else whole
  // records, the plot data's no further than the listing's.
  function passOn(everything) {
    lastPost = performance.now();
    const changes = [];
    const transfer = [];
    for (const file of byNumber) {
      if (file.name === plotDataName) continue;
      const pending = file.pending;
      pending.take(everything ? pending.seq : pending.recordEnd, changes, transfer);
    }
    const plotData = files.get(plotDataName);
    if (plotData) plotData.pending.take(everything ? plotData.pending.seq : plotDataReleased, changes, transfer);
    if (changes.length > 0) post({type: 'files', changes}, transfer);
  }

  function pendingBytes() {
    let bytes = 0;
    for (const file of byNumber) bytes += file.pending.bytes;
    return bytes;
  }

  self.norviDisk = {
    exists(name) {
      const file = files.get(name);
      return Boolean(file && file.exists);
    },
    // The file's number; -1 when it was to be created new and exists, -2
    // when it does not exist and was not to be created.
    open(name, createNew) {
      const file = fileNamed(name);
      if (createNew) {
        if (file.exists) return -1;
        file.exists = true;
        file.blob = null;
        file.length = 0;
        file.writtenFrom = 0;
        file.pending.mark('create', {});
      } else if (!file.exists) {
        return -2;
      }
      return file.number;
    },
    size(number) {
      return byNumber[number].length;
    },
    // Reads into the array; -1 when the bytes asked for are ones this run has
    // written (the page has them, not this worker: the program reads no file
    // it writes).
    read(number, offset, into) {
      const file = byNumber[number];
      if (offset >= file.length) return 0;
      const count = Math.min(into.length, file.length - offset);
      if (offset + count > file.writtenFrom || !file.blob) return -1;
      const bytes = new Uint8Array(reader.readAsArrayBuffer(file.blob.slice(offset, offset + count)));
      into.set(bytes);
      return bytes.length;
    },
    write(number, offset, bytes) {
      const file = byNumber[number];
      file.writtenFrom = Math.min(file.writtenFrom, offset);
      file.length = Math.max(file.length, offset + bytes.length);
      file.pending.write(offset, bytes);
      if (file.name === listingName) {
        const plotData = files.get(plotDataName);
        if (plotData) plotDataReleased = plotData.pending.recordEnd;
      }
      if (performance.now() - lastPost > postEvery.milliseconds || pendingBytes() > postEvery.bytes) passOn(false);
    },
    truncate(number, length) {
      const file = byNumber[number];
      if (file.length <= length) return;
      file.length = length;
      file.writtenFrom = Math.min(file.writtenFrom, length);
      file.pending.mark('truncate', {length});
    },
  };

  // ---------------------------------------------------------------- the page

  let programName = 'norvi';
  let nextRequest = 0;
  const waiting = new Map();  // request id -> resolve
  const closeWaiters = [];
  let windowClosed = false;

  // Posts a request and waits for its answer; -1 once the window is closed.
  function request(message, everything) {
    passOn(everything);
    if (windowClosed) return Promise.resolve(-1);
    const id = ++nextRequest;
    post({...message, id});
    return new Promise((resolve) => waiting.set(id, resolve));
  }

  self.norviPage = {
    programName: () => programName,
    show(kind, text) {
      passOn(false);
      post({type: 'show', kind, text});
    },
    // No data file is connected while a command runs: all is passed on.
    runCommand: (line) => request({type: 'command', line}, true),
    ask: (caption, text, buttons) => request({type: 'ask', caption, text, buttons}, false),
    closed() {
      passOn(false);
      if (windowClosed) return Promise.resolve();
      return new Promise((resolve) => closeWaiters.push(resolve));
    },
    end(code) {
      passOn(true);
      const spare = spareChunks.splice(0).map((chunk) => chunk.buffer);
      post({type: 'end', code, spare}, spare);
    },
  };

  // ---------------------------------------------------------------- the process

  let started = null;  // the start message, once it has come
  let runtimeReady = false;

  function startWhenReady() {
    if (!started || !runtimeReady) return;
    const begin = started;
    started = null;
    for (const [name, blob] of Object.entries(begin.files)) fileNamed(name, blob);
    lastPost = performance.now();
    Module.callMain([]);
  }

  // The compiled module comes with the start message.
  let moduleArrived;
  const compiledModule = new Promise((resolve) => {
    moduleArrived = resolve;
  });

  self.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'start') {
      programName = message.programName || programName;
      for (const buffer of message.spare || []) {
        if (buffer.byteLength === chunkSize) spareChunks.push(new Uint8Array(buffer));
      }
      started = message;
      moduleArrived(message.module);
      startWhenReady();
    } else if (message.type === 'answer') {
      for (const [name, blob] of Object.entries(message.files || {})) fileNamed(name, blob);
      const resolve = waiting.get(message.id);
      waiting.delete(message.id);
      if (resolve) resolve(message.value);
    } else if (message.type === 'close') {
      windowClosed = true;
      for (const resolve of waiting.values()) resolve(-1);
      waiting.clear();
      for (const resolve of closeWaiters.splice(0)) resolve();
    }
  };

  self.Module = {
    noInitialRun: true,
    instantiateWasm(imports, receive) {
      compiledModule.then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => receive(instance))
          .catch((error) => post({type: 'crash', text: String(error)}));
      return {};
    },
    onRuntimeInitialized() {
      runtimeReady = true;
      startWhenReady();
    },
    onAbort(what) {
      post({type: 'crash', text: String(what)});
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  };
})();

// The single-file page puts the program's script after this one in the
// worker's own source.
if (!self.norviProgramIncluded) importScripts('norvi.js');
