// One located table as the page shows it: a chart of its levels as found in
// the file against the reference's, on a loudness scale (decibels of full
// scale) or a straight one, a sentence saying where the two differ most, and
// the same values as a table for screen readers and copying. Built with DOM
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

// One decimal, never "-0.0".
function oneDecimal(value) {
  const text = value.toFixed(1);
  return text === '-0.0' ? '0.0' : text;
}

function decibelText(level) {
  return level === 0 ? 'silence' : oneDecimal(decibels(level));
}

function differenceText(value) {
  if (!Number.isFinite(value)) {
    return value > 0 ? '+∞' : '-∞';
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
    ticks.push([String(db), yOfDb(db)]);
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
// up where it is louder, down where it is quieter.
function levelChart(found, reference, labelId, summaryId, scale) {
  const width = 560;
  const height = 316;
  const left = 74;
  const right = 10;
  const top = 30;
  const bottom = 46;
  const plotWidth = width - left - right;
  const plotHeight = height - top - bottom;
  const base = top + plotHeight;
  const count = Math.max(found.length, reference.length);
  const band = plotWidth / count;
  const axis = (scale === 'level' ? levelAxis : loudnessAxis)(top, plotHeight);
  const xOf = (entry) => left + band * (entry + 0.5);
  const round = (value) => Math.round(value * 100) / 100;

  const svg = svgElement('svg', {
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
  const labelEvery = count > 16 ? 2 : 1;
  for (let entry = 0; entry < count; entry += labelEvery) {
    svg.append(svgText(round(xOf(entry)), base + 18, String(entry), 'tick', 'middle'));
  }
  svg.append(svgText(left + plotWidth / 2, height - 4, 'entry', 'axis-title', 'middle'));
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
    svg.append(svgElement('circle', { cx: round(xOf(entry)), cy: round(axis.yOf(level)), r: 3.5, class: 'reference-dot' }));
  });

  found.forEach((level, entry) => {
    const change = difference(level, reference[entry]);
    if (Math.abs(change) >= AUDIBLE_DB) {
      const x = round(xOf(entry));
      const [tip, side] = change > 0 ? [top - 18, top - 6] : [top - 6, top - 18];
      svg.append(svgElement('polygon', {
        points: `${round(x - 6)},${side} ${round(x + 6)},${side} ${x},${tip}`,
        class: 'differs-mark',
      }));
    }
  });
  return svg;
}

// Both scales' charts of a table, the one not chosen hidden.
function levelCharts(found, reference, labelId, summaryId, scale) {
  return SCALES.map((each) => {
    const svg = levelChart(found, reference, labelId, summaryId, each);
    svg.toggleAttribute('hidden', each !== scale);
    return svg;
  });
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
  const marked = audible.length === 0 ? `No entry differs by ${AUDIBLE_DB} dB or more.`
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

// The values behind the chart: entry, found and reference in decimal, in
// hexadecimal and in dB, and found - reference in dB, in a box of their own.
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
  for (const title of ['Entry', 'Found', 'Found (hex)', 'Found (dB)', 'Reference', 'Reference (hex)',
    'Reference (dB)', 'Found − reference (dB)']) {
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
    const values = [String(entry), has ? String(found[entry]) : '', has ? hex4(found[entry]) : '',
      has ? decibelText(found[entry]) : '', String(reference[entry]), hex4(reference[entry]),
      decibelText(reference[entry]), has ? differenceText(change) : ''];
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
  return scroller;
}
