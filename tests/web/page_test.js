// The page in a real headless Chromium: the example run end to end with its
// plot from gnuplot, the user's own plot script, the editor's bytes, a
// failing input with both answers to the question, closing the window at
// any moment of a long run (the files keep whole records, the plot data no
// further than the listing), leaving the page, a reload, offline, the single
// file from file://, a phone's screen and a strong zoom, the keyboard and
// axe-core, and, for every input of the end-to-end suite, the page's
// downloads and boxes against the Linux build's files and boxes.
//
//   node page_test.js CASES.json LONG_RUN_FOLDER
//
// Both come from e2e_inputs.py. Environment: NORVI_WEB_BUILD (the page's
// folder), NORVI_CHROMIUM (the browser, default /usr/bin/chromium),
// NORVI_SCREENSHOTS (where the pictures of the page go; none when unset).
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const {chromium} = require('playwright-core');
const {serveFolder} = require('./static_server');

const pageFolder = process.env.NORVI_WEB_BUILD || path.join(__dirname, '..', '..', 'build-web');
const browserPath = process.env.NORVI_CHROMIUM || '/usr/bin/chromium';
const screenshots = process.env.NORVI_SCREENSHOTS || '';
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const longRunFolder = process.argv[3];
const fileNames = ['norvi.d', 'norvi.s', 'norvi.dat'];
const slug = (name) => name.replace(/[^A-Za-z0-9_-]/g, '-');
const cp1252 = new TextDecoder('windows-1252');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// ---------------------------------------------------------------- the page

let address = '';
let browser = null;

// A page in a browser context of its own (its own storage), which closing
// the page closes too. What the page's policy refused is a failure.
async function openPage(options = {}) {
  const context = await browser.newContext({acceptDownloads: true, viewport: {width: 1280, height: 900},
                                            ...options.context});
  const page = await context.newPage();
  page.refused = [];
  page.on('pageerror', (error) => console.log(`  page error: ${error.message}`));
  page.on('console', (message) => {
    if (/Content Security Policy/i.test(message.text())) page.refused.push(message.text());
  });
  page.on('close', () => context.close().catch(() => {}));
  await page.goto(options.url || address);
  await page.waitForSelector('body[data-ready=true]');
  return page;
}

async function closePage(page) {
  const refused = page.refused;
  await page.close();
  expectEqual(refused, [], 'what the policy refused');
}

// Puts the files of a case into the page's folder (base64, null: absent).
async function setFiles(page, files) {
  for (const name of Object.keys(files)) {
    const id = slug(name);
    if (files[name] === null || files[name] === undefined) {
      if (!(await page.isDisabled(`#delete-${id}`))) await page.click(`#delete-${id}`);
    } else {
      await page.setInputFiles(`#load-${id}`, {name, mimeType: 'application/octet-stream',
                                               buffer: Buffer.from(files[name], 'base64')});
    }
  }
}

const base64 = (text) => Buffer.from(text, 'latin1').toString('base64');

// Waits until fn, run in the page, gives a true value. (The page's policy
// forbids the string evaluation that Playwright's waitForFunction polls with;
// each evaluate here is a call of its own.)
async function waitFor(page, fn, arg, timeout = 60000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(fn, arg);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`waited ${timeout} ms for ${String(fn).slice(0, 160)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Starts a run and waits for its editor; returns the run's number, by which
// its end is told from an earlier run's.
async function startRun(page) {
  await page.click('#run');
  await page.waitForSelector('#editor:not([hidden])');
  return page.getAttribute('#exit-status', 'data-run');
}

// The exit code of the run, once it has ended, else null.
async function ended(page, run) {
  return page.evaluate((number) => {
    const status = document.getElementById('exit-status');
    return status.dataset.ended === number ? status.dataset.code : null;
  }, run);
}

async function waitForEnd(page, run, timeout = 60000) {
  await waitFor(page, (number) => document.getElementById('exit-status').dataset.ended === number, run, timeout);
  return ended(page, run);
}

// Presses the window's close button if the run still goes on, in one step
// of the page (so that a run ending meanwhile leaves nothing to wait for).
async function closeIfRunning(page) {
  await page.evaluate(() => {
    const button = document.getElementById('close-window');
    if (!button.disabled) button.click();
  });
}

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
async function runToEnd(page, run) {
  await page.click('#editor-done');
  const shown = [];
  for (;;) {
    // The next box, or the end of this run.
    await waitFor(page, ([count, number]) => {
      const box = document.getElementById('box');
      return (box.open && Number(box.dataset.shown || 0) > count) ||
             document.getElementById('exit-status').dataset.ended === number;
    }, [shown.length, run]);
    const box = await openBox(page);
    if (!box) break;
    shown.push({caption: box.caption, lines: box.lines});
    await page.click(box.buttons.includes('ok') ? '#box-ok' : '#box-yes');
  }
  return {boxes: shown, exitCode: Number(await ended(page, run))};
}

// The bytes the page's download button gives, null when the file is absent.
async function download(page, name) {
  const button = `#download-${slug(name)}`;
  if (await page.isDisabled(button)) return null;
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return fs.readFileSync(await file.path());
}

