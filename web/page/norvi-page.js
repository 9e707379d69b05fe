// The page: the folder of files, the norvi window (title, status line with
// the state text, its boxes), and the programs that the run starts: the
// editor of the input file, the listing view and the plot.
//
// Each run of norvi is a process of its own in a Web Worker (norvi-worker.js);
// the page's thread is the first thread of the program: it keeps the window
// and stays responsive while the worker computes. The page keeps the files:
// the worker gets a copy at its start and passes every change back, so the
// files outlive the process, from one run to the next.
'use strict';

(() => {
  const fileNames = ['norvi.d', 'norvi.s', 'norvi.dat'];
  const listingName = 'norvi.s';
  const plotDataName = 'norvi.dat';
  // The listing pane shows at most this many bytes of a long listing.
  const listingShown = 128 << 10;

  const $ = (id) => document.getElementById(id);
  const slug = (name) => name.replace(/\./g, '-');

  // ---------------------------------------------------------------- text

  const windows1252 = new TextDecoder('windows-1252');
  const decode = (bytes) => windows1252.decode(bytes);
  // Characters back to Windows-1252 bytes; those it lacks become '?'.
  const encodeTable = (() => {
    const table = new Map();
    for (let b = 0; b < 256; ++b) table.set(windows1252.decode(new Uint8Array([b])), b);
    return table;
  })();
  function encode(text) {
    const bytes = [];
    for (const ch of text) bytes.push(encodeTable.has(ch) ? encodeTable.get(ch) : 0x3f);
    return new Uint8Array(bytes);
  }

  // ---------------------------------------------------------------- the folder

  const files = new Map();  // name -> {bytes: Uint8Array (room to grow), length}

  function setFile(name, bytes) {
    files.set(name, {bytes: new Uint8Array(bytes), length: bytes.byteLength});
    showFiles();
  }
  function content(name) {
    const file = files.get(name);
    return file ? file.bytes.slice(0, file.length) : null;
  }
  function applyChange(change) {
    if (change.op === 'create') {
      files.set(change.name, {bytes: new Uint8Array(0), length: 0});
      return;
    }
    const file = files.get(change.name);
    if (!file) return;
    if (change.op === 'truncate') {
      file.length = Math.min(file.length, change.length);
    } else if (change.op === 'write') {
      const end = change.offset + change.length;
      if (file.bytes.length < end) {
        const grown = new Uint8Array(Math.max(end, file.bytes.length * 2, 4096));
        grown.set(file.bytes.subarray(0, file.length));
        file.bytes = grown;
      }
      if (change.offset > file.length) file.bytes.fill(0, file.length, change.offset);
      file.bytes.set(change.bytes.subarray(0, change.length), change.offset);
      file.length = Math.max(file.length, end);
    }
  }

  function buildFileRows() {
    const rows = $('file-rows');
    for (const name of fileNames) {
      const id = slug(name);
      const row = document.createElement('tr');
      row.innerHTML = `<td class="name">${name}</td><td class="size" id="size-${id}"></td>
        <td><button type="button" id="download-${id}">Download</button></td>
        <td><label id="load-label-${id}">Load…<input type="file" id="load-${id}"></label></td>
        <td><button type="button" id="delete-${id}">Delete</button></td>`;
      rows.appendChild(row);
      $(`download-${id}`).addEventListener('click', () => download(name));
      $(`load-${id}`).addEventListener('change', async (event) => {
        const chosen = event.target.files[0];
        if (chosen) setFile(name, new Uint8Array(await chosen.arrayBuffer()));
        event.target.value = '';
      });
      $(`delete-${id}`).addEventListener('click', () => {
        files.delete(name);
        showFiles();
      });
    }
  }

  function showFiles() {
    for (const name of fileNames) {
      const id = slug(name);
      const file = files.get(name);
      $(`size-${id}`).textContent = file ? `${file.length.toLocaleString('en')} bytes` : 'none';
      $(`download-${id}`).disabled = !file;
      // The folder is the program's while it runs.
      $(`load-${id}`).disabled = running();
      $(`load-label-${id}`).setAttribute('aria-disabled', String(running()));
      $(`delete-${id}`).disabled = !file || running();
    }
  }

  function download(name) {
    const bytes = content(name);
    if (!bytes) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // ---------------------------------------------------------------- the process

  let worker = null;
  let waitingFor = null;  // what the run waits for: 'command', 'ask', 'close', or null while it computes
  let runStarted = 0;
  let progressTimer = 0;

  const running = () => worker !== null;

  function startRun() {
    if (running()) return;
    $('listing').hidden = true;
    $('plot').hidden = true;
    $('editor').hidden = true;
    $('exit-status').textContent = '';
    $('state-text').textContent = '';
    $('window-note').textContent = '';
    $('norvi-window').dataset.open = 'true';
    $('close-window').disabled = false;
    $('run').disabled = true;
    worker = new Worker('norvi-worker.js');
    worker.onmessage = (event) => fromWorker(event.data);
    worker.onerror = (event) => endProcess(null, `the program failed: ${event.message}`);
    const start = {};
    for (const name of fileNames) {
      const bytes = content(name);
      if (bytes) start[name] = bytes.buffer;
    }
    worker.postMessage({type: 'start', files: start, programName: 'norvi'}, Object.values(start));
    runStarted = performance.now();
    waitingFor = null;
    progressTimer = setInterval(showProgress, 250);
    showFiles();
  }

  function answer(id, value, changedFiles) {
    waitingFor = null;
    worker.postMessage({type: 'answer', id, value, files: changedFiles || {}});
  }

  function fromWorker(message) {
    switch (message.type) {
      case 'files':
        for (const change of message.changes) applyChange(change);
        showFiles();
        break;
      case 'show':
        if (message.kind === 'title') {
          $('window-title').textContent = message.text;
          document.title = message.text;
        } else if (message.kind === 'state') {
          $('state-text').textContent = message.text;
        } else if (message.kind === 'keep-open') {
          waitingFor = 'close';
          $('window-note').textContent = 'The run is over; the window stays open until you close it (\u2715).';
        }
        break;
      case 'command':
        waitingFor = 'command';
        runCommand(message.id, message.line);
        break;
      case 'ask':
        waitingFor = 'ask';
        showBox(message.id, message.caption, message.text, message.buttons);
        break;
      case 'end':
        endProcess(message.code);
        break;
      case 'crash':
        endProcess(null, `the program failed: ${message.text}`);
        break;
    }
  }

  // The window's close button: a run that waits (for the editor, a box, or
  // the close itself) ends there, closing its files first; a run that is
  // computing is ended at once, and its files keep what they had received.
  function closeWindow() {
    if (!running()) return;
    if (waitingFor === null) {
      endProcess(0, 'the window was closed while the run computed');
      return;
    }
    $('editor').hidden = true;
    worker.postMessage({type: 'close'});
  }

  function endProcess(code, note) {
    if (!worker) return;
    worker.terminate();
    worker = null;
    waitingFor = null;
    clearInterval(progressTimer);
    if ($('box').open) $('box').close();
    $('editor').hidden = true;
    $('progress').hidden = true;
    $('norvi-window').dataset.open = 'false';
    $('close-window').disabled = true;
    $('run').disabled = false;
    $('exit-status').textContent = code === null ? 'ended' : `ended with exit code ${code}`;
    $('exit-status').dataset.code = code === null ? '' : String(code);
    $('window-note').textContent = note ? `norvi ${note}.` : '';
    showFiles();
  }

  // ---------------------------------------------------------------- progress

  // How far the table has come, as the listing shows it: the Mach number of
  // its last row between the initial and the final Mach number of its input
  // echo (the point count's own field is asterisks from a million points up).
  function share(listing) {
    if (listing.length < 400) return null;
    const head = decode(listing.bytes.subarray(0, 400));
    const initial = /(\S+) = N\S*mero de Mach inicial/.exec(head);
    const final = /(\S+) = N\S*mero de Mach final/.exec(head);
    const tail = decode(listing.bytes.subarray(Math.max(0, listing.length - 160), listing.length)).split('\r\n');
    const row = tail.slice(0, -1).reverse().find((line) => /^ [-\d]/.test(line));
    if (!initial || !final || !row) return null;
    const [from, to, at] = [Number(initial[1]), Number(final[1]), Number(row.slice(0, 10))];
    if (!(to !== from && Number.isFinite(at))) return null;
    return {part: Math.min(1, Math.max(0, (at - from) / (to - from))), at, to};
  }

  function showProgress() {
    if (!running() || waitingFor !== null) {
      $('progress').hidden = true;
      return;
    }
    const seconds = ((performance.now() - runStarted) / 1000).toFixed(1);
    const listing = files.get(listingName);
    const done = listing ? share(listing) : null;
    $('progress').hidden = false;
    if (done) {
      $('progress-bar').style.width = `${(done.part * 100).toFixed(1)}%`;
      $('progress-text').textContent = `Writing the table: ${(listing.length / 1e6).toFixed(1)} MB of ` +
          `${listingName}, Mach ${done.at} of ${done.to} (${Math.floor(done.part * 100)} %), ${seconds} s`;
    } else {
      $('progress-bar').style.width = '0';
      $('progress-text').textContent = `Computing the table, ${seconds} s`;
    }
  }

  // ---------------------------------------------------------------- commands

  function runCommand(id, line) {
    const words = line.trim().split(/\s+/);
    const program = (words[0] || '').toLowerCase().replace(/\.exe$/, '');
    const argument = words.slice(1).join(' ');
    if (program === 'notepad' && argument === 'norvi.d') {
      openEditor(id, argument);
    } else if (program === 'notepad') {
      showListing(argument);
      answer(id, 1);
    } else if (program === 'wgnuplot') {
      drawPlot(argument);
      answer(id, 1);
    } else {
      answer(id, 1);  // the interpreter ran and found no such program
    }
  }

  // The editor of the input file: the run goes on when the values are ready.
  function openEditor(id, name) {
    const bytes = content(name);
    const original = bytes ? decode(bytes) : '';
    $('editor-title').textContent = `${name} - Notepad`;
    $('editor-text').value = original;
    $('editor').hidden = false;
    $('editor-text').focus();
    $('editor-done').onclick = () => {
      $('editor').hidden = true;
      const text = $('editor-text').value;
      // Saved only when changed, so that the bytes of a file the user did
      // not touch stay exactly as they were.
      if (bytes !== null && text === original.replace(/\r\n?/g, '\n')) {
        answer(id, 1);
        return;
      }
      if (bytes === null && text === '') {
        answer(id, 1);
        return;
      }
      const saved = encode(text.replace(/\r\n?|\n/g, '\r\n'));
      setFile(name, saved);
      answer(id, 1, {[name]: saved.slice().buffer});
    };
  }

  function showListing(name) {
    const bytes = content(name);
    $('listing-title').textContent = `${name} - Notepad`;
    const shown = bytes ? bytes.subarray(0, listingShown) : new Uint8Array(0);
    $('listing-text').textContent = bytes ? decode(shown) : '';
    $('listing-note').textContent = !bytes ? `${name} does not exist.`
        : bytes.length > listingShown ? `The first ${listingShown.toLocaleString('en')} of ` +
          `${bytes.length.toLocaleString('en')} bytes; Download gives the whole file.` : '';
    $('listing').hidden = false;
  }

  function drawPlot(script) {
    $('plot-title').textContent = `${script || 'wgnuplot'} - wgnuplot`;
    const bytes = content(plotDataName);
    const drawn = norviPlot.draw($('plot-area'), bytes || new Uint8Array(0), decode);
    $('plot-area').dataset.rows = String(drawn);
    $('plot').hidden = false;
  }

  // ---------------------------------------------------------------- boxes

  function showBox(id, caption, text, buttons) {
    const box = $('box');
    $('box-caption').textContent = caption;
    $('box-text').textContent = text;
    $('box-icon').className = buttons === 'ok' ? 'stop' : 'warning';
    $('box-ok').hidden = buttons !== 'ok';
    $('box-yes').hidden = buttons === 'ok';
    $('box-no').hidden = buttons === 'ok';
    const done = (value) => {
      box.close();
      answer(id, value);
    };
    $('box-ok').onclick = () => done(1);
    $('box-yes').onclick = () => done(1);
    $('box-no').onclick = () => done(2);
    // Escape is the box's own: the run still waits for a button.
    box.oncancel = (event) => event.preventDefault();
    box.dataset.shown = String(Number(box.dataset.shown || 0) + 1);  // boxes shown so far
    box.showModal();
    (buttons === 'ok' ? $('box-ok') : $('box-no')).focus();  // No is the default button
  }

  // ---------------------------------------------------------------- start

  async function start() {
    buildFileRows();
    const example = await fetch('example-norvi.d');
    if (example.ok) setFile('norvi.d', new Uint8Array(await example.arrayBuffer()));
    showFiles();
    $('run').addEventListener('click', startRun);
    $('close-window').addEventListener('click', closeWindow);
    document.body.dataset.ready = 'true';
  }

  start();
})();
