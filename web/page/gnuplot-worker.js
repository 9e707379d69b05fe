// One run of the plotting program: gnuplot (gnuplot.js, gnuplot.wasm, built
// from Debian's source by scripts/build_gnuplot_web.sh) in this Web Worker,
// as "wgnuplot <script>" runs it on the page's files.
//
// The page hands over its files (Blobs), the script's name, the compiled
// module and the width in pixels at which it shows the plot. The files are
// put in gnuplot's working folder, and gnuplot runs the script the way the
// Linux stand-in runs it where there is a display: told that its window
// terminal is svg. Whatever the script asks, the plot comes out as SVG (the
// page's build serves every terminal with svg, and a pause returns at once).
// The answer: the SVG written to standard output (or else to a file), what
// gnuplot said on standard error, its exit status, and the files the script
// wrote, which become the page's files.
'use strict';

// In a scope of its own: the program's script defines globals of its own.
(() => {
  const folder = '/norvi';
  let stdout = [];
  let stderr = [];
  let started = null;
  let runtimeReady = false;
  let moduleArrived;
  const compiledModule = new Promise((resolve) => {
    moduleArrived = resolve;
  });

  function filesOf(FS) {
    const found = new Map();
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const stat = FS.stat(`${folder}/${name}`);
      if (FS.isFile(stat.mode)) found.set(name, stat.mtime.getTime());
    }
    return found;
  }

  async function plot(begin) {
    const FS = Module.FS;
    FS.mkdir(folder);
    for (const [name, blob] of Object.entries(begin.files))
      FS.writeFile(`${folder}/${name}`, new Uint8Array(await blob.arrayBuffer()));
    FS.chdir(folder);
    const before = filesOf(FS);
    // Written files get a time of their own, later than the files handed over.
    await new Promise((resolve) => setTimeout(resolve, 2));
    let status = 0;
    try {
      status = Module.callMain(['-e', "norvi_window_terminal='svg'", begin.script]);
    } catch (error) {
      // exit() of the program ends main by throwing its status.
      status = error && typeof error.status === 'number' ? error.status : 1;
      if (!(error && typeof error.status === 'number')) stderr.push(String(error));
    }
    // What the script wrote; of an SVG written to a file (a "set output"),
    // the last one is the plot the panel shows when none went to the output.
    const written = {};
    let fileSvg = '';
    for (const [name, time] of filesOf(FS)) {
      if (before.get(name) === time) continue;
      const bytes = FS.readFile(name);
      written[name] = new Blob([bytes]);
      const text = new TextDecoder().decode(bytes);
      if (text.includes('</svg>')) fileSvg = text;
    }
    const svg = stdout.join('\n');
    self.postMessage({type: 'plotted', svg: svg.includes('</svg>') ? svg : fileSvg, messages: stderr.join('\n'),
                      status, written});
  }

  function startWhenReady() {
    if (!started || !runtimeReady) return;
    const begin = started;
    started = null;
    plot(begin).catch((error) => self.postMessage({type: 'crash', text: String(error && error.stack || error)}));
  }

  self.onmessage = (event) => {
    const message = event.data;
    if (message.type !== 'start') return;
    started = message;
    moduleArrived(message.module);
    startWhenReady();
  };

  self.Module = {
    noInitialRun: true,
    // The program's own exit ends main with its status, not the worker.
    quit: (status, error) => {
      throw error;
    },
    preRun: [() => {
      const width = started ? started.thinWidth : 0;
      Module.ENV.GNUTERM = 'svg';
      Module.ENV.SVG_THIN_WIDTH = String(width || 0);
    }],
    instantiateWasm(imports, receive) {
      compiledModule.then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => receive(instance))
          .catch((error) => self.postMessage({type: 'crash', text: String(error)}));
      return {};
    },
    onRuntimeInitialized() {
      runtimeReady = true;
      startWhenReady();
    },
    onAbort(what) {
      self.postMessage({type: 'crash', text: String(what)});
    },
    print: (text) => stdout.push(text),
    printErr: (text) => stderr.push(text),
  };
})();

// The single-file page puts the program's script after this one in the
// worker's own source.
if (!self.norviProgramIncluded) importScripts('gnuplot.js');