// What the plot panel shows: its state, the SVG's texts, its curves, gnuplot's messages.
async function plotShown(page) {
  await waitFor(page, () => document.getElementById('plot').dataset.state !== 'drawing');
  return page.evaluate(() => {
    const svg = document.querySelector('#plot-area svg');
    return {state: document.getElementById('plot').dataset.state,
            texts: svg ? [...svg.querySelectorAll('text')].map((t) => t.textContent.trim()).filter(Boolean) : [],
            curves: [...document.querySelectorAll('#plot-curves button')].map((b) => b.textContent),
            scripts: svg ? svg.querySelectorAll('script').length : 0,
            symbols: svg ? svg.querySelectorAll('use').length : 0,
            messages: document.getElementById('plot-messages').textContent,
            note: document.getElementById('plot-note').textContent};
  });
}

// ---------------------------------------------------------------- checking

let failures = 0;
let passed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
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

function expectTrue(condition, what) {
  if (!condition) throw new Error(what);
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

const bytesOf = (text) => (text === null ? null : Buffer.from(text, 'base64'));
const longRun = {'norvi.d': base64('0.5\r\n3.0\r\n1000000\r\n1.4\r\n')};
const longerRun = {'norvi.d': base64('0.5\r\n3.0\r\n3000000\r\n1.4\r\n')};

// The files after a run ended at some moment, against the whole run's: a file
// the run has not written keeps its old content, one it has written is a
// beginning of the whole run's file ending at a record's end, and the plot
// data holds no row that the listing does not.
function expectPrefixRule(listing, plotData, whole, old) {
  const begins = (file, complete) => file.length <= complete.length && complete.subarray(0, file.length).equals(file);
  const atRecordEnd = (file) => file.length === 0 || file.subarray(file.length - 2).equals(Buffer.from('\r\n'));
  const listingWritten = !listing.equals(old['norvi.s']);
  const plotWritten = !plotData.equals(old['norvi.dat']);
  if (listingWritten) {
    expectTrue(begins(listing, whole['norvi.s']), `the listing (${listing.length} bytes) does not begin the whole run's`);
    expectTrue(atRecordEnd(listing), `the listing (${listing.length} bytes) ends inside a record`);
  }
  if (plotWritten) {
    expectTrue(listingWritten, 'the plot data was written before the listing');
    expectTrue(begins(plotData, whole['norvi.dat']), `the plot data (${plotData.length} bytes) does not begin the whole run's`);
    expectTrue(atRecordEnd(plotData), `the plot data (${plotData.length} bytes) ends inside a record`);
    const heading = whole['norvi.s'].length - whole['norvi.dat'].length;
    expectTrue(plotData.length <= Math.max(0, listing.length - heading),
               `the plot data has ${plotData.length} bytes of rows, the listing ${listing.length - heading}`);
  }
}

// Tab from the start of the page: the ids of what takes the focus, in turn.
async function tabOrder(page, presses) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const reached = [];
  for (let i = 0; i < presses; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement && document.activeElement.id));
  }
  return reached;
}

// The ids of every control that can be used now: shown and not disabled.
async function usableControls(page) {
  return page.evaluate(() => [...document.querySelectorAll('button, input, a[href], textarea, [tabindex]')]
    .filter((e) => !e.disabled && e.getClientRects().length > 0 && !e.closest('[hidden]') &&
                   !e.closest('dialog:not([open])'))
    .map((e) => e.id));
}

