// The page in a real headless Chromium: the example run end to end, a failing
// input with both answers to the question, closing the window and the page
// in the middle of a run, a long run that leaves the page responsive, and,
// for every input of the end-to-end suite, the page's downloads and boxes
// against the Linux build's files and boxes.
//
//   node page_test.js CASES.json
//
// CASES.json comes from e2e_inputs.py. Environment: NORVI_WEB_BUILD (the
// page's folder), NORVI_CHROMIUM (the browser, default /usr/bin/chromium),
// NORVI_SCREENSHOTS (where the pictures of the page go; none when unset).
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const {chromium} = require('playwright-core');

const pageFolder = process.env.NORVI_WEB_BUILD || path.join(__dirname, '..', '..', 'build-web');
const browserPath = process.env.NORVI_CHROMIUM || '/usr/bin/chromium';
const screenshots = process.env.NORVI_SCREENSHOTS || '';
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const fileNames = ['norvi.d', 'norvi.s', 'norvi.dat'];
const slug = (name) => name.replace(/\./g, '-');
const cp1252 = new TextDecoder('windows-1252');

// ---------------------------------------------------------------- serving

const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};

// The page's folder, as a plain static server gives it (no special headers).
function serve() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(pageFolder, path.normalize(name));
    if (!file.startsWith(pageFolder) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---------------------------------------------------------------- the page

let address = '';

async function openPage(context) {
  const page = await context.newPage();
  page.on('pageerror', (error) => console.log(`  page error: ${error.message}`));
  await page.goto(address);
  await page.waitForSelector('body[data-ready=true]');
  return page;
}

// Puts the files of a case into the page's folder (base64, null: absent).
async function setFiles(page, files) {
  for (const name of fileNames) {
    const id = slug(name);
    if (files[name] === null || files[name] === undefined) {
      if (!(await page.isDisabled(`#delete-${id}`))) await page.click(`#delete-${id}`);
    } else {
      await page.setInputFiles(`#load-${id}`, {name, mimeType: 'application/octet-stream',
                                               buffer: Buffer.from(files[name], 'base64')});
    }
  }
}

async function startRun(page) {
  await page.click('#run');
  await page.waitForSelector('#editor:not([hidden])');
}

const ended = (page) => page.getAttribute('#exit-status', 'data-code');

// The open box: its caption, its text's lines and its buttons.
async function openBox(page) {
  return page.evaluate(() => {
    const box = document.getElementById('box');
    if (!box.open) return null;
    return {caption: document.getElementById('box-caption').textContent,
            lines: document.getElementById('box-text').textContent.split(/\r?\n/),
            buttons: ['ok', 'yes', 'no'].filter((b) => !document.getElementById(`box-${b}`).hidden)};
  });
}

// Says the values are ready, then answers every box with its first button
// (OK, Yes), as the Linux build without a terminal does; returns the boxes
// and the exit code.
async function runToEnd(page) {
  await page.click('#editor-done');
  const shown = [];
  for (;;) {
    // The next box, or the end.
    await page.waitForFunction((count) => {
      const box = document.getElementById('box');
      return (box.open && Number(box.dataset.shown || 0) > count) ||
             document.getElementById('exit-status').dataset.code !== undefined;
    }, shown.length, {timeout: 60000});
    const box = await openBox(page);
    if (!box) break;
    shown.push({caption: box.caption, lines: box.lines});
    await page.click(box.buttons.includes('ok') ? '#box-ok' : '#box-yes');
  }
  return {boxes: shown, exitCode: Number(await ended(page))};
}

// The bytes the page's download button gives, null when the file is absent.
async function download(page, name) {
  const button = `#download-${slug(name)}`;
  if (await page.isDisabled(button)) return null;
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return fs.readFileSync(await file.path());
}

// ---------------------------------------------------------------- checking

let failures = 0;

async function check(name, body) {
  try {
    await body();
    console.log(`[ ok ] ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`[FAIL] ${name}\n       ${String(error && error.stack || error).split('\n').join('\n       ')}`);
  }
}

function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: ${a.slice(0, 400)}\n  expected ${e.slice(0, 400)}`);
}

function expectSameBytes(actual, expected, what) {
  if (expected === null || actual === null) {
    expectEqual(actual === null ? null : 'present', expected === null ? null : 'present', what);
    return;
  }
  if (!actual.equals(expected)) {
    let at = 0;
    while (at < actual.length && actual[at] === expected[at]) ++at;
    throw new Error(`${what}: ${actual.length} bytes, ${expected.length} expected; first difference at ${at}`);
  }
}

const bytesOf = (base64) => (base64 === null ? null : Buffer.from(base64, 'base64'));
const longRun = {'norvi.d': Buffer.from('0.5\r\n3.0\r\n1000000\r\n1.4\r\n').toString('base64')};

// ---------------------------------------------------------------- the checks

async function main() {
  const server = await serve();
  address = `http://127.0.0.1:${server.address().port}/`;
  // A browser run as root needs its sandbox off; as anybody else it keeps it.
  // A small /dev/shm (containers) must not end the browser.
  const args = ['--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({executablePath: browserPath, args});
  const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900}});
  const example = cases.find((c) => c.name === 'bundled example');

  await check('the bundled example runs end to end: listing, plot, state text, title', async () => {
    const page = await openPage(context);
    expectEqual(await page.title(), 'norvi', 'page title');
    await startRun(page);
    expectEqual(await page.textContent('#state-text'), 'Running', 'state text while the editor is open');
    expectEqual(await page.inputValue('#editor-text'),
                cp1252.decode(bytesOf(example.before['norvi.d'])).replace(/\r\n/g, '\n'), 'editor text');
    const result = await runToEnd(page);
    expectEqual(result, {boxes: [], exitCode: 0}, 'boxes and exit code');
    expectEqual(await page.textContent('#state-text'), 'Finished', 'state text');
    expectEqual(await page.textContent('#window-title'), 'norvi', 'window title');
    expectEqual(await page.textContent('#listing-text'), cp1252.decode(bytesOf(example.after['norvi.s'])),
                'listing pane');
    const plotted = await page.$$eval('#plot-area polyline', (lines) =>
      lines.map((l) => l.getAttribute('points').trim().split(/\s+/).length));
    expectEqual(plotted, [26, 26, 26, 26], 'points of the four lines');
    if (screenshots) await page.screenshot({path: path.join(screenshots, 'web-page.png'), fullPage: true});
    await page.close();
  });

  await check('values typed in the editor are saved in Windows-1252 with CR LF, then read', async () => {
    const normal = cases.find((c) => c.name === 'normal run');
    const page = await openPage(context);
    await setFiles(page, {'norvi.d': null});
    await startRun(page);
    expectEqual(await page.inputValue('#editor-text'), '', 'editor text of a missing file');
    await page.fill('#editor-text', cp1252.decode(bytesOf(normal.before['norvi.d'])).replace(/\r\n/g, '\n'));
    expectEqual((await runToEnd(page)).exitCode, 0, 'exit code');
    expectSameBytes(await download(page, 'norvi.d'), bytesOf(normal.before['norvi.d']), 'norvi.d as saved');
    expectSameBytes(await download(page, 'norvi.s'), bytesOf(normal.after['norvi.s']), 'norvi.s');
    await page.close();
  });

  await check('a failing input: report, question, Yes ends with exit code 1 and keeps the input', async () => {
    const page = await openPage(context);
    const input = Buffer.from('Mach 0.5\r\n2.5\r\n3\r\n1.4\r\n');
    await setFiles(page, {'norvi.d': input.toString('base64')});
    await startRun(page);
    await page.click('#editor-done');
    await page.waitForSelector('#box[open]');
    expectEqual(await openBox(page), {caption: 'run-time error ', lines: ['F6103: READ(norvi.d) - invalid real value'],
                                      buttons: ['ok']}, 'report box');
    if (screenshots) await page.screenshot({path: path.join(screenshots, 'web-report.png')});
    if (await ended(page) !== null) throw new Error('the report did not wait for OK');
    await page.click('#box-ok');
    await page.waitForSelector('#box[open][data-shown="2"]');
    expectEqual(await openBox(page), {caption: 'norvi', lines: ['Program Terminated with exit code 1', 'Exit Window?'],
                                      buttons: ['yes', 'no']}, 'question');
    await page.click('#box-yes');
    await page.waitForSelector('#exit-status[data-code]');
    expectEqual(await ended(page), '1', 'exit code');
    expectEqual(await page.textContent('#state-text'), 'Running', 'state text after a failure');
    expectSameBytes(await download(page, 'norvi.d'), input, 'norvi.d');
    // A fresh run starts from the kept input.
    await startRun(page);
    expectEqual(await page.inputValue('#editor-text'), 'Mach 0.5\n2.5\n3\n1.4\n', 'editor text of the next run');
    await page.close();
  });

  await check('a failing input: No leaves everything on screen until the window is closed', async () => {
    const page = await openPage(context);
    await setFiles(page, {'norvi.d': null});
    await startRun(page);
    await page.click('#editor-done');
    await page.waitForSelector('#box[open]');
    await page.click('#box-ok');
    await page.waitForSelector('#box[open][data-shown="2"]');
    await page.click('#box-no');
    await page.waitForFunction(() => !document.getElementById('box').open);
    await page.waitForTimeout(300);
    expectEqual(await ended(page), null, 'ended after No');
    expectEqual(await page.textContent('#state-text'), 'Running', 'state text');
    expectEqual(await page.isDisabled('#close-window'), false, 'close button');
    await page.click('#close-window');
    await page.waitForSelector('#exit-status[data-code]');
    expectEqual(await ended(page), '0', 'exit code after closing');
    expectSameBytes(await download(page, 'norvi.d'), Buffer.alloc(0), 'norvi.d created empty');
    await page.close();
  });

  await check('closing the window while the editor is open ends the run before the input is read', async () => {
    const page = await openPage(context);
    await startRun(page);
    await page.click('#close-window');
    await page.waitForSelector('#exit-status[data-code]');
    expectEqual(await ended(page), '0', 'exit code');
    expectSameBytes(await download(page, 'norvi.d'), bytesOf(example.before['norvi.d']), 'norvi.d');
    expectEqual([await download(page, 'norvi.s'), await download(page, 'norvi.dat')], [null, null],
                'listing and plot data');
    await page.close();
  });

  await check('a long run leaves the page responsive, shows progress, and the window closes mid-run', async () => {
    const page = await openPage(context);
    await setFiles(page, longRun);
    await startRun(page);
    await page.click('#editor-done');
    // The page's own thread answers while the worker computes and writes.
    await page.waitForFunction(() => /Writing the table: .* \(\d+ %\)/.test(
      document.getElementById('progress-text').textContent), null, {timeout: 60000});
    const clicks = await page.evaluate(() => new Promise((resolve) => {
      let count = 0;
      const button = document.createElement('button');
      button.onclick = () => ++count;
      document.body.appendChild(button);
      for (let i = 0; i < 3; ++i) button.click();
      setTimeout(() => resolve(count), 50);
    }));
    expectEqual(clicks, 3, 'clicks handled during the run');
    expectEqual(await ended(page), null, 'ended before the window was closed');
    await page.click('#close-window');
    await page.waitForSelector('#exit-status[data-code]');
    expectEqual(await ended(page), '0', 'exit code');
    // The page goes on: the next run is the example's.
    await setFiles(page, example.before);
    await startRun(page);
    expectEqual((await runToEnd(page)).exitCode, 0, 'next run');
    expectSameBytes(await download(page, 'norvi.s'), bytesOf(example.after['norvi.s']), 'norvi.s of the next run');
    await page.close();
  });

  await check('closing the page in the middle of a long run', async () => {
    const page = await openPage(context);
    await setFiles(page, longRun);
    await startRun(page);
    await page.click('#editor-done');
    await page.waitForFunction(() => document.getElementById('progress-text').textContent !== '');
    await page.close({runBeforeUnload: true});
    const next = await openPage(context);
    await startRun(next);
    expectEqual((await runToEnd(next)).exitCode, 0, 'a run in a new page');
    await next.close();
  });

  for (const entry of cases) {
    await check(`same as Linux: ${entry.name}`, async () => {
      const page = await openPage(context);
      await setFiles(page, entry.before);
      await startRun(page);
      const result = await runToEnd(page);
      expectEqual(result.boxes, entry.boxes, 'boxes');
      expectEqual(result.exitCode, entry.exit_code, 'exit code');
      for (const name of fileNames)
        expectSameBytes(await download(page, name), bytesOf(entry.after[name]), name);
      await page.close();
    });
  }

  await browser.close();
  server.close();
  console.log(failures === 0 ? 'Browser suite passed' : `Browser suite: ${failures} check(s) failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`Browser suite failed: ${error && error.stack || error}`);
  process.exit(1);
});
