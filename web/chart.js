// One located table as the page shows it: a chart of its levels as found in
// the file against the reference's, and the same values as a table for
// screen readers and copying. Built with DOM calls and presentation
// attributes only (the page's policy allows no style attribute); the colours
// come from the stylesheet's classes, so they follow the system's scheme.

const SVG = 'http://www.w3.org/2000/svg';
const FULL_SCALE = 65535;

// The 16-bit little-endian levels of a table's bytes.
function levelsOf(bytes) {
  const levels = [];
  for (let k = 0; k + 1 < bytes.length; k += 2) {
    levels.push(bytes[k] | (bytes[k + 1] << 8));
  }
  return levels;
}

function hex4(value) {
  return '0x' + value.toString(16).toUpperCase().padStart(4, '0');
}

function svgElement(name, attributes) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) {
    element.setAttribute(key, String(value));
  }
  return element;
}

function svgText(x, y, text, className, anchor) {
  const element = svgElement('text', { x, y, class: className, 'text-anchor': anchor });
  element.textContent = text;
  return element;
}

// Entry number across, level 0..65535 up: the found levels as bars, the
// reference as a dashed line with a dot on each entry, so that the two
// differ in shape as well as in colour.
function levelChart(found, reference, labelId) {
  const width = 560;
  const height = 300;
  const left = 74;
  const right = 10;
  const top = 14;
  const bottom = 46;
  const plotWidth = width - left - right;
  const plotHeight = height - top - bottom;
  const count = Math.max(found.length, reference.length);
  const band = plotWidth / count;
  const yOf = (level) => top + plotHeight - (level / FULL_SCALE) * plotHeight;
  const xOf = (entry) => left + band * (entry + 0.5);
  const round = (value) => Math.round(value * 100) / 100;

  const svg = svgElement('svg', {
    viewBox: `0 0 ${width} ${height}`,
    class: 'chart',
    role: 'img',
    'aria-labelledby': labelId,
    preserveAspectRatio: 'xMidYMid meet',
  });

  for (const level of [0, 16384, 32768, 49152, FULL_SCALE]) {
    const y = round(yOf(level));
    svg.append(svgElement('line', { x1: left, x2: width - right, y1: y, y2: y, class: 'grid' }));
    svg.append(svgText(left - 6, y + 5, String(level), 'tick', 'end'));
  }
  const labelEvery = count > 16 ? 2 : 1;
  for (let entry = 0; entry < count; entry += labelEvery) {
    svg.append(svgText(round(xOf(entry)), top + plotHeight + 18, String(entry), 'tick', 'middle'));
  }
  svg.append(svgText(left + plotWidth / 2, height - 4, 'entry', 'axis-title', 'middle'));
  const levelTitle = svgText(0, 0, 'level', 'axis-title', 'middle');
  levelTitle.setAttribute('transform', `translate(16 ${top + plotHeight / 2}) rotate(-90)`);
  svg.append(levelTitle);

  found.forEach((level, entry) => {
    const y = yOf(level);
    svg.append(svgElement('rect', {
      x: round(left + band * entry + band * 0.18),
      y: round(y),
      width: round(band * 0.64),
      height: round(top + plotHeight - y),
      class: 'found',
    }));
  });

  const points = reference.map((level, entry) => `${round(xOf(entry))},${round(yOf(level))}`).join(' ');
  svg.append(svgElement('polyline', { points, class: 'reference', fill: 'none', 'stroke-dasharray': '7 4' }));
  reference.forEach((level, entry) => {
    svg.append(svgElement('circle', { cx: round(xOf(entry)), cy: round(yOf(level)), r: 3.5, class: 'reference-dot' }));
  });
  return svg;
}

// A key for the chart, each entry with a small drawing of its mark.
function chartLegend() {
  const list = document.createElement('ul');
  list.className = 'legend';
  const item = (drawing, text) => {
    const entry = document.createElement('li');
    const mark = svgElement('svg', { viewBox: '0 0 28 14', width: 28, height: 14, 'aria-hidden': 'true', focusable: 'false' });
    for (const part of drawing) {
      mark.append(part);
    }
    entry.append(mark, ' ' + text);
    list.append(entry);
  };
  item([svgElement('rect', { x: 8, y: 1, width: 12, height: 13, class: 'found' })], 'bars: the levels as they stand in the file');
  item([
    svgElement('line', { x1: 0, y1: 7, x2: 28, y2: 7, class: 'reference', 'stroke-dasharray': '7 4' }),
    svgElement('circle', { cx: 14, cy: 7, r: 3.5, class: 'reference-dot' }),
  ], 'dashed line with dots: the reference levels');
  return list;
}

// The values behind the chart: entry, found and reference in decimal and
// in hexadecimal, in a box of their own.
function levelTable(name, found, reference) {
  const table = document.createElement('table');
  // On a narrow screen the table scrolls on its own, and the keyboard can
  // reach it to scroll it.
  const scroller = document.createElement('div');
  scroller.className = 'table-scroll';
  scroller.tabIndex = 0;
  scroller.setAttribute('role', 'region');
  scroller.setAttribute('aria-label', `${name} levels`);
  scroller.append(table);
  const caption = table.createCaption();
  caption.textContent = `${name} levels: found in the file and reference`;
  const head = table.createTHead().insertRow();
  for (const title of ['Entry', 'Found', 'Found (hex)', 'Reference', 'Reference (hex)']) {
    const cell = document.createElement('th');
    cell.scope = 'col';
    cell.textContent = title;
    head.append(cell);
  }
  const body = table.createTBody();
  const count = Math.max(found.length, reference.length);
  for (let entry = 0; entry < count; ++entry) {
    const row = body.insertRow();
    const has = entry < found.length;
    const values = [String(entry), has ? String(found[entry]) : '', has ? hex4(found[entry]) : '',
      String(reference[entry]), hex4(reference[entry])];
    for (const value of values) {
      row.insertCell().textContent = value;
    }
    if (has && found[entry] !== reference[entry]) {
      row.className = 'differs';
    }
  }
  return scroller;
}
