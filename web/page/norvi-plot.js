// The page's plotting program: the four ratios of the plot data file against
// the Mach number, drawn as SVG (columns: M, A/A*, T/T*, p/p*, u/u*).
'use strict';

const norviPlot = (() => {
  const SVG = 'http://www.w3.org/2000/svg';
  const series = [
    {column: 1, title: 'A/A*', colour: '#9400d3', marker: 'plus'},
    {column: 2, title: 'T/T*', colour: '#009e73', marker: 'cross'},
    {column: 3, title: 'p/p*', colour: '#56b4e9', marker: 'star'},
    {column: 4, title: 'u/u*', colour: '#e69f00', marker: 'square'},
  ];
  const width = 900;
  const height = 600;
  const margin = {left: 78, right: 24, top: 44, bottom: 56};
  // Past this many points a line is drawn through every k-th one.
  const drawnPoints = 2000;
  const markedPoints = 80;

  // The rows of the plot data: five numbers each; fields that are no number
  // (asterisks, special values) leave their point out. Of a long file about
  // drawnPoints records are read, evenly spread and the last one with them:
  // after each, the reading goes ahead by the share of the bytes and on to
  // the next line feed.
  function rows(bytes, decode) {
    const stride = Math.max(1, Math.floor(bytes.length / drawnPoints));
    const table = [];
    const take = (start, end) => {
      const fields = decode(bytes.subarray(start, end)).trim().split(/\s+/);
      if (fields.length >= 5) table.push(fields.slice(0, 5).map((f) => (/^[-+]?\d/.test(f) ? Number(f) : NaN)));
    };
    let start = 0;
    while (start < bytes.length) {
      let end = bytes.indexOf(10, start);
      if (end < 0) end = bytes.length;
      take(start, end);
      if (stride === 1 || end + 1 >= bytes.length) {
        start = end + 1;
        continue;
      }
      // The next record read begins after the line feed found past the stride.
      const ahead = bytes.indexOf(10, Math.min(bytes.length - 1, start + stride) - 1);
      const lastStart = bytes.lastIndexOf(10, bytes.length - 2) + 1;
      start = ahead < 0 || ahead + 1 >= lastStart ? Math.max(end + 1, lastStart) : ahead + 1;
    }
    return table;
  }

  function niceStep(span, count) {
    const raw = span / count;
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    const unit = raw / power;
    return (unit < 1.5 ? 1 : unit < 3.5 ? 2 : unit < 7.5 ? 5 : 10) * power;
  }

  function range(values) {
    let low = Infinity;
    let high = -Infinity;
    for (const v of values) {
      if (!Number.isFinite(v)) continue;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
    if (low === Infinity) return [0, 1];
    if (low === high) return [low - 1, high + 1];
    return [low, high];
  }

  function ticks([low, high], count) {
    const step = niceStep(high - low, count);
    const first = Math.floor(low / step) * step;
    const last = Math.ceil(high / step) * step;
    const values = [];
    for (let v = first; v <= last + step / 2; v += step) values.push(Number(v.toPrecision(12)));
    return {values, low: first, high: last};
  }

  function element(name, attributes, parent) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
    if (parent) parent.appendChild(node);
    return node;
  }

  function text(content, attributes, parent) {
    const node = element('text', {'font-family': 'sans-serif', 'font-size': 13, ...attributes}, parent);
    node.textContent = content;
    return node;
  }

  function marker(kind, x, y, colour, parent) {
    const s = 4;
    const stroke = {stroke: colour, 'stroke-width': 1.2, fill: 'none'};
    if (kind === 'square') {
      element('rect', {x: x - s, y: y - s, width: 2 * s, height: 2 * s, ...stroke}, parent);
      return;
    }
    const lines = {plus: [[-s, 0, s, 0], [0, -s, 0, s]], cross: [[-s, -s, s, s], [-s, s, s, -s]]};
    const drawn = kind === 'star' ? [...lines.plus, ...lines.cross] : lines[kind];
    for (const [x1, y1, x2, y2] of drawn)
      element('line', {x1: x + x1, y1: y + y1, x2: x + x2, y2: y + y2, ...stroke}, parent);
  }

  // Draws the plot of the plot data file's bytes into container; returns the
  // number of rows drawn.
  function draw(container, bytes, decode) {
    const table = rows(bytes, decode);
    container.textContent = '';
    const svg = element('svg', {viewBox: `0 0 ${width} ${height}`, role: 'img',
                                'aria-label': 'The four ratios against the Mach number'}, container);
    element('rect', {x: 0, y: 0, width, height, fill: '#fff'}, svg);
    const xs = ticks(range(table.map((r) => r[0])), 8);
    const ys = ticks(range(table.flatMap((r) => r.slice(1))), 8);
    const plotWidth = width - margin.left - margin.right;
    const plotHeight = height - margin.top - margin.bottom;
    const px = (v) => margin.left + ((v - xs.low) / (xs.high - xs.low)) * plotWidth;
    const py = (v) => margin.top + (1 - (v - ys.low) / (ys.high - ys.low)) * plotHeight;

    const grid = element('g', {stroke: '#b0b0b0', 'stroke-width': 0.6, 'stroke-dasharray': '2 3'}, svg);
    for (const v of xs.values) {
      element('line', {x1: px(v), y1: margin.top, x2: px(v), y2: margin.top + plotHeight}, grid);
      text(String(v), {x: px(v), y: margin.top + plotHeight + 18, 'text-anchor': 'middle'}, svg);
    }
    for (const v of ys.values) {
      element('line', {x1: margin.left, y1: py(v), x2: margin.left + plotWidth, y2: py(v)}, grid);
      text(String(v), {x: margin.left - 8, y: py(v) + 4, 'text-anchor': 'end'}, svg);
    }
    element('rect', {x: margin.left, y: margin.top, width: plotWidth, height: plotHeight, fill: 'none',
                     stroke: '#000', 'stroke-width': 1}, svg);
    text('Isentropic flow of a perfect gas', {x: width / 2, y: 26, 'text-anchor': 'middle', 'font-size': 15},
         svg);
    text('M', {x: margin.left + plotWidth / 2, y: height - 14, 'text-anchor': 'middle'}, svg);
    text('ratio to the sonic state', {x: 20, y: margin.top + plotHeight / 2, 'text-anchor': 'middle',
                                      transform: `rotate(-90 20 ${margin.top + plotHeight / 2})`}, svg);

    const picked = table;
    series.forEach((line, index) => {
      const group = element('g', {'data-series': line.title}, svg);
      const points = picked.filter((r) => Number.isFinite(r[0]) && Number.isFinite(r[line.column]))
          .map((r) => [px(r[0]), py(r[line.column])]);
      element('polyline', {points: points.map((p) => p.map((c) => c.toFixed(2)).join(',')).join(' '),
                           fill: 'none', stroke: line.colour, 'stroke-width': 1.5}, group);
      if (picked.length <= markedPoints)
        for (const [x, y] of points) marker(line.marker, x, y, line.colour, group);
      const ly = margin.top + 20 + index * 20;
      text(line.title, {x: margin.left + 60, y: ly + 4, 'text-anchor': 'end'}, svg);
      element('line', {x1: margin.left + 68, y1: ly, x2: margin.left + 108, y2: ly, stroke: line.colour,
                       'stroke-width': 1.5}, svg);
      marker(line.marker, margin.left + 88, ly, line.colour, svg);
    });
    return table.length;
  }

  return {draw};
})();
