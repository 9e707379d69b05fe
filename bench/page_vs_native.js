// The page against the native binary, side by side in one run: norvi's own
// work at N = 10^4, 10^5, 10^6 points, interleaved rounds.
//
//   node bench/page_vs_native.js BUILD_WEB LINUX_NORVI [ROUNDS]
//
// native      the Linux binary's whole run (spawn to exit), with stand-ins
//             for the editor and the plotting program that return at once;
// page        the page's run from Values ready to the end of the process,
//             with no norvi.gnu (so the plotting step ends at once, as the
//             stand-in does);
// page+plot   the same with the bundled norvi.gnu: gnuplot reads the plot
//             data and draws it (thinned to the panel when the points
//             outnumber four times its width).
// Also, at each N: the peak resident memory of the browser's processes
// (from /proc, above the idle page) and the page thread's longest stall
// during the run (the largest gap between 10 ms timer ticks).
// Needs the page built (scripts/build_web.sh) and playwright-core in
// tests/web; run as root it turns Chromium's sandbox off.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const {spawn, execFileSync} = require('child_process');
const {chromium} = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'playwright-core'));
const {serveFolder} = require(path.join(__dirname, '..', 'tests', 'web', 'static_server'));

const [pageFolder, linuxNorvi] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const rounds = Number(process.argv[4] || 5);
const sizes = [1e4, 1e5, 1e6];
const inputOf = (n) => Buffer.from(`0.5\r\n3.0\r\n${n}\r\n1.4\r\n`);
const exampleScript = fs.readFileSync(path.join(__dirname, '..', 'examples', 'norvi.gnu'));

// ---------------------------------------------------------------- native

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'norvi-bench-'));
const stubs = path.join(scratch, 'bin');
fs.mkdirSync(stubs);
for (const name of ['notepad', 'wgnuplot']) fs.writeFileSync(path.join(stubs, name), '#!/bin/sh\nexit 0\n', {mode: 0o755});

function nativeRun(n) {
  const folder = fs.mkdtempSync(path.join(scratch, 'run-'));
  fs.writeFileSync(path.join(folder, 'norvi.d'), inputOf(n));
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(linuxNorvi, [], {cwd: folder, stdio: 'ignore',
                                         env: {...process.env, PATH: `${stubs}:${process.env.PATH}`}});
    child.on('error', reject);
    child.on('exit', (code) => {
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      fs.rmSync(folder, {recursive: true, force: true});
      if (code !== 0) reject(new Error(`native norvi ended with ${code}`));
      else resolve(ms);
    });
  });
}

// ---------------------------------------------------------------- the page

// The resident memory of the browser's processes, in bytes.
function browserMemory(rootPid) {
  const all = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,rss=']).toString().trim().split('\n')
    .map((line) => line.trim().split(/\s+/).map(Number));
  const children = new Map();
  for (const [pid, ppid] of all) {
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(pid);
  }
  const rss = new Map(all.map(([pid, , kb]) => [pid, kb * 1024]));
  let total = 0;
  const walk = (pid) => {
    total += rss.get(pid) || 0;
    for (const child of children.get(pid) || []) walk(child);
  };
  walk(rootPid);
  return total;
}

async function pageRun(page, n, withScript, rootPid) {
  await page.evaluate(async ([input, script]) => {
    norviStore.set('norvi.d', new Uint8Array(input));
    norviStore.set('norvi.s', null);
    norviStore.set('norvi.dat', null);
    norviStore.set('norvi.gnu', script ? new Uint8Array(script) : null);
    await norviStore.saveNow();
  }, [[...inputOf(n)], withScript ? [...exampleScript] : null]);
  const idle = browserMemory(rootPid);
  await page.click('#run');
  await page.waitForSelector('#editor:not([hidden])');
  const run = await page.getAttribute('#exit-status', 'data-run');
  let peak = idle;
  const sampler = setInterval(() => {
    peak = Math.max(peak, browserMemory(rootPid));
  }, 50);
  const times = await page.evaluate((number) => new Promise((resolve) => {
    const status = document.getElementById('exit-status');
    let last = performance.now();
    let stall = 0;
    const ticker = setInterval(() => {
      const now = performance.now();
      stall = Math.max(stall, now - last);
      last = now;
    }, 10);
    const start = performance.now();
    new MutationObserver((changes, observer) => {
      if (status.dataset.ended !== number) return;
      observer.disconnect();
      clearInterval(ticker);
      resolve({ms: performance.now() - start, stall});
    }).observe(status, {attributes: true});
    document.getElementById('editor-done').click();
  }), run);
  clearInterval(sampler);
  if (await page.getAttribute('#exit-status', 'data-code') !== '0') throw new Error('the page run failed');
  return {...times, memory: peak - idle};
}

// ---------------------------------------------------------------- the run

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function main() {
  const server = await serveFolder(pageFolder);
  const args = ['--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browserServer = await chromium.launchServer({executablePath: '/usr/bin/chromium', args});
  const browser = await chromium.connect(browserServer.wsEndpoint());
  const rootPid = browserServer.process().pid;
  const page = await browser.newPage({viewport: {width: 1280, height: 900}});
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('body[data-ready=true]');
  const results = {};
  for (const n of sizes) results[n] = {native: [], page: [], plot: [], memory: [], stall: []};
  for (let round = 0; round < rounds; ++round) {
    for (const n of sizes) {
      results[n].native.push(await nativeRun(n));
      const bare = await pageRun(page, n, false, rootPid);
      results[n].page.push(bare.ms);
      results[n].memory.push(bare.memory);
      results[n].stall.push(bare.stall);
      results[n].plot.push((await pageRun(page, n, true, rootPid)).ms);
    }
    process.stderr.write(`round ${round + 1} of ${rounds}\n`);
  }
  const fileBytes = (n) => 2 * 52 * n + 323;
  console.log(`| N | native | page | page ÷ native | page+plot | memory above idle (÷ files) | longest stall |`);
  console.log(`|---|---|---|---|---|---|---|`);
  for (const n of sizes) {
    const r = results[n];
    const [native, bare, plot] = [median(r.native), median(r.page), median(r.plot)];
    const memory = Math.max(...r.memory);
    console.log(`| 10^${Math.log10(n)} | ${native.toFixed(0)} ms | ${bare.toFixed(0)} ms | ${(bare / native).toFixed(2)} | ` +
                `${plot.toFixed(0)} ms | ${(memory / 1e6).toFixed(0)} MB (${(memory / fileBytes(n)).toFixed(2)}) | ` +
                `${Math.max(...r.stall).toFixed(0)} ms |`);
  }
  console.log(`(medians of ${rounds} interleaved rounds; memory and stall: the largest of the rounds)`);
  await browser.close();
  await browserServer.close();
  server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
