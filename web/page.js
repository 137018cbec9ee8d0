// The page's thread: the chosen file and mode, one worker per run, and what
// each verdict and the run's end put on the page. Every line korvel says
// comes from its module; the page's own words only frame them.

const TABLE_NAMES = ['AY', 'YM'];
// The page's own words for each verdict on its status line, in a repair and
// in a check, by the name the module gives the verdict (worker.js passes it
// on); a name the page has no words for is an error.
const VERDICT_WORDS = new Map([
  ['not-found', { repair: 'not found', check: 'not found' }],
  ['fixed', { repair: 'fixed', check: 'would be fixed' }],
  ['right', { repair: 'already right', check: 'already right' }],
  ['error', { repair: 'error', check: 'error' }],
]);
const MODES = { repair: 0, check: 1 };
const STATUS_FAILURE = 255;

const $ = (id) => document.getElementById(id);
const fileInput = $('file');
const runSection = $('run');
const verdictList = $('verdicts');
const charts = $('charts');
const statusLine = $('status');
const downloadNote = $('download-note');
const scaleChoice = $('scale');
const offer = downloadOffer($('download'));

function say(text) {
  $('message').textContent = text;
}

function humanSize(bytes) {
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes;
  let unit = -1;
  while (value >= 1024 && unit + 1 < units.length) {
    value /= 1024;
    ++unit;
  }
  return unit < 0 ? '' : `(${value.toFixed(value < 10 ? 2 : 1)} ${units[unit]})`;
}

function base64Bytes(text) {
  const binary = atob(text.replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let k = 0; k < binary.length; ++k) {
    bytes[k] = binary.charCodeAt(k);
  }
  return bytes;
}

const supported = typeof WebAssembly === 'object' && typeof Worker === 'function' &&
  typeof Blob === 'function' && typeof URL.createObjectURL === 'function';

// Compiled once; each run instantiates it afresh in its own worker, since
// the module keeps a run's state in static storage.
const modulePromise = supported
  ? WebAssembly.compile(base64Bytes($('module-base64').textContent))
  : null;
const workerUrl = supported
  ? URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' }))
  : null;

// Without JavaScript the page shows only its <noscript> sentence; without
// what a run needs, only the message that says so. The result's section
// stands from the first run on.
function showControls(shown) {
  $('choose').hidden = !shown;
  if (!shown) {
    runSection.hidden = true;
  }
}

function unsupported() {
  showControls(false);
  say('This browser cannot run korvel here: the page needs WebAssembly (with 64-bit integers and SIMD), ' +
    'Web Workers and reading files in a worker. Use a current browser, or the korvel program.');
  fileInput.disabled = true;
  for (const radio of document.querySelectorAll('input[name="mode"]')) {
    radio.disabled = true;
  }
}

// The banner, as korvel prints it first, from an instance that runs nothing.
function showBanner(module) {
  const refuse = () => {
    throw new Error('no file');
  };
  const { exports } = new WebAssembly.Instance(module, {
    korvel: { file_length: refuse, file_read: refuse, report: refuse },
  });
  const text = String.fromCharCode(...new Uint8Array(exports.memory.buffer,
    exports.korvel_banner_text() >>> 0, exports.korvel_banner_size() >>> 0));
  const banner = $('banner');
  banner.replaceChildren();
  for (const line of text.split('\n').filter((part) => part.length > 0)) {
    const paragraph = document.createElement('p');
    paragraph.textContent = line;
    banner.append(paragraph);
  }
}

if (!supported) {
  unsupported();
} else {
  showControls(true);
  modulePromise.then(showBanner, unsupported);
}

