// One located table as the page shows it: a chart of its levels as found in
// the file against the reference's, on a loudness scale (decibels of full
// scale) or a straight one, a sentence saying where the two differ most, and
// the same values as a table for screen readers and copying. Each chart is
// drawn for the width it has, one unit a CSS pixel, so that its text keeps
// its size on a phone and on a wide screen alike. Built with DOM
// calls and presentation attributes only (the page's policy allows no style
// attribute); the colours come from the stylesheet's classes, so they follow
// the system's scheme.

const SVG = 'http://www.w3.org/2000/svg';
const FULL_SCALE = 65535;
// The loudness axis runs from full scale down to this, which leaves room
// below the quietest nonzero reference level (YM's, near -48 dB); quieter
// levels stand on it, and silence below it, on a line of its own.
const FLOOR_DB = -60;
// A difference a listener can hear, which the chart marks.
const AUDIBLE_DB = 1;
const SCALES = ['loudness', 'level'];
// A chart's width before its box has one (not yet laid out).
const DEFAULT_WIDTH = 560;
// Numbers are shown with the minus sign, as in print, not a hyphen.
const MINUS = '\u2212';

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

// Decibels of full scale; silence is -Infinity, and is shown as a word.
function decibels(level) {
  return level === 0 ? -Infinity : 20 * Math.log10(level / FULL_SCALE);
}

// found - reference in dB: +Infinity where only the reference is silent,
// -Infinity where only the found level is.
function difference(found, reference) {
  return found === reference ? 0 : decibels(found) - decibels(reference);
}

function signed(text) {
  return text.replace('-', MINUS);
}

// One decimal, never "-0.0".
function oneDecimal(value) {
  const text = value.toFixed(1);
  return text === '-0.0' ? '0.0' : signed(text);
}

function decibelText(level) {
  return level === 0 ? 'silence' : oneDecimal(decibels(level));
}

