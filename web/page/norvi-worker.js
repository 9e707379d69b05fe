// One norvi process: the WebAssembly program (norvi.js, norvi.wasm) run in
// this Web Worker, off the page's thread.
//
// The page starts a worker per process, hands it the files of its folder and
// ends it when the process has ended; static data thus starts at zero in
// every run, as in a new process. This script gives the program's three
// seams what they call:
//   norviDisk  the files, in memory, with every change passed on to the page
//              (in batches, and always before the run waits for anything);
//   norviPage  the commands, the boxes and the window: each wait is a promise
//              that the page's answer resolves, while the program's stack is
//              set aside (Asyncify);
//   norviText  the bytes of a text, Windows-1252.
'use strict';

const windows1252 = new TextDecoder('windows-1252');

self.norviText = (bytes) => windows1252.decode(bytes);

// ---------------------------------------------------------------- the disk

// name -> {bytes: Uint8Array with room to grow, length}
const files = new Map();
// Changes not yet passed on, in order: {op: 'create' | 'write' | 'truncate', ...}.
let changes = [];
let changedBytes = 0;
let lastFlush = 0;

function post(message, transfer) {
  self.postMessage(message, transfer || []);
}

function flush() {
  lastFlush = performance.now();
  if (changes.length === 0) return;
  const transfer = changes.filter((c) => c.op === 'write').map((c) => c.bytes.buffer);
  post({type: 'files', changes}, transfer);
  changes = [];
  changedBytes = 0;
}

// While a long run writes, the page hears of it a few times a second.
function maybeFlush() {
  if (changedBytes > (1 << 20) || performance.now() - lastFlush > 200) flush();
}

function room(file, length) {
  if (file.bytes.length >= length) return;
  const grown = new Uint8Array(Math.max(length, file.bytes.length * 2, 4096));
  grown.set(file.bytes.subarray(0, file.length));
  file.bytes = grown;
}

self.norviDisk = {
  exists(name) {
    return files.has(name);
  },
  create(name) {
    if (files.has(name)) return false;
    files.set(name, {bytes: new Uint8Array(0), length: 0});
    changes.push({op: 'create', name});
    maybeFlush();
    return true;
  },
  size(name) {
    const file = files.get(name);
    return file ? file.length : 0;
  },
  read(name, offset, max) {
    const file = files.get(name);
    if (!file || offset >= file.length) return new Uint8Array(0);
    return file.bytes.subarray(offset, Math.min(file.length, offset + max));
  },
  write(name, offset, bytes) {
    const file = files.get(name);
    if (!file) return;
    const end = offset + bytes.length;
    room(file, end);
    if (offset > file.length) file.bytes.fill(0, file.length, offset);
    file.bytes.set(bytes, offset);
    file.length = Math.max(file.length, end);
    // A write that goes on where the last one of the same file ended joins it.
    const last = changes[changes.length - 1];
    if (last && last.op === 'write' && last.name === name && last.offset + last.length === offset &&
        last.length + bytes.length <= last.bytes.length) {
      last.bytes.set(bytes, last.length);
      last.length += bytes.length;
    } else {
      const chunk = new Uint8Array(Math.max(bytes.length, 1 << 16));
      chunk.set(bytes);
      changes.push({op: 'write', name, offset, bytes: chunk, length: bytes.length});
    }
    changedBytes += bytes.length;
    maybeFlush();
  },
  truncate(name, length) {
    const file = files.get(name);
    if (!file || file.length <= length) return;
    file.length = length;
    changes.push({op: 'truncate', name, length});
    maybeFlush();
  },
};

function replaceFile(name, bytes) {
  if (bytes === null) {
    files.delete(name);
  } else {
    const content = new Uint8Array(bytes);
    files.set(name, {bytes: content, length: content.length});
  }
}

// ---------------------------------------------------------------- the page

let programName = 'norvi';
let nextRequest = 0;
const waiting = new Map();  // request id -> resolve
const closeWaiters = [];
let windowClosed = false;

// Posts a request and waits for its answer; -1 once the window is closed.
function request(message) {
  flush();
  if (windowClosed) return Promise.resolve(-1);
  const id = ++nextRequest;
  post({...message, id});
  return new Promise((resolve) => waiting.set(id, resolve));
}

self.norviPage = {
  programName: () => programName,
  show(kind, text) {
    flush();
    post({type: 'show', kind, text});
  },
  runCommand: (line) => request({type: 'command', line}),
  ask: (caption, text, buttons) => request({type: 'ask', caption, text, buttons}),
  closed() {
    flush();
    if (windowClosed) return Promise.resolve();
    return new Promise((resolve) => closeWaiters.push(resolve));
  },
  end(code) {
    flush();
    post({type: 'end', code});
  },
};

// ---------------------------------------------------------------- the process

let started = null;  // the start message, once it has come
let runtimeReady = false;

function startWhenReady() {
  if (!started || !runtimeReady) return;
  const begin = started;
  started = null;
  for (const [name, bytes] of Object.entries(begin.files)) replaceFile(name, bytes);
  Module.callMain([]);
}

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    programName = message.programName || programName;
    started = message;
    startWhenReady();
  } else if (message.type === 'answer') {
    for (const [name, bytes] of Object.entries(message.files || {})) replaceFile(name, bytes);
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

importScripts('norvi.js');
