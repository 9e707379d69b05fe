// The "One point" panel: one point of the flow solved from any known
// quantity by norvi-point's own solver (norvi-point.js and .wasm, the same
// C++ as the command-line program, so the same bits), shown as norvi-point
// prints it, again at every keystroke. The inputs live in the address's
// fragment (#point=KNOWN&value=…&gamma=…&branch=…&radians=1), so that a
// link opens the same point.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // The known quantities: norvi-point's option (without its dashes), the
  // name its output gives the quantity, and what the panel calls it.
  const quantities = [
    ['mach', 'M', 'Mach number M'],
    ['area-ratio', 'A/A*', 'area ratio A/A*'],
    ['temperature-ratio', 'T/T*', 'temperature ratio T/T*'],
    ['pressure-ratio', 'p/p*', 'pressure ratio p/p*'],
    ['density-ratio', 'rho/rho*', 'density ratio \u03c1/\u03c1*'],
    ['speed-ratio', 'u/u*', 'speed ratio u/u*'],
    ['stagnation-temperature-ratio', 'T/T0', 'stagnation temperature ratio T/T0'],
    ['stagnation-pressure-ratio', 'p/p0', 'stagnation pressure ratio p/p0'],
    ['stagnation-density-ratio', 'rho/rho0', 'stagnation density ratio \u03c1/\u03c10'],
    ['mach-angle', 'mu', 'Mach angle \u03bc'],
    ['prandtl-meyer-angle', 'nu', 'Prandtl\u2013Meyer angle \u03bd'],
  ];
  const angles = new Set(['mach-angle', 'prandtl-meyer-angle']);
  const shownNames = {'rho/rho*': '\u03c1/\u03c1*', 'rho/rho0': '\u03c1/\u03c10', mu: '\u03bc', nu: '\u03bd'};

  let solve = null;  // norvi_point_text, once the module is there

  // The single file carries the module's binary in its data block.
  function moduleBinary() {
    const block = document.getElementById('norvi-bundle');
    if (!block) return null;
    const text = JSON.parse(block.textContent).binaries['norvi-point.wasm'];
    return text ? Uint8Array.from(atob(text), (c) => c.charCodeAt(0)) : null;
  }

  function inputs() {
    return {
      known: $('point-known').value,
      value: $('point-value').value.trim(),
      gamma: $('point-gamma').value.trim(),
      branch: $('point-supersonic').checked ? 'supersonic' : 'subsonic',
      radians: $('point-radians').checked,
    };
  }

  // Only what the known quantity takes: the branch for an area ratio, the
  // unit for an angle.
  function showChoices(known) {
    $('point-branch').hidden = known !== 'area-ratio';
    $('point-unit').hidden = !angles.has(known);
  }

  function fragmentOf(point) {
    const parameters = new URLSearchParams({point: point.known, value: point.value, gamma: point.gamma});
    if (point.known === 'area-ratio') parameters.set('branch', point.branch);
    if (angles.has(point.known) && point.radians) parameters.set('radians', '1');
    return `#${parameters.toString()}`;
  }

  function takeFragment() {
    const parameters = new URLSearchParams(location.hash.slice(1));
    const known = parameters.get('point');
    if (!quantities.some(([option]) => option === known)) return false;
    $('point-known').value = known;
    $('point-value').value = parameters.get('value') || '';
    $('point-gamma').value = parameters.get('gamma') || '1.4';
    $(parameters.get('branch') === 'supersonic' ? 'point-supersonic' : 'point-subsonic').checked = true;
    $('point-radians').checked = parameters.get('radians') === '1';
    return true;
  }

  // One row per line of norvi-point's text output, NAME = VALUE.
  function showPoint(text) {
    const rows = $('point-rows');
    rows.replaceChildren();
    for (const line of text.split('\n')) {
      const at = line.indexOf(' = ');
      if (at < 0) continue;
      const name = line.slice(0, at);
      const row = document.createElement('tr');
      const head = document.createElement('th');
      head.scope = 'row';
      head.textContent = shownNames[name] || name;
      const value = document.createElement('td');
      value.textContent = line.slice(at + 3);
      value.dataset.name = name;
      row.append(head, value);
      rows.append(row);
    }
  }

  // The point of the inputs, shown; a change the user made goes into the
  // address as well (an address without a point stays as it is until then).
  function update(byUser) {
    const point = inputs();
    showChoices(point.known);
    if (byUser === true && location.hash !== fragmentOf(point)) history.replaceState(null, '', fragmentOf(point));
    if (!solve) return;
    if (point.value === '') {
      $('point-rows').replaceChildren();
      $('point-message').textContent = 'Type a value of the known quantity.';
      return;
    }
    const answer = solve(point.known, point.value, point.gamma, point.branch, point.radians ? 1 : 0);
    if (answer.startsWith('error: ')) {
      $('point-rows').replaceChildren();
      $('point-message').textContent = answer.slice('error: '.length);
      return;
    }
    $('point-message').textContent = '';
    showPoint(answer);
  }

  function start() {
    const known = $('point-known');
    for (const [option, , label] of quantities) known.append(new Option(label, option));
    if (!takeFragment()) $('point-value').value = '2';
    for (const id of ['point-value', 'point-gamma']) $(id).addEventListener('input', () => update(true));
    for (const id of ['point-known', 'point-subsonic', 'point-supersonic', 'point-radians'])
      $(id).addEventListener('change', () => update(true));
    window.addEventListener('hashchange', () => {
      if (takeFragment()) update();
    });
    update();
    const binary = moduleBinary();
    createNorviPoint(binary ? {wasmBinary: binary} : {}).then((module) => {
      solve = module.cwrap('norvi_point_text', 'string', ['string', 'string', 'string', 'string', 'number']);
      $('point').dataset.ready = 'true';
      update();
    }, (error) => {
      $('point-message').textContent = `The solver could not be loaded: ${error && error.message || error}`;
    });
  }

  start();
})();