function differenceText(value) {
  if (!Number.isFinite(value)) {
    return value > 0 ? '+∞' : `${MINUS}∞`;
  }
  const text = oneDecimal(value);
  return value > 0 && text !== '0.0' ? '+' + text : text;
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

// The two vertical axes: where a level stands (silence at the bottom), and
// the ticks drawn, each a label and the height it marks.
function loudnessAxis(top, plotHeight) {
  const silenceGap = 24;
  const span = plotHeight - silenceGap;
  const yOfDb = (db) => top + (Math.max(db, FLOOR_DB) / FLOOR_DB) * span;
  const ticks = [];
  for (let db = 0; db >= FLOOR_DB; db -= 10) {
    ticks.push([signed(String(db)), yOfDb(db)]);
  }
  ticks.push(['silence', top + plotHeight]);
  return {
    title: 'loudness (dB)',
    ticks,
    yOf: (level) => (level === 0 ? top + plotHeight : yOfDb(decibels(level))),
  };
}

function levelAxis(top, plotHeight) {
  const yOf = (level) => top + plotHeight - (level / FULL_SCALE) * plotHeight;
  return {
    title: 'level',
    ticks: [0, 16384, 32768, 49152, FULL_SCALE].map((level) => [String(level), yOf(level)]),
    yOf,
  };
}

// Entry number across, level up on `scale`'s axis: the found levels as bars
// (a flat line where one is silent), the reference as a dashed line with a
// dot on each entry, so that the two differ in shape as well as in colour;
// above an entry that differs by AUDIBLE_DB or more, a triangle that points
// up where it is louder, down where it is quieter. `width` in CSS pixels:
// the text keeps its size, the entries share what room there is, and
// fewer of them are numbered where it is narrow.
function levelChart(found, reference, labelId, summaryId, scale, width, marks) {
  const height = Math.round(Math.min(316, Math.max(240, width * 0.5)));
  const left = 74;
  const right = 10;
  const top = 30;
  const bottom = 50;
  const plotWidth = width - left - right;
  const plotHeight = height - top - bottom;
  const base = top + plotHeight;
  const count = Math.max(found.length, reference.length);
  const band = plotWidth / count;
  const axis = (scale === 'level' ? levelAxis : loudnessAxis)(top, plotHeight);
  const xOf = (entry) => left + band * (entry + 0.5);
  const round = (value) => Math.round(value * 100) / 100;

  const svg = svgElement('svg', {
    width,
    height,
    viewBox: `0 0 ${width} ${height}`,
    class: 'chart',
    role: 'img',
    'aria-labelledby': labelId,
    'aria-describedby': summaryId,
    'data-scale': scale,
    preserveAspectRatio: 'xMidYMid meet',
  });

  for (const [label, at] of axis.ticks) {
    const y = round(at);
    const tick = svgElement('g', { class: 'y-tick' });
    tick.append(svgElement('line', { x1: left, x2: width - right, y1: y, y2: y, class: 'grid' }),
      svgText(left - 6, y + 5, label, 'tick', 'end'));
    svg.append(tick);
  }
  // Numbers at least 24 pixels apart, two digits of 13-pixel text.
  const labelEvery = [1, 2, 4, 8].find((every) => band * every >= 24) ?? 16;
  for (let entry = 0; entry < count; entry += labelEvery) {
    svg.append(svgText(round(xOf(entry)), base + 18, String(entry), 'tick', 'middle'));
  }
  svg.append(svgText(left + plotWidth / 2, height - 8, 'entry', 'axis-title', 'middle'));
  const levelTitle = svgText(0, 0, axis.title, 'axis-title', 'middle');
  levelTitle.setAttribute('transform', `translate(16 ${top + plotHeight / 2}) rotate(-90)`);
  svg.append(levelTitle);

  found.forEach((level, entry) => {
    const x = round(left + band * entry + band * 0.18);
    const barWidth = round(band * 0.64);
    if (level === 0) {
      svg.append(svgElement('line', { x1: x, x2: round(x + barWidth), y1: base, y2: base, class: 'found-silence' }));
      return;
    }
    const y = round(axis.yOf(level));
    svg.append(svgElement('rect', { x, y, width: barWidth, height: round(base - y), class: 'found' }));
  });

  const points = reference.map((level, entry) => `${round(xOf(entry))},${round(axis.yOf(level))}`).join(' ');
  svg.append(svgElement('polyline', { points, class: 'reference', fill: 'none', 'stroke-dasharray': '7 4' }));
  reference.forEach((level, entry) => {
    svg.append(svgElement('circle', {
      cx: round(xOf(entry)), cy: round(axis.yOf(level)), r: round(Math.min(3.5, band * 0.3)), class: 'reference-dot',
    }));
  });

  // As tall as the text at any width; no wider than the entry's room.
  const half = Math.min(6, band * 0.45);
  found.forEach((level, entry) => {
    const change = difference(level, reference[entry]);
    if (Math.abs(change) >= AUDIBLE_DB) {
      const x = round(xOf(entry));
      const [tip, side] = change > 0 ? [top - 18, top - 6] : [top - 6, top - 18];
      svg.append(svgElement('polygon', {
        points: `${round(x - half)},${side} ${round(x + half)},${side} ${x},${tip}`,
        class: 'differs-mark',
      }));
    }
  });
  marks?.(svg);
  return svg;
}

// The place of a table's charts on both scales, drawn once it is laid out
// (fitCharts), for the width it then has.
const chartAreas = new WeakMap();

// `marks`, if given, adds marks of its own to each drawing.
function levelCharts(found, reference, labelId, summaryId, marks) {
  const area = document.createElement('div');
  area.className = 'chart-area';
  chartAreas.set(area, { found, reference, labelId, summaryId, marks, width: 0 });
  return area;
}

// Under each of `roots`: every chart area drawn again if its width has
// changed, `scale`'s charts shown, and every value table marked as
// scrolling where it is wider than its box.
function fitCharts(roots, scale) {
  for (const root of roots) {
    for (const area of root.querySelectorAll('.chart-area')) {
      const drawing = chartAreas.get(area);
      const width = Math.floor(area.clientWidth) || DEFAULT_WIDTH;
      if (drawing === undefined || width === drawing.width) {
        continue;
      }
      drawing.width = width;
      area.replaceChildren(...SCALES.map((each) => {
        const svg = levelChart(drawing.found, drawing.reference, drawing.labelId, drawing.summaryId, each, width,
          drawing.marks);
        svg.toggleAttribute('hidden', each !== scale);
        return svg;
      }));
    }
    for (const values of root.querySelectorAll('.values')) {
      const scroller = values.querySelector('.table-scroll');
      values.classList.toggle('overflows', scroller.scrollWidth > scroller.clientWidth);
    }
  }
}

// Every chart on the page on `scale`.
function showScale(scale) {
  for (const svg of document.querySelectorAll('svg.chart')) {
    svg.toggleAttribute('hidden', svg.dataset.scale !== scale);
  }
}

function entryList(entries) {
  return entries.length === 1 ? String(entries[0])
    : `${entries.slice(0, -1).join(', ')} and ${entries[entries.length - 1]}`;
}

// In words, the entry that differs most from the reference (the first of
// equals) and which entries differ audibly.
function chartSummary(found, reference, id) {
  const changes = found.map((level, entry) => difference(level, reference[entry]));
  let most = 0;
  changes.forEach((change, entry) => {
    if (Math.abs(change) > Math.abs(changes[most])) {
      most = entry;
    }
  });
  const change = changes[most];
  const size = oneDecimal(Math.abs(change));
  const amount = size === '0.0' ? 'less than 0.1' : size;
  let where;
  if (change === 0) {
    where = 'Every entry is at the reference\'s level.';
  } else if (change === Infinity) {
    where = `Where it differs most, entry ${most} sounds at ${decibelText(found[most])} dB where the reference is silent.`;
  } else if (change === -Infinity) {
    where = `Where it differs most, entry ${most} is silent where the reference is at ${decibelText(reference[most])} dB.`;
  } else {
    where = `Where it differs most, entry ${most} is ${amount} dB ${change > 0 ? 'louder' : 'quieter'} than the reference.`;
  }
  const audible = changes.flatMap((value, entry) => (Math.abs(value) >= AUDIBLE_DB ? [entry] : []));
  // When the one audible entry is the one just named, the sentence says
  // that no other is.
  const onlyMost = audible.length === 1 && audible[0] === most;
  const marked = audible.length === 0 || onlyMost
    ? `No ${onlyMost ? 'other ' : ''}entry differs by ${AUDIBLE_DB} dB or more.`
    : `${audible.length === 1 ? 'Entry' : 'Entries'} ${entryList(audible)} ${audible.length === 1 ? 'differs' : 'differ'} ` +
      `by ${AUDIBLE_DB} dB or more.`;
  const paragraph = document.createElement('p');
  paragraph.id = id;
  paragraph.className = 'chart-summary';
  paragraph.textContent = `${where} ${marked}`;
  return paragraph;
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
  item([svgElement('rect', { x: 8, y: 1, width: 12, height: 13, class: 'found' })],
    'bars: the levels as they stand in the file (a flat line: silence)');
  item([
    svgElement('line', { x1: 0, y1: 7, x2: 28, y2: 7, class: 'reference', 'stroke-dasharray': '7 4' }),
    svgElement('circle', { cx: 14, cy: 7, r: 3.5, class: 'reference-dot' }),
  ], 'dashed line with dots: the reference levels');
  item([
    svgElement('polygon', { points: '2,12 12,12 7,2', class: 'differs-mark' }),
    svgElement('polygon', { points: '16,2 26,2 21,12', class: 'differs-mark' }),
  ], `triangle up or down: ${AUDIBLE_DB} dB or more louder or quieter than the reference`);
  return list;
}

// Value tables made so far, each title's id its own.
let valueTables = 0;

// The values behind the chart: entry, found and reference in dB and found
// - reference in dB first, which a phone's width holds, then found and
// reference in decimal and in hexadecimal; in a box of their own that
// scrolls sideways where the page is narrower, with a line that says so.
function levelTable(name, found, reference) {
  const table = document.createElement('table');
  // The keyboard can reach the box to scroll it.
  const scroller = document.createElement('div');
  scroller.className = 'table-scroll';
  scroller.tabIndex = 0;
  scroller.setAttribute('role', 'region');
  scroller.setAttribute('aria-label', `${name} levels`);
  scroller.append(table);
  // The table's name stands above its box, where it is never cut.
  const title = document.createElement('p');
  title.className = 'table-title';
  title.id = `levels-title-${++valueTables}`;
  title.textContent = `${name} levels: found in the file and reference`;
  table.setAttribute('aria-labelledby', title.id);
  const cue = document.createElement('p');
  cue.className = 'scroll-cue';
  cue.textContent = 'The table is wider than the page: scroll it sideways for the levels in decimal and hexadecimal.';
  const box = document.createElement('div');
  box.className = 'values';
  box.append(title, cue, scroller);
  const head = table.createTHead().insertRow();
  for (const title of ['Entry', 'Found (dB)', 'Reference (dB)', 'Found − reference (dB)', 'Found', 'Found (hex)',
    'Reference', 'Reference (hex)']) {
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
    const change = has ? difference(found[entry], reference[entry]) : 0;
    const values = [String(entry), has ? decibelText(found[entry]) : '', decibelText(reference[entry]),
      has ? differenceText(change) : '', has ? String(found[entry]) : '', has ? hex4(found[entry]) : '',
      String(reference[entry]), hex4(reference[entry])];
    for (const value of values) {
      row.insertCell().textContent = value;
    }
    if (has && found[entry] !== reference[entry]) {
      row.classList.add('differs');
    }
    if (Math.abs(change) >= AUDIBLE_DB) {
      row.classList.add('audible');
    }
  }
  return box;
}
