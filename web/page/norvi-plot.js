// The plot panel: the SVG that gnuplot drew, shown without its own scripts
// (the page's policy forbids them), with what the page adds itself: the
// values under the pointer, zoom, each curve shown or hidden, and saving the
// plot as SVG.
'use strict';

const norviPlot = (() => {
  const SVG = 'http://www.w3.org/2000/svg';
  const $ = (id) => document.getElementById(id);
  let shown = null;  // {svg, text, axes, box: the full viewBox}

  // ---------------------------------------------------------------- cleaning

  // What the SVG may keep: no script, no handler, no link out of itself, no
  // embedded document; style attributes become presentation attributes.
  function clean(root) {
    for (const node of [...root.querySelectorAll('script, foreignObject, iframe, object, embed')]) node.remove();
    for (const node of [root, ...root.querySelectorAll('*')]) {
      for (const attribute of [...node.attributes]) {
        const name = attribute.name.toLowerCase();
        const value = attribute.value.trim();
        if (name.startsWith('on')) {
          node.removeAttribute(attribute.name);
        } else if ((name === 'href' || name === 'xlink:href') && !value.startsWith('#')) {
          node.removeAttributeNS(attribute.namespaceURI, attribute.localName);
        } else if (name === 'style') {
          node.removeAttribute('style');
          for (const declaration of value.split(';')) {
            const [property, ...rest] = declaration.split(':');
            if (property && rest.length) {
              try {
                node.setAttribute(property.trim(), rest.join(':').trim());
              } catch (error) {
                // Not an attribute name: left out.
              }
            }
          }
        }
      }
    }
  }

  // The last whole SVG document of gnuplot's output: a script that plots
  // more than once shows its last plot, as a window would.
  function lastDocument(text) {
    const end = text.lastIndexOf('</svg>');
    if (end < 0) return null;
    const start = text.lastIndexOf('<svg', end);
    return start < 0 ? null : text.slice(start, end + 6);
  }

  // "<!-- axes: left right bottom top xmin xmax ymin ymax xlog ylog -->"
  function axesOf(text) {
    const found = [...text.matchAll(/<!-- axes: ([^>]*?) -->/g)].pop();
    if (!found) return null;
    const [left, right, bottom, top, xmin, xmax, ymin, ymax, xlog, ylog] = found[1].split(/\s+/).map(Number);
    if (![left, right, bottom, top, xmin, xmax, ymin, ymax].every(Number.isFinite) || left === right || top === bottom)
      return null;
    return {left, right, bottom, top, xmin, xmax, ymin, ymax, xlog, ylog};
  }

  function thinningOf(text) {
    const found = /<!-- thinned: (\d+) of (\d+) points drawn -->/.exec(text);
    return found ? {drawn: Number(found[1]), all: Number(found[2])} : null;
  }

  // ---------------------------------------------------------------- showing

  const format = (value) => (Math.abs(value) >= 1e-3 && Math.abs(value) < 1e5 ? value.toPrecision(5)
                                                                                : value.toExponential(4));

  function along(share, low, high, base) {
    if (base > 0 && low > 0 && high > 0) {
      const lowLog = Math.log(low);
      return Math.exp(lowLog + share * (Math.log(high) - lowLog));
    }
    return low + share * (high - low);
  }

  function readOut(event) {
    if (!shown || !shown.axes) return;
    const matrix = shown.svg.getScreenCTM();
    if (!matrix) return;
    const point = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
    const a = shown.axes;
    const sx = (point.x - a.left) / (a.right - a.left);
    const sy = (point.y - a.bottom) / (a.top - a.bottom);
    if (sx < 0 || sx > 1 || sy < 0 || sy > 1) {
      $('plot-readout').textContent = '';
      return;
    }
    const x = along(sx, a.xmin, a.xmax, a.xlog);
    const y = along(sy, a.ymin, a.ymax, a.ylog);
    $('plot-readout').textContent = `x = ${format(x)}, y = ${format(y)}`;
  }

  function setView(box) {
    shown.view = box;
    shown.svg.setAttribute('viewBox', box.join(' '));
    $('plot-zoom-out').disabled = box[2] >= shown.box[2];
    $('plot-zoom-reset').disabled = box[2] >= shown.box[2];
  }

  // Zooms by factor about a point of the SVG (the middle of the view by default).
  function zoom(factor, about) {
    if (!shown) return;
    const [x, y, width, height] = shown.view;
    const [cx, cy] = about || [x + width / 2, y + height / 2];
    const w = Math.min(shown.box[2], width / factor);
    const h = Math.min(shown.box[3], height / factor);
    const nx = Math.min(Math.max(shown.box[0], cx - (cx - x) / (width / w)), shown.box[0] + shown.box[2] - w);
    const ny = Math.min(Math.max(shown.box[1], cy - (cy - y) / (height / h)), shown.box[1] + shown.box[3] - h);
    setView([nx, ny, w, h]);
  }

  function pan(dx, dy) {
    if (!shown) return;
    const [x, y, width, height] = shown.view;
    const nx = Math.min(Math.max(shown.box[0], x + dx * width), shown.box[0] + shown.box[2] - width);
    const ny = Math.min(Math.max(shown.box[1], y + dy * height), shown.box[1] + shown.box[3] - height);
    setView([nx, ny, width, height]);
  }

  function curveButtons(svg) {
    const bar = $('plot-curves');
    bar.textContent = '';
    const groups = [...svg.querySelectorAll('g[id*="_plot_"]')].filter((g) => !g.id.endsWith('_keyentry'));
    groups.forEach((group, index) => {
      const title = group.querySelector(':scope > title');
      const button = document.createElement('button');
      button.type = 'button';
      button.id = `plot-curve-${index + 1}`;
      button.textContent = title && title.textContent.trim() ? title.textContent.trim() : `curve ${index + 1}`;
      button.setAttribute('aria-pressed', 'true');
      button.addEventListener('click', () => {
        const visible = button.getAttribute('aria-pressed') !== 'true';
        button.setAttribute('aria-pressed', String(visible));
        group.setAttribute('visibility', visible ? 'visible' : 'hidden');
      });
      bar.appendChild(button);
    });
    bar.hidden = groups.length === 0;
  }

  function clear(message) {
    shown = null;
    $('plot-area').textContent = '';
    $('plot-curves').textContent = '';
    $('plot-curves').hidden = true;
    $('plot-tools').hidden = true;
    $('plot-note').textContent = '';
    $('plot-readout').textContent = '';
    $('plot-messages').textContent = message || '';
    $('plot-messages').hidden = !message;
  }

  // Shows gnuplot's output: its last SVG, or, when there is none, what it
  // said. Returns true when a plot is shown.
  function show(output, messages) {
    clear(messages);
    const text = lastDocument(output || '');
    if (!text) return false;
    const parsed = new DOMParser().parseFromString(text, 'image/svg+xml');
    const root = parsed.documentElement;
    if (!root || root.localName !== 'svg' || parsed.querySelector('parsererror')) return false;
    clean(root);
    const svg = document.importNode(root, true);
    const width = Number(svg.getAttribute('width')) || 600;
    const height = Number(svg.getAttribute('height')) || 480;
    if (!svg.getAttribute('viewBox')) svg.setAttribute('viewBox', `0 0 ${width} ${height}`);
    svg.removeAttribute('width');
    svg.removeAttribute('height');
    svg.setAttribute('role', 'img');
    const title = svg.querySelector(':scope > title');
    svg.setAttribute('aria-label', title ? `Plot: ${title.textContent}` : 'Plot');
    const box = svg.getAttribute('viewBox').split(/[\s,]+/).map(Number);
    $('plot-area').appendChild(svg);
    shown = {svg, text, axes: axesOf(output), box, view: box};
    setView(box);
    svg.addEventListener('pointermove', readOut);
    svg.addEventListener('pointerleave', () => {
      $('plot-readout').textContent = '';
    });
    svg.addEventListener('dblclick', (event) => {
      const matrix = svg.getScreenCTM();
      if (!matrix) return;
      const point = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
      zoom(event.shiftKey ? 0.5 : 2, [point.x, point.y]);
    });
    curveButtons(svg);
    $('plot-tools').hidden = false;
    const thinned = thinningOf(output);
    if (thinned) {
      $('plot-note').textContent = `The curves have more points than the panel has pixels: ` +
          `${thinned.drawn.toLocaleString('en')} of ${thinned.all.toLocaleString('en')} points are drawn, ` +
          `one per pixel; gnuplot read every row.`;
    }
    return true;
  }

  function save() {
    if (!shown) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([shown.text], {type: 'image/svg+xml'}));
    link.download = 'norvi-plot.svg';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function init() {
    $('plot-zoom-in').addEventListener('click', () => zoom(2));
    $('plot-zoom-out').addEventListener('click', () => zoom(0.5));
    $('plot-zoom-reset').addEventListener('click', () => shown && setView(shown.box));
    $('plot-save').addEventListener('click', save);
    // The plot takes the arrow keys to move a zoomed view, + and - to zoom.
    $('plot-area').addEventListener('keydown', (event) => {
      const moves = {ArrowLeft: [-0.1, 0], ArrowRight: [0.1, 0], ArrowUp: [0, -0.1], ArrowDown: [0, 0.1]};
      if (moves[event.key]) {
        pan(...moves[event.key]);
      } else if (event.key === '+' || event.key === '=') {
        zoom(2);
      } else if (event.key === '-') {
        zoom(0.5);
      } else {
        return;
      }
      event.preventDefault();
    });
  }

  return {init, show, clear, SVG};
})();