// The local date and time, one way in every locale: 2027-01-04 15:14:17.
function dateTime(milliseconds) {
  const at = new Date(milliseconds);
  const two = (value) => String(value).padStart(2, '0');
  return `${String(at.getFullYear()).padStart(4, '0')}-${two(at.getMonth() + 1)}-${two(at.getDate())} ` +
    `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}

let chosen = null;  // { file, size, lastModified }: the file the runs are on
let current = null; // { worker, mode, file, size, verdicts }: the run in progress
let started = 0;    // runs asked for, so that only the last one goes ahead

// The charts' scale, loudness or level: the choice holds for every chart
// until it is changed, the next run's too.
function selectedScale() {
  return document.querySelector('input[name="scale"]:checked').value;
}

// The charts under `figures` drawn for the width they now have.
function fitFigures(figures) {
  fitCharts(figures, selectedScale());
}

function selectedMode() {
  return document.querySelector('input[name="mode"]:checked').value;
}

function resetResult(mode) {
  offer.withdraw();
  verdictList.replaceChildren();
  verdictList.dataset.mode = mode;
  charts.replaceChildren();
  scaleChoice.hidden = true;
  downloadNote.textContent = '';
}

function stopRun() {
  if (current !== null) {
    current.worker.terminate();
    current = null;
  }
}

function finish(text) {
  statusLine.textContent = text;
  runSection.dataset.state = 'done';
}

async function startRun() {
  const generation = ++started;
  stopRun();
  say('');
  const mode = selectedMode();
  const { file, size, lastModified } = chosen;
  resetResult(mode);
  $('facts').hidden = false;
  $('file-name').textContent = file.name;
  $('file-size').textContent = String(size);
  $('file-size-human').textContent = humanSize(size);
  $('file-modified').textContent = dateTime(lastModified);
  $('command').textContent = mode === 'check' ? `korvel --check ${file.name}` : `korvel ${file.name}`;
  runSection.hidden = false;
  runSection.dataset.state = 'running';
  statusLine.textContent = `${mode === 'check' ? 'Checking' : 'Repairing'} ${file.name}…`;

  let module;
  try {
    module = await modulePromise;
  } catch {
    finish('');
    return;
  }
  if (generation !== started) {
    return; // a later choice has its own run
  }
  const run = { worker: new Worker(workerUrl), mode, file, size, verdicts: [] };
  current = run;
  run.worker.onmessage = (event) => {
    if (current === run) {
      onWorkerMessage(run, event.data);
    }
  };
  const fail = () => {
    if (current === run) {
      failedRun();
    }
  };
  run.worker.onerror = fail;
  run.worker.onmessageerror = fail;
  run.worker.postMessage({ module, file, size, mode: MODES[mode] });
}

function onWorkerMessage(run, message) {
  switch (message.kind) {
  case 'verdict':
    showVerdict(run, message);
    break;
  case 'done':
    endRun(run, message);
    break;
  case 'unsupported':
    stopRun();
    unsupported();
    finish('');
    break;
  default:
    failedRun();
  }
}

function failedRun() {
  stopRun();
  say('The run failed inside the browser, so korvel has no verdict for this file. ' +
    'Choose the file again, or use the korvel program.');
  downloadNote.textContent = 'No repaired copy is offered: the run did not finish.';
  finish('The run failed.');
}

function showVerdict(run, message) {
  if (message.verdict === 'why') {
    showWhy(message, verdictList, charts); // why.js
    return;
  }
  const name = TABLE_NAMES[message.table] ?? String(message.table);
  const verdict = VERDICT_WORDS.has(message.verdict) ? message.verdict : 'error';
  const located = message.offset !== '-1';
  run.verdicts.push({ name, verdict });

  const item = document.createElement('li');
  item.dataset.table = name;
  item.dataset.verdict = verdict;
  if (located) {
    item.dataset.offset = message.offset;
  }
  item.textContent = message.line;
  verdictList.append(item);

  if (located) {
    const figure = tableFigure(run, name, verdict, message);
    charts.append(figure);
    fitFigures([figure]);
  }
}

function tableFigure(run, name, verdict, message) {
  const found = levelsOf(message.found);
  const reference = levelsOf(message.reference);
  const offset = BigInt(message.offset);
  const figure = document.createElement('figure');
  figure.dataset.table = name;
  const caption = document.createElement('figcaption');
  caption.id = `chart-${name}`;
  const heading = document.createElement('h3');
  heading.textContent = `${name} table at offset ${offset} (0x${offset.toString(16).toUpperCase()})`;
  const what = document.createElement('p');
  what.textContent = `Its ${found.length} levels as they stand in the file, against the reference levels. ` +
    afterwards(run.mode, verdict);
  caption.append(heading, what);
  const summaryId = `${caption.id}-summary`;
  scaleChoice.hidden = false;
  figure.append(caption, levelCharts(found, reference, caption.id, summaryId),
    chartSummary(found, reference, summaryId), chartLegend(), levelTable(name, found, reference));
  return figure;
}

function afterwards(mode, verdict) {
  switch (verdict) {
  case 'fixed':
    return mode === 'check'
      ? 'A repair would write the reference levels here.'
      : 'The repaired file now holds the reference levels here.';
  case 'right':
    return 'They are the reference levels: nothing to change.';
  default:
    return 'An error stopped korvel here: the file was not repaired.';
  }
}

function endRun(run, message) {
  stopRun();
  const failed = message.status === STATUS_FAILURE || run.verdicts.length !== TABLE_NAMES.length ||
    run.verdicts.some((entry) => entry.verdict === 'error');
  const summary = run.verdicts.map((entry) => `${entry.name}: ${VERDICT_WORDS.get(entry.verdict)[run.mode]}`)
    .join('; ');
  const done = `${run.mode === 'check' ? 'Check' : 'Repair'} ${failed ? 'stopped by an error' : 'finished'}. ${summary}.`;

  if (failed) {
    downloadNote.textContent = 'No repaired copy is offered: korvel met an error with the file. ' +
      'If the file was moved, changed or removed after it was chosen, choose it again.';
  } else if (run.mode === 'check') {
    const wouldFix = run.verdicts.some((entry) => entry.verdict === 'fixed');
    downloadNote.textContent = wouldFix
      ? 'Check only writes nothing, so no repaired copy is offered: choose Repair to get one.'
      : 'Check only writes nothing, and there is nothing to fix.';
  } else if (message.written.length === 0) {
    downloadNote.textContent = run.verdicts.every((entry) => entry.verdict === 'not-found')
      ? 'Neither table was found, so nothing was repaired and no copy is offered.'
      : 'Nothing to fix, so no repaired copy is offered.';
  } else {
    const blob = repairedBlob(run.file, run.size, message.written);
    if (blob === null) {
      failedRun();
      return;
    }
    offer.show(blob, run.file.name);
    downloadNote.textContent = 'A browser cannot change the file in place: save this repaired copy and put it ' +
      'in place of the original, where the emulator\'s executable is.';
  }
  finish(done);
}

// The size and date as they are now: every run on this choice reads the
// file as that size, and a read that finds it otherwise fails.
function choose(file) {
  chosen = { file, size: file.size, lastModified: file.lastModified };
  startRun();
}

// The input is emptied once its file is taken, so that choosing the same
// file again (say, after replacing it) is a change too, and runs again.
fileInput.addEventListener('change', () => {
  if (fileInput.files.length > 0) {
    const file = fileInput.files[0];
    fileInput.value = '';
    choose(file);
  }
});

for (const radio of document.querySelectorAll('input[name="mode"]')) {
  radio.addEventListener('change', () => {
    if (chosen !== null) {
      startRun();
    }
  });
}

// The charts are drawn for the width they have, again whenever it changes
// (a window resized, a phone turned).
new ResizeObserver(() => fitFigures(charts.querySelectorAll('figure'))).observe(charts);

for (const radio of document.querySelectorAll('input[name="scale"]')) {
  radio.addEventListener('change', () => {
    const scale = selectedScale();
    showScale(scale);
    $('scale-status').textContent = scale === 'level'
      ? 'The charts now show each level from 0 to 65535.'
      : 'The charts now show each level\'s loudness in dB of full scale.';
  });
}

// A file dropped anywhere on the page. One file only: a folder, several
// files or anything else gets a plain message and no run.
function droppedFile(transfer) {
  if (transfer === null || transfer.files.length === 0) {
    say('Nothing usable was dropped: drop the emulator\'s executable file.');
    return null;
  }
  if (transfer.files.length > 1) {
    say(`${transfer.files.length} files were dropped: drop only one, the emulator's executable.`);
    return null;
  }
  const item = [...transfer.items].find((entry) => entry.kind === 'file');
  const entry = item && typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
  if (entry !== null && entry.isDirectory) {
    say('A folder was dropped: drop the emulator\'s executable file itself.');
    return null;
  }
  return transfer.files[0];
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) {
    document.body.classList.remove('dropping');
  }
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  if (!supported) {
    return;
  }
  const file = droppedFile(event.dataTransfer);
  if (file !== null) {
    choose(file);
  }
});