async function seriousViolations(page, state) {
  await page.evaluate(axeSource);
  const result = await page.evaluate(() => window.axe.run(document, {resultTypes: ['violations']}));
  return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${state}: ${v.id} (${v.nodes.map((n) => n.target.join(' ')).join(', ')})`);
}

async function noSidewaysScrolling(page, state) {
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  expectTrue(widths[0] <= widths[1], `${state}: the page is ${widths[0]} px wide in ${widths[1]} px`);
}

// ---------------------------------------------------------------- the checks

async function main() {
  const server = await serveFolder(pageFolder);
  address = `http://127.0.0.1:${server.address().port}/`;
  // A browser run as root needs its sandbox off; as anybody else it keeps it.
  // A small /dev/shm (containers) must not end the browser.
  const args = ['--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({executablePath: browserPath, args});
  const example = cases.find((c) => c.name === 'bundled example');
  const whole = {'norvi.s': fs.readFileSync(path.join(longRunFolder, 'norvi.s')),
                 'norvi.dat': fs.readFileSync(path.join(longRunFolder, 'norvi.dat'))};
  const old = {'norvi.s': fs.readFileSync(path.join(longRunFolder, 'old-norvi.s')),
               'norvi.dat': fs.readFileSync(path.join(longRunFolder, 'old-norvi.dat'))};
  const longInput = fs.readFileSync(path.join(longRunFolder, 'norvi.d'));

  await check('the bundled example runs end to end: listing, gnuplot\'s plot, state text, title', async () => {
    const page = await openPage();
    expectEqual(await page.title(), 'norvi', 'page title');
    const run = await startRun(page);
    expectEqual(await page.textContent('#state-text'), 'Running', 'state text while the editor is open');
    expectEqual(await page.evaluate(() => document.activeElement.id), 'editor-text', 'focus in the editor');
    expectEqual(await page.inputValue('#editor-text'),
                cp1252.decode(bytesOf(example.before['norvi.d'])).replace(/\r\n/g, '\n'), 'editor text');
    const result = await runToEnd(page, run);
    expectEqual(result, {boxes: [], exitCode: 0}, 'boxes and exit code');
    expectEqual(await page.textContent('#state-text'), 'Finished', 'state text');
    expectEqual(await page.textContent('#window-title'), 'norvi', 'window title');
    expectEqual(await page.evaluate(() => document.activeElement.id), 'run', 'focus back on Run');
    expectEqual(await page.textContent('#listing-text'), cp1252.decode(bytesOf(example.after['norvi.s'])),
                'listing pane');
    const plot = await plotShown(page);
    expectEqual([plot.state, plot.curves, plot.scripts], ['drawn', ['A/A*', 'T/T*', 'p/p*', 'u/u*'], 0],
                'plot state, curves, scripts');
    expectTrue(plot.texts.includes('Isentropic flow of a perfect gas'), `the script's title: ${plot.texts}`);
    expectEqual(plot.symbols >= 4 * 26, true, 'a point symbol per row and curve');
    // The page's own tools: the values under the pointer, a curve hidden, zoom.
    await page.locator('#plot-area svg').scrollIntoViewIfNeeded();
    const box = await page.locator('#plot-area svg').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    expectTrue(/^x = [-\d.e+]+, y = [-\d.e+]+$/.test(await page.textContent('#plot-readout')),
               `read-out: ${await page.textContent('#plot-readout')}`);
    await page.click('#plot-curves button >> nth=0');
    expectEqual(await page.getAttribute('#plot-area svg g[id$="_plot_1"]', 'visibility'), 'hidden', 'curve hidden');
    const before = await page.getAttribute('#plot-area svg', 'viewBox');
    await page.click('#plot-zoom-in');
    expectTrue(before !== await page.getAttribute('#plot-area svg', 'viewBox'), 'zoom changes the view');
    const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#plot-save')]);
    expectTrue(fs.readFileSync(await saved.path(), 'utf8').includes('<svg'), 'the plot saved as SVG');
    await page.click('#plot-zoom-reset');
    await page.click('#plot-curves button >> nth=0');
    if (screenshots) await page.screenshot({path: path.join(screenshots, 'web-page.png'), fullPage: true});
    await closePage(page);
  });

  await check('the user\'s own norvi.gnu: another title and a log scale change the plot; an error shows gnuplot\'s message', async () => {
    const page = await openPage();
    const script = fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'norvi.gnu'), 'latin1')
      .replace("set title 'Isentropic flow of a perfect gas'", "set title 'Another title'\nset logscale y");
    // Edited in the page's own editor (the edited lines saved with CR LF).
    await page.click('#edit-norvi-gnu');
    await page.fill('#editor-text', script);
    await page.click('#editor-save');
    expectEqual(await page.evaluate(() => document.activeElement.id), 'edit-norvi-gnu', 'focus back on Edit');
    let run = await startRun(page);
    await runToEnd(page, run);
    let plot = await plotShown(page);
    expectTrue(plot.texts.includes('Another title') && !plot.texts.includes('Isentropic flow of a perfect gas'),
               `title: ${plot.texts}`);
    expectTrue(plot.texts.includes('0.1') && plot.texts.includes('0.01'), `log scale ticks: ${plot.texts}`);
    // A script that writes a picture of its own: the file joins the page's
    // files, and the panel shows the plot, an SVG like every plot here.
    await setFiles(page, {'norvi.gnu': base64("set terminal png size 640,480\nset output 'norvi.png'\n" +
                                              "set title 'To a file'\nplot 'norvi.dat' using 1:2\n")});
    run = await startRun(page);
    await runToEnd(page, run);
    plot = await plotShown(page);
    expectTrue(plot.state === 'drawn' && plot.texts.includes('To a file'), `the file's plot: ${plot.texts}`);
    expectTrue((await download(page, 'norvi.png')).includes('<svg'), 'norvi.png among the files');
    await setFiles(page, {'norvi.gnu': base64("plot 'norvi.dat' using 1:2 with nonsense\n")});
    run = await startRun(page);
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code after a failing script');
    plot = await plotShown(page);
    expectEqual(plot.state, 'failed', 'plot state');
    expectTrue(/norvi\.gnu.*line 1/.test(plot.messages), `gnuplot's message: ${plot.messages}`);
    await closePage(page);
  });

  await check('values typed in the editor are saved in Windows-1252 with CR LF, then read', async () => {
    const normal = cases.find((c) => c.name === 'normal run');
    const page = await openPage();
    await setFiles(page, {'norvi.d': null});
    const run = await startRun(page);
    expectEqual(await page.inputValue('#editor-text'), '', 'editor text of a missing file');
    await page.fill('#editor-text', cp1252.decode(bytesOf(normal.before['norvi.d'])).replace(/\r\n/g, '\n'));
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code');
    expectSameBytes(await download(page, 'norvi.d'), bytesOf(normal.before['norvi.d']), 'norvi.d as saved');
    expectSameBytes(await download(page, 'norvi.s'), bytesOf(normal.after['norvi.s']), 'norvi.s');
    await closePage(page);
  });

  await check('an edit keeps the bytes of what it did not touch; a character Windows-1252 lacks is refused', async () => {
    const page = await openPage();
    const input = '0.5\r\n3.0\r\n26\r\n1.4\r\nnota\rcom CR s\xf3\r\n\xe9\n';
    await setFiles(page, {'norvi.d': base64(input)});
    const run = await startRun(page);
    const text = await page.inputValue('#editor-text');
    await page.fill('#editor-text', `${text.replace('0.5', '0.6 \u03a9')}`);
    await page.click('#editor-done');
    expectTrue(/U\+03A9/.test(await page.textContent('#editor-note')), 'the refusal names the character');
    expectEqual(await page.isHidden('#editor'), false, 'the editor stays open');
    await page.fill('#editor-text', `${text.replace('0.5', '0.6 \u20ac')}`);
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code');
    expectSameBytes(await download(page, 'norvi.d'), Buffer.from(input.replace('0.5', '0.6 \x80'), 'latin1'),
                    'norvi.d with one edit');
    await closePage(page);
  });

  await check('a file over 5 MB opens read-only with a notice, and the run reads it', async () => {
    const page = await openPage();
    const input = Buffer.concat([Buffer.from('0.5\r\n2.5\r\n3\r\n1.4\r\n'), Buffer.alloc(6 << 20, 'x')]);
    await page.setInputFiles('#load-norvi-d', {name: 'norvi.d', mimeType: 'application/octet-stream', buffer: input});
    const run = await startRun(page);
    expectEqual(await page.getAttribute('#editor-text', 'readonly'), '', 'read-only');
    expectTrue(/read-only/.test(await page.textContent('#editor-note')), 'the notice');
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code');
    expectSameBytes(await download(page, 'norvi.s'), bytesOf(cases.find((c) => c.name === 'normal run').after['norvi.s']),
                    'norvi.s');
    await closePage(page);
  });

  await check('a failing input: report, question, Yes ends with exit code 1 and keeps the input', async () => {
    const page = await openPage();
    const input = Buffer.from('Mach 0.5\r\n2.5\r\n3\r\n1.4\r\n');
    await setFiles(page, {'norvi.d': input.toString('base64')});
    const run = await startRun(page);
    await page.click('#editor-done');
    await page.waitForSelector('#box[open]');
    expectEqual(await openBox(page), {caption: 'run-time error ', lines: ['F6103: READ(norvi.d) - invalid real value'],
                                      buttons: ['ok']}, 'report box');
    expectEqual(await page.evaluate(() => document.activeElement.id), 'box-ok', 'focus on OK');
    if (screenshots) await page.screenshot({path: path.join(screenshots, 'web-report.png')});
    expectEqual(await ended(page, run), null, 'ended before OK');
    await page.click('#box-ok');
    await page.waitForSelector('#box[open][data-shown="2"]');
    expectEqual(await openBox(page), {caption: 'norvi', lines: ['Program Terminated with exit code 1', 'Exit Window?'],
                                      buttons: ['yes', 'no']}, 'question');
    await page.click('#box-yes');
    expectEqual(await waitForEnd(page, run), '1', 'exit code');
    expectEqual(await page.textContent('#state-text'), 'Running', 'state text after a failure');
    expectSameBytes(await download(page, 'norvi.d'), input, 'norvi.d');
    // A fresh run starts from the kept input.
    await startRun(page);
    expectEqual(await page.inputValue('#editor-text'), 'Mach 0.5\n2.5\n3\n1.4\n', 'editor text of the next run');
    await closePage(page);
  });

  await check('a failing input: No leaves everything on screen until the window is closed', async () => {
    const page = await openPage();
    await setFiles(page, {'norvi.d': null});
    const run = await startRun(page);
    await page.click('#editor-done');
    await page.waitForSelector('#box[open]');
    await page.click('#box-ok');
    await page.waitForSelector('#box[open][data-shown="2"]');
    await page.click('#box-no');
    await waitFor(page, () => !document.getElementById('box').open);
    await page.waitForSelector('#window-note:has-text("stays open")');
    expectEqual(await ended(page, run), null, 'ended after No');
    expectEqual(await page.textContent('#state-text'), 'Running', 'state text');
    expectEqual(await page.isDisabled('#close-window'), false, 'close button');
    await page.click('#close-window');
    expectEqual(await waitForEnd(page, run), '0', 'exit code after closing');
    expectSameBytes(await download(page, 'norvi.d'), Buffer.alloc(0), 'norvi.d created empty');
    await closePage(page);
  });

  await check('closing the window while the editor is open ends the run before the input is read', async () => {
    const page = await openPage();
    const run = await startRun(page);
    await page.click('#close-window');
    expectEqual(await waitForEnd(page, run), '0', 'exit code');
    expectSameBytes(await download(page, 'norvi.d'), bytesOf(example.before['norvi.d']), 'norvi.d');
    expectEqual([await download(page, 'norvi.s'), await download(page, 'norvi.dat')], [null, null],
                'listing and plot data');
    await closePage(page);
  });

  await check('closing the window at random moments of a 300 000-row run keeps whole records, the plot data behind', async () => {
    const page = await openPage();
    let seed = Number(process.env.NORVI_CLOSE_SEED || Date.now() % 100000);
    console.log(`       (moments from seed ${seed}; NORVI_CLOSE_SEED repeats them)`);
    const random = () => {
      seed = (seed * 16807) % 2147483647;
      return seed / 2147483647;
    };
    // No plot script: the run is the table's, and the moments fall in it.
    const files = {'norvi.d': longInput.toString('base64'), 'norvi.s': old['norvi.s'].toString('base64'),
                   'norvi.dat': old['norvi.dat'].toString('base64'), 'norvi.gnu': null};
    // How long the whole run takes here, from Values ready to its end, so
    // that the moments fall inside it; the close comes from a timer of the
    // page, so that the moment is the page's, not the driver's.
    const valuesReadyThenClose = (closeAfter) => page.evaluate((ms) => new Promise((resolve) => {
      const status = document.getElementById('exit-status');
      const run = status.dataset.run;
      const start = performance.now();
      new MutationObserver((changes, observer) => {
        if (status.dataset.ended !== run) return;
        observer.disconnect();
        resolve(performance.now() - start);
      }).observe(status, {attributes: true});
      document.getElementById('editor-done').click();
      if (ms !== null) {
        setTimeout(() => {
          const button = document.getElementById('close-window');
          if (!button.disabled) button.click();
        }, ms);
      }
    }), closeAfter);
    await setFiles(page, files);
    await startRun(page);
    const length = await valuesReadyThenClose(null);
    let inside = 0;
    for (let round = 0; round < 6; ++round) {
      await setFiles(page, files);
      await startRun(page);
      // The page hears of the first rows some way into the run: the moments
      // fall in its later part, where the files change.
      const moment = Math.floor((0.4 + 0.6 * random()) * length);
      await valuesReadyThenClose(moment);
      const listing = await download(page, 'norvi.s');
      expectPrefixRule(listing, await download(page, 'norvi.dat'), whole, old);
      if (listing.length < whole['norvi.s'].length && !listing.equals(old['norvi.s'])) ++inside;
    }
    console.log(`       (${inside} of 6 closes came while the table was written)`);
    await closePage(page);
  });

  await check('a long run leaves the page responsive, shows progress, and the window closes mid-run', async () => {
    const page = await openPage();
    await setFiles(page, longerRun);
    let run = await startRun(page);
    await page.click('#editor-done');
    // The page's own thread answers while the worker computes and writes.
    await waitFor(page, () => /Writing the table: .* \(\d+ %\)/.test(
      document.getElementById('progress-text').textContent));
    expectTrue(Number(await page.getAttribute('#progress-bar-frame', 'aria-valuenow')) >= 0, 'progress value');
    const clicks = await page.evaluate(() => new Promise((resolve) => {
      let count = 0;
      const button = document.createElement('button');
      button.onclick = () => ++count;
      document.body.appendChild(button);
      for (let i = 0; i < 3; ++i) button.click();
      setTimeout(() => resolve(count), 50);
    }));
    expectEqual(clicks, 3, 'clicks handled during the run');
    // On a fast machine the run may be over by now: then it ended by itself.
    await closeIfRunning(page);
    expectEqual(await waitForEnd(page, run), '0', 'exit code');
    // The page goes on: the next run is the example's.
    await setFiles(page, example.before);
    run = await startRun(page);
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'next run');
    expectSameBytes(await download(page, 'norvi.s'), bytesOf(example.after['norvi.s']), 'norvi.s of the next run');
    await closePage(page);
  });

  await check('a million rows: gnuplot reads every row, the plot is thinned to the panel and says so', async () => {
    const page = await openPage();
    await setFiles(page, {...longRun, 'norvi.gnu': base64(
      "stats 'norvi.dat' using 1 nooutput\nprint sprintf('rows: %d', STATS_records)\n" +
      "plot 'norvi.dat' using 1:2 with linespoints title 'A/A*', '' using 1:5 with linespoints title 'u/u*'\n")});
    const run = await startRun(page);
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code');
    const plot = await plotShown(page);
    expectEqual(plot.state, 'drawn', 'plot state');
    expectTrue(plot.messages.includes('rows: 1000000'), `gnuplot's stats: ${plot.messages}`);
    expectTrue(/one per pixel/.test(plot.note), `the note under the plot: ${plot.note}`);
    expectTrue(plot.symbols < 20000, `${plot.symbols} point symbols drawn`);
    await closePage(page);
  });

  await check('leaving the page during a run asks first; a reload keeps the files, edited input and results', async () => {
    const page = await openPage();
    let run = await startRun(page);
    await page.fill('#editor-text', '0.5\n2.5\n3\n1.4\n');
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code');
    const listing = await download(page, 'norvi.s');
    await page.evaluate(() => norviStore.saveNow());
    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    expectSameBytes(await download(page, 'norvi.d'), Buffer.from('0.5\r\n2.5\r\n3\r\n1.4\r\n'), 'norvi.d after a reload');
    expectSameBytes(await download(page, 'norvi.s'), listing, 'norvi.s after a reload');
    // A run under way: leaving asks, and what the files had is kept.
    await setFiles(page, longRun);
    run = await startRun(page);
    await page.click('#editor-done');
    await waitFor(page, () => /Writing the table/.test(document.getElementById('progress-text').textContent));
    const asked = new Promise((resolve) => page.once('dialog', (dialog) => {
      resolve(dialog.type());
      dialog.accept();
    }));
    await page.evaluate(() => norviStore.saveNow());
    await page.reload({waitUntil: 'commit'}).catch(() => {});
    expectEqual(await asked, 'beforeunload', 'the question before leaving');
    await page.waitForSelector('body[data-ready=true]');
    const kept = await download(page, 'norvi.s');
    expectTrue(kept !== null && kept.length > 0 && kept.subarray(kept.length - 2).equals(Buffer.from('\r\n')),
               'the listing kept whole records');
    // Restore the example brings the bundled files back.
    await page.click('#restore-example');
    await waitFor(page, () => norviStore.size('norvi.d') === 147);
    expectSameBytes(await download(page, 'norvi.d'), bytesOf(example.before['norvi.d']), 'norvi.d restored');
    await closePage(page);
  });

  await check('once loaded, the page works offline, from its service worker', async () => {
    const page = await openPage();
    await page.evaluate(() => navigator.serviceWorker.ready);
    await waitFor(page, () => navigator.serviceWorker.controller !== null);
    await page.context().setOffline(true);
    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    const run = await startRun(page);
    expectEqual((await runToEnd(page, run)).exitCode, 0, 'exit code offline');
    expectEqual((await plotShown(page)).state, 'drawn', 'the plot offline');
    expectTrue(/^norvi \d+\.\d+\.\d+/.test(await page.textContent('#page-version')), 'the version shown');
    await closePage(page);
  });

  await check('the single norvi.html runs the example from file://', async () => {
    const page = await openPage({url: `file://${path.join(pageFolder, 'norvi.html')}`});
    const run = await startRun(page);
    expectEqual(await runToEnd(page, run), {boxes: [], exitCode: 0}, 'boxes and exit code');
    expectSameBytes(await download(page, 'norvi.s'), bytesOf(example.after['norvi.s']), 'norvi.s');
    const plot = await plotShown(page);
    expectEqual([plot.state, plot.curves.length], ['drawn', 4], 'the plot');
    await closePage(page);
  });

  await check('one point: the panel shows what norvi-point prints, from the address, as you type, and in the single file', async () => {
    const linuxPoint = process.env.NORVI_LINUX_POINT;
    const printed = (parameters) => {
      const args = [`--${parameters.point}`, parameters.value, '--gamma', parameters.gamma];
      if (parameters.branch) args.push(`--${parameters.branch}`);
      if (parameters.radians) args.push('--radians');
      const linux = childProcess.spawnSync(linuxPoint, args);
      return linux.status === 0 ? linux.stdout.toString().trimEnd()
                                : linux.stderr.toString().trimEnd().replace(/^norvi-point: /, '');
    };
    const shown = async (page) => {
      await page.waitForSelector('#point[data-ready=true]');
      return page.evaluate(() => {
        const rows = [...document.querySelectorAll('#point-rows td')].map((cell) => `${cell.dataset.name} = ${cell.textContent}`);
        return rows.length > 0 ? rows.join('\n') : document.getElementById('point-message').textContent;
      });
    };
    const points = [
      {point: 'mach', value: '2', gamma: '1.4'},
      {point: 'area-ratio', value: '2.5', gamma: '1.3', branch: 'supersonic'},
      {point: 'area-ratio', value: '2.5', gamma: '1.3', branch: 'subsonic'},
      {point: 'prandtl-meyer-angle', value: '0.5', gamma: '1.67', radians: '1'},
      {point: 'stagnation-pressure-ratio', value: '0.5', gamma: '1.4'},
      {point: 'area-ratio', value: '0.5', gamma: '1.4', branch: 'subsonic'},  // outside its range
    ];
    for (const [folderPage, list] of [[address, points], [`file://${path.join(pageFolder, 'norvi.html')}`, points.slice(0, 1)]]) {
      for (const parameters of list) {
        const page = await openPage({url: `${folderPage}#${new URLSearchParams(parameters)}`});
        expectEqual(await shown(page), printed(parameters), `${folderPage.slice(0, 5)} ${JSON.stringify(parameters)}`);
        await closePage(page);
      }
    }
    const page = await openPage();
    await page.selectOption('#point-known', 'mach');
    await page.focus('#point-value');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('3');
    expectEqual(await page.evaluate(() => location.hash), '#point=mach&value=3&gamma=1.4', 'the address follows');
    expectEqual(await shown(page), printed({point: 'mach', value: '3', gamma: '1.4'}), 'typed');
    await closePage(page);
  });

  await check('a phone\'s width and 200 % zoom need no sideways scrolling; Tab reaches every control; axe-core finds nothing serious', async () => {
    const found = [];
    for (const [name, viewport, scale] of [['390 px', {width: 390, height: 844}, 3],
                                           ['200 % of 1280 px', {width: 640, height: 450}, 2]]) {
      const page = await openPage({context: {viewport, deviceScaleFactor: scale}});
      await noSidewaysScrolling(page, `${name}, idle`);
      found.push(...await seriousViolations(page, `${name}, idle`));
      const controls = await usableControls(page);
      const reached = await tabOrder(page, controls.length + 2);
      expectEqual(controls.filter((id) => !reached.includes(id)), [], `${name}: controls Tab does not reach`);
      let run = await startRun(page);
      await noSidewaysScrolling(page, `${name}, editor`);
      found.push(...await seriousViolations(page, `${name}, editor`));
      await runToEnd(page, run);
      await plotShown(page);
      await noSidewaysScrolling(page, `${name}, listing and plot`);
      found.push(...await seriousViolations(page, `${name}, listing and plot`));
      const after = await usableControls(page);
      const reachedAfter = await tabOrder(page, after.length + 2);
      expectEqual(after.filter((id) => !reachedAfter.includes(id)), [], `${name}: controls Tab does not reach after a run`);
      await setFiles(page, {'norvi.d': null});
      run = await startRun(page);
      await page.click('#editor-done');
      await page.waitForSelector('#box[open]');
      await noSidewaysScrolling(page, `${name}, box`);
      found.push(...await seriousViolations(page, `${name}, box`));
      if (screenshots && scale === 3) await page.screenshot({path: path.join(screenshots, 'web-phone.png')});
      await page.keyboard.press('Enter');  // OK, the default button
      await page.waitForSelector('#box[open][data-shown="2"]');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Enter');  // No has the focus, Yes is before it
      expectEqual(await waitForEnd(page, run), '1', `${name}: the question answered by keyboard`);
      await closePage(page);
    }
    expectEqual(found, [], 'serious or critical violations');
  });

  for (const entry of cases) {
    await check(`same as Linux: ${entry.name}`, async () => {
      const page = await openPage();
      await setFiles(page, entry.before);
      const run = await startRun(page);
      const result = await runToEnd(page, run);
      expectEqual(result.boxes, entry.boxes, 'boxes');
      expectEqual(result.exitCode, entry.exit_code, 'exit code');
      for (const name of fileNames)
        expectSameBytes(await download(page, name), bytesOf(entry.after[name]), name);
      await closePage(page);
    });
  }

  await browser.close();
  server.close();
  console.log(`${passed} passed, ${failures} failed`);
  console.log(failures === 0 ? 'Browser suite passed' : `Browser suite: ${failures} check(s) failed`);
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`Browser suite failed: ${error && error.stack || error}`);
  process.exit(1);
});
