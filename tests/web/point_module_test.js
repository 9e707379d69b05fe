// norvi-point's solver in the browser module (norvi-point.js and .wasm,
// built with the page) against the Linux norvi-point: the same JSON object
// for every input of a shared set, so the same bits.
//
//   node point_module_test.js <page folder> <Linux norvi-point>
'use strict';

const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');

const [folder, linuxPoint] = process.argv.slice(2);

// A small generator of its own, so that the inputs are the same every run.
let seed = 20251219;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}

// (known option, its values, gamma, branch, radians)
const groups = [
  ['mach', (r) => Math.exp(10 * r - 5), '1.4', '', 0],
  ['mach', (r) => Math.exp(10 * r - 5), '1.0001', '', 1],
  ['area-ratio', (r) => 1 + Math.exp(24 * r - 20), '1.4', 'supersonic', 0],
  ['area-ratio', (r) => 1 + Math.exp(24 * r - 20), '1.3', 'subsonic', 0],
  ['stagnation-pressure-ratio', (r) => r, '1.4', '', 0],
  ['density-ratio', (r) => 1.6 * r, '3', '', 0],
  ['speed-ratio', (r) => 2.5 * r, '1.4', '', 0],
  ['mach-angle', (r) => 90 * r, '1.4', '', 0],
  ['prandtl-meyer-angle', (r) => 2.3 * r, '1.67', '', 1],
];

async function main() {
  const createNorviPoint = require(path.resolve(folder, 'norvi-point.js'));
  // The binary is handed over: this module fetches by URL, which node does not take for a file.
  const module = await createNorviPoint({ wasmBinary: fs.readFileSync(path.join(folder, 'norvi-point.wasm')) });
  const solve = module.cwrap('norvi_point_solve', 'string', ['string', 'string', 'string', 'string', 'number']);
  let failures = 0;
  for (const [known, value, gamma, branch, radians] of groups) {
    const values = [];
    for (let i = 0; i < 60; ++i) values.push(String(value(random())));
    values.push('x', '-1');
    const arguments_ = [`--${known}`, '-', '--gamma', gamma, '--format', 'json'];
    if (branch) arguments_.push(`--${branch}`);
    if (radians) arguments_.push('--radians');
    const linux = childProcess.spawnSync(linuxPoint, arguments_, { input: values.join('\n') + '\n' });
    const expected = linux.stdout.toString().trimEnd().split('\n');
    const found = values.map((v) => solve(known, v, gamma, branch, radians));
    const differing = found.filter((f, i) => f !== expected[i]);
    if (differing.length === 0 && found.length === expected.length) {
      console.log(`[ ok ] ${arguments_.join(' ')}: ${found.length} points the same in the module and Linux`);
    } else {
      console.log(`[FAIL] ${arguments_.join(' ')}: ${differing.length} differ, e.g. ${differing[0]}`);
      ++failures;
    }
  }
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((error) => {
  console.log(`[FAIL] ${error}`);
  process.exit(1);
});
