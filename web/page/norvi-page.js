// The page: the folder of files, the norvi window (title, status line with
// the state text, its boxes), and the programs that the run starts: the
// editor of the input file, the listing view and the plotting program.
//
// Each run of norvi is a process of its own in a Web Worker (norvi-worker.js);
// the page's thread is the first thread of the program: it keeps the window
// and stays responsive while the worker computes. The page keeps the files
// (norvi-store.js, in the browser's storage): the worker gets them at its
// start and passes every write back, so the files outlive the process, from
// one run to the next and across reloads. "wgnuplot <script>" runs gnuplot,
// built to WebAssembly, in a worker of its own (gnuplot-worker.js).
'use strict';

(() => {
  const fixedNames = ['norvi.d', 'norvi.s', 'norvi.dat', 'norvi.gnu'];
  const editable = new Set(['norvi.d', 'norvi.gnu']);
  const examples = {'norvi.d': 'example-norvi.d', 'norvi.gnu': 'example-norvi.gnu'};
  const listingName = 'norvi.s';
  // The listing pane shows at most this many bytes of a long listing.
  const listingShown = 128 << 10;
  // A larger file opens in the editor read-only, its beginning shown.
  const editorLimit = 5 << 20;
  const editorShown = 64 << 10;

  const $ = (id) => document.getElementById(id);
  const slug = (name) => name.replace(/[^A-Za-z0-9_-]/g, '-');

  // ---------------------------------------------------------------- the page's own files

  // The served page fetches its scripts and modules; the single file carries
  // them in a data block (made by scripts/make_single_page.py).
  const bundle = (() => {
    const block = document.getElementById('norvi-bundle');
    return block ? JSON.parse(block.textContent) : null;
  })();
  const base64Bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const programs = {norvi: ['norvi-worker.js', 'norvi.js', 'norvi.wasm'],
                    gnuplot: ['gnuplot-worker.js', 'gnuplot.js', 'gnuplot.wasm']};
  const workerSources = {};
  const compiled = {};

  function workerOf(program) {
    const [worker, script] = programs[program];
    if (!bundle) return new Worker(worker);
    if (!workerSources[program]) {
      const text = `self.norviProgramIncluded = true;\n${bundle.texts[worker]}\n${bundle.texts[script]}\n`;
      workerSources[program] = URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
    }
    return new Worker(workerSources[program]);
  }

  // The compiled WebAssembly module of a program, compiled once per page.
  function moduleOf(program) {
    const name = programs[program][2];
    if (!compiled[program]) {
      compiled[program] = bundle ? WebAssembly.compile(base64Bytes(bundle.binaries[name]))
          : fetch(name).then((response) => {
            if (!response.ok) throw new Error(`${name}: ${response.status}`);
            return WebAssembly.compileStreaming(response);
          });
      compiled[program].catch(() => {
        compiled[program] = null;
      });
    }
    return compiled[program];
  }

  async function exampleBytes(name) {
    if (bundle) return base64Bytes(bundle.binaries[examples[name]]);
    const response = await fetch(examples[name]);
    if (!response.ok) throw new Error(`${examples[name]}: ${response.status}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  // ---------------------------------------------------------------- text

  const windows1252 = new TextDecoder('windows-1252');
  const decode = (bytes) => windows1252.decode(bytes);
  const encodeTable = (() => {
    const table = new Map();
    for (let b = 0; b < 256; ++b) table.set(windows1252.decode(new Uint8Array([b])), b);
    return table;
  })();

  // The characters of a text as Windows-1252 bytes with CR LF line ends;
  // throws with a message at a character that Windows-1252 cannot hold.
  function encode(text) {
    const bytes = [];
    for (const ch of text) {
      if (ch === '\n') {
        bytes.push(13, 10);
      } else if (encodeTable.has(ch)) {
        bytes.push(encodeTable.get(ch));
      } else {
        const code = ch.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
        throw new Error(`"${ch}" (U+${code}) cannot be written in Windows-1252: replace it to save the file.`);
      }
    }
    return new Uint8Array(bytes);
  }

  // The text of bytes as the editor shows it (CR LF and a lone CR become a
  // line feed), with where each of its characters began among the bytes.
  function editorText(bytes) {
    const text = decode(bytes);
    let shown = '';
    const at = [];
    for (let i = 0; i < text.length; ++i) {
      at.push(i);
      if (text[i] === '\r') {
        shown += '\n';
        if (text[i + 1] === '\n') ++i;
      } else {
        shown += text[i];
      }
    }
    at.push(text.length);
    return {shown, at};
  }

  // The bytes of an edited file: what the user did not touch (the common
  // beginning and end) keeps its bytes, lone CRs included; the edited middle
  // is Windows-1252 with CR LF line ends.
  function editedBytes(original, text) {
    if (!original) return encode(text);
    const before = editorText(original);
    const old = before.shown;
    let start = 0;
    while (start < old.length && start < text.length && old[start] === text[start]) ++start;
    let end = 0;
    while (end < old.length - start && end < text.length - start &&
           old[old.length - 1 - end] === text[text.length - 1 - end]) ++end;
    const middle = encode(text.slice(start, text.length - end));
    const head = original.subarray(0, before.at[start]);
    const tail = original.subarray(before.at[old.length - end]);
    const bytes = new Uint8Array(head.length + middle.length + tail.length);
    bytes.set(head);
    bytes.set(middle, head.length);
    bytes.set(tail, head.length + middle.length);
    return bytes;
  }

  // ---------------------------------------------------------------- the folder

  async function download(name) {
    const blob = await norviStore.blob(name);
    if (!blob) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function fileRow(name) {
    const id = slug(name);
    const row = document.createElement('tr');
    row.id = `file-${id}`;
    const cell = (className) => {
      const td = document.createElement('td');
      if (className) td.className = className;
      row.appendChild(td);
      return td;
    };
    cell('name').textContent = name;
    cell('size').id = `size-${id}`;
    const actions = document.createElement('div');
    actions.className = 'actions';
    cell().appendChild(actions);
    const button = (what, label, handler) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.id = `${what}-${id}`;
      b.textContent = label;
      b.setAttribute('aria-label', `${label} ${name}`);
      b.addEventListener('click', handler);
      actions.appendChild(b);
    };
    if (editable.has(name)) button('edit', 'Edit', () => editFile(name));
    button('download', 'Download', () => download(name));
    const label = document.createElement('label');
    label.id = `load-label-${id}`;
    label.textContent = 'Load…';
    const input = document.createElement('input');
    input.type = 'file';
    input.id = `load-${id}`;
    input.setAttribute('aria-label', `Load ${name} from a file of your own`);
    input.addEventListener('change', () => {
      const chosen = input.files[0];
      if (chosen) norviStore.set(name, chosen.slice(0, chosen.size));
      input.value = '';
    });
    label.appendChild(input);
    actions.appendChild(label);
    button('delete', 'Delete', () => norviStore.set(name, null));
    return row;
  }

  function showFiles() {
    const rows = $('file-rows');
    const names = [...fixedNames, ...norviStore.names().filter((n) => !fixedNames.includes(n)).sort()];
    for (const name of names) {
      const id = slug(name);
      if (!$(`file-${id}`)) rows.appendChild(fileRow(name));
      const size = norviStore.size(name);
      $(`size-${id}`).textContent = size === null ? 'none' : `${size.toLocaleString('en')} bytes`;
      $(`download-${id}`).disabled = size === null;
      // The folder is the program's while it runs.
      const busy = running() || editing !== null;
      $(`load-${id}`).disabled = busy;
      $(`load-label-${id}`).setAttribute('aria-disabled', String(busy));
      $(`delete-${id}`).disabled = size === null || busy;
      if ($(`edit-${id}`)) $(`edit-${id}`).disabled = busy;
    }
    // A file the plotting program wrote that is gone again leaves the list.
    for (const row of [...rows.children]) {
      const name = row.querySelector('.name').textContent;
      if (!fixedNames.includes(name) && !norviStore.has(name)) row.remove();
    }
    $('restore-example').disabled = running() || editing !== null;
    if (!running()) $('run').disabled = editing !== null || document.body.dataset.ready !== 'true';
  }

  async function restoreExample() {
    for (const name of Object.keys(examples)) norviStore.set(name, await exampleBytes(name));
    $('files-note').textContent = 'The bundled norvi.d and norvi.gnu are back.';
  }

  // ---------------------------------------------------------------- the process

  let worker = null;
  let plotter = null;  // the plotting program's worker while it runs
  let waitingFor = null;  // what the run waits for: 'command', 'ask', 'close', or null while it computes
  let runStarted = 0;
  let runNumber = 0;
  let progressTimer = 0;
  let lastAnnounced = 0;

  const running = () => worker !== null;

  async function startRun() {
    if (running() || editing !== null) return;
    runNumber += 1;
    $('listing').hidden = true;
    $('plot').hidden = true;
    $('editor').hidden = true;
    $('exit-status').textContent = '';
    delete $('exit-status').dataset.code;
    $('exit-status').dataset.run = String(runNumber);
    $('state-text').textContent = '';
    $('window-note').textContent = '';
    $('norvi-window').dataset.open = 'true';
    $('close-window').disabled = false;
    $('run').disabled = true;
    $('files-note').textContent = '';
    worker = workerOf('norvi');
    worker.onmessage = (event) => fromWorker(event.data);
    worker.onerror = (event) => endProcess(null, `the program failed: ${event.message}`);
    showFiles();
    let module;
    try {
      module = await moduleOf('norvi');
    } catch (error) {
      endProcess(null, `could not load the program: ${error.message}`);
      return;
    }
    if (!worker) return;
    const start = {};
    for (const name of norviStore.names()) start[name] = await norviStore.blob(name);
    if (!worker) return;
    const spare = norviStore.takeSpareBuffers();
    worker.postMessage({type: 'start', files: start, programName: 'norvi', module, spare}, spare);
    runStarted = performance.now();
    waitingFor = null;
    lastAnnounced = 0;
    $('progress-announce').textContent = '';
    progressTimer = setInterval(showProgress, 250);
  }

  function answer(id, value, changedFiles) {
    waitingFor = null;
    if (worker) worker.postMessage({type: 'answer', id, value, files: changedFiles || {}});
  }

  function fromWorker(message) {
    switch (message.type) {
      case 'files':
        for (const change of message.changes) norviStore.apply(change);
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
          $('close-window').focus();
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
        norviStore.keepSpareBuffers(message.spare || []);
        endProcess(message.code);
        break;
      case 'crash':
        endProcess(null, `the program failed: ${message.text}`);
        break;
    }
  }

  // The window's close button: a run that waits (for the editor, a box, a
  // program, or the close itself) ends there, closing its files first; a run
  // that is computing is ended at once, and its files keep what had reached
  // the page: whole records, the plot data no further than the listing.
  function closeWindow() {
    if (!running()) return;
    stopPlotter();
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
    stopPlotter();
    clearInterval(progressTimer);
    if ($('box').open) $('box').close();
    $('editor').hidden = true;
    $('progress').hidden = true;
    $('norvi-window').dataset.open = 'false';
    $('close-window').disabled = true;
    $('run').disabled = false;
    $('exit-status').textContent = code === null ? 'ended' : `ended with exit code ${code}`;
    $('exit-status').dataset.code = code === null ? '' : String(code);
    $('exit-status').dataset.ended = String(runNumber);
    $('window-note').textContent = note ? `norvi ${note}.` : '';
    showFiles();
    norviStore.saveNow();
    $('run').focus();
  }

  // ---------------------------------------------------------------- progress

  // How far the table has come, as the listing shows it: the Mach number of
  // its last row between the initial and the final Mach number of its input
  // echo (the point count's own field is asterisks from a million points up).
  function share() {
    const head = norviStore.head(listingName);
    const tail = norviStore.tail(listingName);
    if (!head || !tail || head.length < 400) return null;
    const echo = decode(head);
    const initial = /(\S+) = N\S*mero de Mach inicial/.exec(echo);
    const final = /(\S+) = N\S*mero de Mach final/.exec(echo);
    const lines = decode(tail.subarray(Math.max(0, tail.length - 160))).split('\r\n');
    const row = lines.slice(0, -1).reverse().find((line) => /^ [-\d]/.test(line));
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
    const now = performance.now();
    const seconds = ((now - runStarted) / 1000).toFixed(1);
    const done = share();
    $('progress').hidden = false;
    const percent = done ? Math.floor(done.part * 100) : 0;
    $('progress-bar').style.width = done ? `${(done.part * 100).toFixed(1)}%` : '0';
    $('progress-bar-frame').setAttribute('aria-valuenow', String(percent));
    $('progress-text').textContent = done
      ? `Writing the table: ${(norviStore.size(listingName) / 1e6).toFixed(1)} MB of ${listingName}, ` +
        `Mach ${done.at} of ${done.to} (${percent} %), ${seconds} s`
      : `Computing the table, ${seconds} s`;
    // The live region tells it every few seconds, not at every change.
    if (now - lastAnnounced < 3000) return;
    lastAnnounced = now;
    $('progress-announce').textContent = done ? `Writing the table, ${percent} %` : 'Computing the table';
  }

  // ---------------------------------------------------------------- commands

  function runCommand(id, line) {
    const words = line.trim().split(/\s+/);
    const program = (words[0] || '').toLowerCase().replace(/\.exe$/, '');
    const argument = words.slice(1).join(' ');
    if (program === 'notepad' && argument === 'norvi.d') {
      openEditor(argument, {run: id});
    } else if (program === 'notepad') {
      showListing(argument).then(() => answer(id, 1));
    } else if (program === 'wgnuplot') {
      drawPlot(argument).then(() => answer(id, 1));
    } else {
      answer(id, 1);  // the interpreter ran and found no such program
    }
  }

  // ---------------------------------------------------------------- the editor

  // The file open in the editor outside a run (Edit), or null.
  let editing = null;

  // Opens a file in the editor: for the run ("notepad norvi.d", which goes on
  // when the values are ready), or to edit it (Save, Cancel).
  async function openEditor(name, how) {
    const size = norviStore.size(name);
    const large = size !== null && size > editorLimit;
    const bytes = size === null ? null : await norviStore.bytes(name, large ? editorShown : undefined);
    const before = bytes ? editorText(bytes) : {shown: ''};
    const text = $('editor-text');
    $('editor-title').textContent = `${name} - Notepad`;
    text.value = before.shown;
    text.readOnly = large;
    $('editor-note').textContent = large
      ? `${name} has ${size.toLocaleString('en')} bytes: it is shown read-only, its first ` +
        `${editorShown.toLocaleString('en')} bytes; the run reads the whole file.`
      : how.run !== undefined ? 'The run waits until the values are ready; what you change is saved in ' +
        'Windows-1252 with CR LF line ends, the rest keeps its bytes.' : '';
    $('editor-done').hidden = how.run === undefined;
    $('editor-save').hidden = how.run !== undefined;
    $('editor-cancel').hidden = how.run !== undefined;
    $('editor').hidden = false;
    text.focus();
    text.setSelectionRange(0, 0);

    // The bytes to keep, null when nothing changed; undefined (and the
    // message shown) when the text cannot be saved.
    const result = () => {
      if (large) return null;
      if (text.value === before.shown && (bytes !== null || text.value === '')) return null;
      try {
        return editedBytes(bytes, text.value);
      } catch (error) {
        $('editor-note').textContent = error.message;
        text.focus();
        return undefined;
      }
    };
    const finish = () => {
      $('editor').hidden = true;
      editing = null;
      showFiles();
    };
    if (how.run !== undefined) {
      $('editor-done').onclick = () => {
        const saved = result();
        if (saved === undefined) return;
        finish();
        if (saved === null) {
          answer(how.run, 1);
          return;
        }
        norviStore.set(name, saved);
        norviStore.blob(name).then((blob) => answer(how.run, 1, {[name]: blob}));
      };
    } else {
      editing = name;
      showFiles();
      $('editor-save').onclick = () => {
        const saved = result();
        if (saved === undefined) return;
        finish();
        if (saved !== null) norviStore.set(name, saved);
        $(`edit-${slug(name)}`).focus();
      };
      $('editor-cancel').onclick = () => {
        finish();
        $(`edit-${slug(name)}`).focus();
      };
    }
  }

  function editFile(name) {
    if (running() || editing !== null) return;
    openEditor(name, {});
  }

  // The listing's text in blocks of lines that the browser lays out only
  // when they are scrolled into view: laid out whole, the 2 400 lines of a
  // long listing held up the page for some 20 ms at every run's end.
  const listingBlockLines = 64;
  function listingBlocks(text) {
    const lines = text.split('\n').map((line, i, all) => (i < all.length - 1 ? `${line}\n` : line));
    if (lines[lines.length - 1] === '') lines.pop();
    const blocks = [];
    for (let i = 0; i < lines.length; i += listingBlockLines) {
      const block = document.createElement('span');
      block.className = 'listing-block';
      const blockLines = lines.slice(i, i + listingBlockLines);
      block.textContent = blockLines.join('');
      // Its height until it is laid out (the style sheet's is a whole block's).
      if (blockLines.length < listingBlockLines) block.style.containIntrinsicBlockSize = `auto ${blockLines.length}lh`;
      blocks.push(block);
    }
    return blocks;
  }

  async function showListing(name) {
    const size = norviStore.size(name);
    $('listing-title').textContent = `${name} - Notepad`;
    const bytes = size === null ? null : await norviStore.bytes(name, listingShown);
    $('listing-text').replaceChildren(...listingBlocks(bytes ? decode(bytes) : ''));
    $('listing-note').textContent = size === null ? `${name} does not exist.`
        : size > listingShown ? `The first ${listingShown.toLocaleString('en')} of ` +
          `${size.toLocaleString('en')} bytes; Download gives the whole file.` : '';
    $('listing').hidden = false;
  }

  // ---------------------------------------------------------------- the plotting program

  function stopPlotter() {
    if (plotter) plotter.terminate();
    plotter = null;
  }

  // Runs gnuplot on the script, on the page's files, and shows its plot.
  async function drawPlot(script) {
    $('plot-title').textContent = `${script || 'wgnuplot'} - wgnuplot`;
    $('plot').hidden = false;
    $('plot').dataset.state = 'drawing';
    norviPlot.clear('');
    $('plot-note').textContent = 'gnuplot is drawing the plot…';
    if (!norviStore.has(script)) {
      norviPlot.clear(`${script} does not exist: no plot drawn.`);
      $('plot').dataset.state = 'failed';
      return;
    }
    let module;
    try {
      module = await moduleOf('gnuplot');
    } catch (error) {
      norviPlot.clear(`The plotting program could not be loaded: ${error.message}`);
      $('plot').dataset.state = 'failed';
      return;
    }
    const files = {};
    for (const name of norviStore.names()) files[name] = await norviStore.blob(name);
    if (!running()) return;  // the window was closed meanwhile
    const thinWidth = Math.round($('plot-area').clientWidth * (window.devicePixelRatio || 1));
    const result = await new Promise((resolve) => {
      plotter = workerOf('gnuplot');
      plotter.onmessage = (event) => resolve(event.data);
      plotter.onerror = (event) => resolve({type: 'crash', text: event.message});
      plotter.postMessage({type: 'start', files, script, module, thinWidth});
    });
    if (!plotter) return;  // the window was closed meanwhile
    stopPlotter();
    if (result.type === 'crash') {
      norviPlot.clear(`gnuplot failed: ${result.text}`);
      $('plot').dataset.state = 'failed';
      return;
    }
    for (const [name, blob] of Object.entries(result.written)) norviStore.set(name, blob);
    const plotted = norviPlot.show(result.svg, result.messages);
    $('plot').dataset.state = plotted ? 'drawn' : 'failed';
    if (!plotted && !result.messages) norviPlot.clear(`gnuplot drew no plot (exit status ${result.status}).`);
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
    norviStore.onChange(() => showFiles());
    norviStore.onStorageProblem((error) => {
      $('files-note').textContent = `The browser's storage did not take the files (${error ? error.name : 'refused'}): ` +
          'they last until the page is closed; download what you want to keep.';
    });
    showFiles();
    let seeded = false;
    try {
      seeded = await norviStore.load();
    } catch (error) {
      $('files-note').textContent = `The browser's storage cannot be used: the files last until the page is closed.`;
    }
    if (!seeded) {
      try {
        await restoreExample();
        $('files-note').textContent = '';
      } catch (error) {
        $('files-note').textContent = `The example could not be loaded: ${error.message}`;
      }
    }
    showFiles();
    $('run').addEventListener('click', startRun);
    $('close-window').addEventListener('click', closeWindow);
    $('restore-example').addEventListener('click', () => {
      restoreExample().catch((error) => {
        $('files-note').textContent = `The example could not be loaded: ${error.message}`;
      });
    });
    norviPlot.init();
    // Leaving the page while a run goes on asks first.
    window.addEventListener('beforeunload', (event) => {
      if (!running()) return;
      event.preventDefault();
      event.returnValue = '';
    });
    // Once loaded, the page works offline (sw.js); not from a file.
    if (!bundle && 'serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
      navigator.serviceWorker.register('sw.js').catch(() => {});
    }
    moduleOf('norvi').catch(() => {});
    moduleOf('gnuplot').catch(() => {});
    document.body.dataset.ready = 'true';
    $('run').disabled = false;
  }

  start();
})();
