// Why a table was not found, under its line: korvel's own lines for it
// (the nearest window and the entries that do not fit there, or that
// nothing resembles the table, and once the file's look), and when at
// least half the entries fit there, a chart of that window's levels against
// the reference with the entries that do not fit marked.

// A level's high byte fits when it lies within 1 of the reference's.
function entryFits(found, reference) {
  return Math.abs((found >> 8) - (reference >> 8)) <= 1;
}

function showWhy(message, verdictList, charts) {
  const name = TABLE_NAMES[message.table] ?? String(message.table);
  const item = verdictList.querySelector(`li[data-table="${name}"]`);
  if (item === null) {
    return;
  }
  const why = document.createElement('div');
  why.className = 'why';
  for (const line of message.line.split('\n').filter((part) => part.length > 0)) {
    const paragraph = document.createElement('p');
    paragraph.textContent = line;
    why.append(paragraph);
  }
  item.append(why);
  if (message.found.length > 0) {
    const figure = nearestFigure(name, message);
    charts.append(figure);
    fitFigures([figure]);
  }
}

function nearestFigure(name, message) {
  const found = levelsOf(message.found);
  const reference = levelsOf(message.reference);
  const misfits = found.map((level, entry) => (entryFits(level, reference[entry]) ? -1 : entry))
    .filter((entry) => entry >= 0);
  const offset = BigInt(message.offset);
  const figure = document.createElement('figure');
  figure.className = 'nearest';
  figure.dataset.table = name;
  figure.dataset.misfits = misfits.join(' ');
  const caption = document.createElement('figcaption');
  caption.id = `nearest-${name}`;
  const heading = document.createElement('h3');
  heading.textContent = `Nearest to the ${name} table: offset ${offset} (0x${offset.toString(16).toUpperCase()})`;
  const what = document.createElement('p');
  what.textContent = `${found.length - misfits.length} of its ${found.length} entries fit here. ` +
    'The levels as they stand in the file, against the reference levels; ' +
    `a cross at the foot of an entry marks one that does not fit (${misfits.length === 0 ? 'none' : 'entry ' + entryList(misfits)}).`;
  caption.append(heading, what);
  const summaryId = `${caption.id}-summary`;
  scaleChoice.hidden = false;
  // The crosses are part of each drawing, so that one drawn again for
  // another width keeps them.
  const area = levelCharts(found, reference, caption.id, summaryId, (svg) => markMisfits(svg, misfits));
  const table = levelTable(`${name} nearest`, found, reference);
  const rows = table.querySelectorAll('tbody tr');
  for (const entry of misfits) {
    rows[entry]?.classList.add('misfit');
  }
  figure.append(caption, area, chartSummary(found, reference, summaryId), chartLegend(), table);
  return figure;
}

// A cross at the foot of each entry that does not fit, where the chart
// drew that entry's bar (or its line of silence), in entry order.
function markMisfits(svg, misfits) {
  const bars = svg.querySelectorAll('rect.found, line.found-silence');
  for (const entry of misfits) {
    const bar = bars[entry];
    if (bar === undefined) {
      continue;
    }
    const box = bar.tagName === 'rect'
      ? { x: Number(bar.getAttribute('x')) + Number(bar.getAttribute('width')) / 2, y: Number(bar.getAttribute('y')) + Number(bar.getAttribute('height')) }
      : { x: (Number(bar.getAttribute('x1')) + Number(bar.getAttribute('x2'))) / 2, y: Number(bar.getAttribute('y1')) };
    const mark = svgElement('text', { x: box.x, y: box.y - 4, class: 'misfit-mark', 'text-anchor': 'middle' });
    mark.textContent = '×';
    mark.dataset.entry = String(entry);
    svg.append(mark);
    bar.classList.add('misfit');
  }
}
