// korvel.html against the bench's read-only page in Chromium and Firefox:
// how long a run takes from choosing the file to the last verdict, in
// Check and in Repair mode, against a page that reads the same blocks
// through the same reader and searches nothing. Each file holds both
// tables, right, in its last 8 KiB (AY 8192 bytes from the end, YM 4096),
// as korvel_bench_data --tables-near-end lays them: the page reads every
// block and finds both, so it times the search alone, without the read
// that says why a table was not found.
//
//   node bench/web.mjs [BUILD_DIR]        (default: build/web, the web preset)
//
// Environment: ROUNDS (default 9) interleaved rounds, MIB (default 128)
// file size, CLASSES (default "random zeros"), BROWSERS (default
// "chromium firefox"), WORKDIR (default: a fresh folder under $TMPDIR,
// removed afterwards; a file of the class already there is used as it is),
// MEMORY (default 1: one more run of each page with the browser's memory
// sampled; 0 for none).
//
// Needs the browsers' npm packages: `npm ci --prefix tests/web`.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launch } from '../tests/web/browsers.mjs';

const build = path.resolve(process.argv[2] ?? 'build/web');
const rounds = Number(process.env.ROUNDS ?? 9);
const mib = Number(process.env.MIB ?? 128);
const classes = (process.env.CLASSES ?? 'random zeros').split(/\s+/).filter(Boolean);
const browsers = (process.env.BROWSERS ?? 'chromium firefox').split(/\s+/).filter(Boolean);
const sampleMemory = (process.env.MEMORY ?? '1') !== '0';

const pages = {
  korvel: path.join(build, 'korvel.html'),
  readOnly: path.join(build, 'bench', 'read-only.html'),
};
const nativeKorvel = path.join(build, 'korvel');
for (const file of [pages.korvel, pages.readOnly, nativeKorvel]) {
  if (!fs.existsSync(file)) {
    console.error(`missing ${file}: build the web preset first (cmake --preset web && cmake --build build/web)`);
    process.exit(2);
  }
}
if (!(rounds >= 1) || !(mib >= 1)) {
  console.error('ROUNDS and MIB must be positive');
  process.exit(2);
}

// What each round times: korvel.html in both modes, the read-only page
// once (its module takes no mode, and a run in either mode reads the same).
const runs = [
  { name: 'check', page: 'korvel', mode: 'check' },
  { name: 'repair', page: 'korvel', mode: 'repair' },
  { name: 'read-only', page: 'readOnly', mode: 'check' },
];

let work;
if (process.env.WORKDIR) {
  work = path.resolve(process.env.WORKDIR);
  fs.mkdirSync(work, { recursive: true });
} else {
  work = fs.mkdtempSync(path.join(process.env.TMPDIR ?? os.tmpdir(), 'korvel-web-bench-'));
  process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
}

// The two tables' levels, laid out little-endian where they are planted.
const TABLE_LEVELS = {
  AY: [0x0000, 0x0344, 0x04BC, 0x06ED, 0x0A3B, 0x0F23, 0x1515, 0x2277,
    0x2898, 0x4142, 0x5B2B, 0x726C, 0x9069, 0xB555, 0xD79B, 0xFFFF],
  YM: [0x0000, 0x0000, 0x00F8, 0x01C2, 0x029E, 0x033A, 0x03F2, 0x04D7,
    0x0610, 0x077F, 0x090A, 0x0A42, 0x0C3B, 0x0EC2, 0x1137, 0x13A7,
    0x1750, 0x1BF9, 0x20DF, 0x2596, 0x2C9D, 0x3579, 0x3E55, 0x4768,
    0x54FF, 0x6624, 0x773B, 0x883F, 0xA1DA, 0xC0FC, 0xE094, 0xFFFF],
};

function plantTable(chunk, at, levels) {
  levels.forEach((level, k) => {
    chunk[at + 2 * k] = level & 0xff;
    chunk[at + 2 * k + 1] = level >> 8;
  });
}

// The same bytes every time for a class: random from a fixed seed, or
// zeros; both tables in the last MiB.
function writeClass(kind, file) {
  const chunk = new Uint8Array(1 << 20);
  const words = new Uint32Array(chunk.buffer);
  let state = 0x6b6f7276; // xorshift32
  const fd = fs.openSync(file, 'w');
  try {
    for (let m = 0; m < mib; ++m) {
      if (kind === 'random') {
        for (let k = 0; k < words.length; ++k) {
          state ^= state << 13;
          state ^= state >>> 17;
          state ^= state << 5;
          words[k] = state >>> 0;
        }
      } else if (kind !== 'zeros') {
        throw new Error(`unknown class ${kind} (random, zeros)`);
      }
      if (m === mib - 1) {
        plantTable(chunk, chunk.length - 8192, TABLE_LEVELS.AY);
        plantTable(chunk, chunk.length - 4096, TABLE_LEVELS.YM);
      }
      fs.writeSync(fd, chunk);
    }
  } finally {
    fs.closeSync(fd);
  }
}

// Reading the whole file for its digest also puts it in the page cache.
function digest(file) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  const chunk = Buffer.alloc(1 << 20);
  try {
    for (let got; (got = fs.readSync(fd, chunk)) > 0;) {
      hash.update(chunk.subarray(0, got));
    }
  } finally {
    fs.closeSync(fd);
  }
  return hash.digest('hex');
}

// The whole file is read, and nothing more, only if both tables are right
// where they were planted and nowhere before: the native korvel must find
// them there.
function checkTablesAtTheEnd(file) {
  const size = fs.statSync(file).size;
  const result = spawnSync(nativeKorvel, ['--check', file], { encoding: 'utf8' });
  const at = [...result.stdout.matchAll(/found at offset (\d+) \(0x[0-9A-F]+\): it is right/g)].map((m) => Number(m[1]));
  if (result.status !== 0 || at.length !== 2 || at[0] !== size - 8192 || at[1] !== size - 4096) {
    throw new Error(`${file}: the native korvel did not find both tables at the end (status ${result.status}):\n${result.stdout}`);
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Resident memory of the browser's processes (it and every process under
// it), in KiB by process id.
function treeRssKiB(rootPid) {
  const parents = new Map();
  const rss = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
      rss.set(Number(entry), Number(fields[21]) * 4);
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Map();
  for (const [pid, kib] of rss) {
    for (let at = pid; at > 1; at = parents.get(at) ?? 0) {
      if (at === rootPid) {
        tree.set(pid, kib);
        break;
      }
    }
  }
  return tree;
}

// One run in a fresh tab: load the page, wait for its module to be
// compiled (the banner comes from it), pick the mode, then time inside the
// page from the file input's change event (a capture listener, which runs
// before the page's own) to #run becoming done, so the driver's upload is
// not in it. Returns milliseconds, after checking the verdicts.
async function timedRun(started, run, file, onRunning) {
  const page = await started.browser.newPage();
  try {
    await page.goto(pathToFileURL(pages[run.page]).href);
    await page.waitForSelector('#banner p');
    await page.evaluate((mode) => {
      document.querySelector(`input[name="mode"][value="${mode}"]`).checked = true;
      const input = document.getElementById('file');
      const section = document.getElementById('run');
      const times = { start: null, end: null };
      window.korvelBench = times;
      input.addEventListener('change', () => {
        times.start = performance.now();
      }, { capture: true });
      window.korvelBenchDone = new Promise((resolve) => {
        new MutationObserver((records, observer) => {
          if (section.dataset.state === 'done') {
            times.end = performance.now();
            observer.disconnect();
            resolve();
          }
        }).observe(section, { attributes: true, attributeFilter: ['data-state'] });
      });
    }, run.mode);
    const input = await page.$('#file');
    const watching = onRunning?.();
    await input.uploadFile(file);
    await page.evaluate(() => window.korvelBenchDone);
    await watching?.stop();
    const outcome = await page.evaluate(() => ({
      times: window.korvelBench,
      status: document.getElementById('status').textContent,
      verdicts: [...document.querySelectorAll('#verdicts li')].map((item) => item.dataset.verdict),
      offered: !document.getElementById('download').hidden,
    }));
    const expected = `${run.mode === 'check' ? 'Check' : 'Repair'} finished.`;
    // korvel finds both tables right; the read-only page finds nothing.
    const verdicts = run.page === 'korvel' ? 'right,right' : 'not-found,not-found';
    if (!outcome.status.startsWith(expected) || outcome.verdicts.join() !== verdicts || outcome.offered) {
      throw new Error(`${run.page} ${run.mode}: not the run expected: ${JSON.stringify(outcome)}`);
    }
    if (outcome.times.start === null || outcome.times.end === null) {
      throw new Error(`${run.page} ${run.mode}: no times taken: ${JSON.stringify(outcome.times)}`);
    }
    return outcome.times.end - outcome.times.start;
  } finally {
    await page.close();
  }
}

// How far the browser's memory rises during one run: the process that
// grows most (the tab's, where the worker runs) with its peak above what it
// held just before the run, and the peak of all its processes together above
// theirs. Sampled every 20 ms.
async function memoryRun(started, run, file) {
  const rootPid = started.browser.process()?.pid;
  if (!rootPid) return null;
  let before = new Map();
  const peak = new Map();
  let totalPeak = 0;
  const sample = () => {
    const now = treeRssKiB(rootPid);
    let total = 0;
    for (const [pid, kib] of now) {
      peak.set(pid, Math.max(kib, peak.get(pid) ?? 0));
      total += kib;
    }
    totalPeak = Math.max(totalPeak, total);
  };
  await timedRun(started, run, file, () => {
    before = treeRssKiB(rootPid);
    sample();
    const timer = setInterval(sample, 20);
    return {
      async stop() {
        clearInterval(timer);
        sample();
      },
    };
  });
  // Only a process there before the run can be the tab's: a browser may
  // start a spare one meanwhile, for the next tab.
  let most = { pid: 0, before: 0, peak: 0 };
  for (const [pid, held] of before) {
    const kib = peak.get(pid) ?? held;
    if (kib - held > most.peak - most.before) most = { pid, before: held, peak: kib };
  }
  const totalBefore = [...before.values()].reduce((sum, kib) => sum + kib, 0);
  return { most, totalBefore, totalPeak };
}

function browserVersion(kind) {
  const executable = kind === 'chromium' ? 'chromium' : 'firefox-esr';
  const result = spawnSync(process.env[kind === 'chromium' ? 'KORVEL_CHROMIUM' : 'KORVEL_FIREFOX'] ?? executable,
    ['--version'], { encoding: 'utf8' });
  return (result.stdout ?? '').trim().split('\n').pop() || kind;
}

const files = {};
for (const kind of classes) {
  const file = path.join(work, `${kind}-tables.bin`);
  if (!fs.existsSync(file) || fs.statSync(file).size !== mib * 1048576) {
    writeClass(kind, file);
  }
  checkTablesAtTheEnd(file);
  const stat = fs.statSync(file);
  files[kind] = { file, digest: digest(file), mtimeMs: stat.mtimeMs, size: stat.size };
}

const cpu = (os.cpus()[0]?.model ?? 'unknown').trim();
console.log(`pages: ${pages.korvel}, ${pages.readOnly}`);
console.log(`files: ${mib} MiB each in ${work}; ${rounds} interleaved rounds; times in ms, from choosing the file to the last verdict`);
console.log(`cpu: ${cpu} (${os.cpus().length} cpus); node ${process.version}`);

const results = [];
for (const kind of browsers) {
  const started = await launch(kind);
  const version = (await started.browser.version().catch(() => '')) || browserVersion(kind);
  try {
    // One untimed run of each page first: the browser's first worker and
    // first module compile are not what a run costs.
    for (const run of runs) {
      await timedRun(started, run, files[classes[0]].file);
    }
    const times = {};
    for (const name of classes) {
      times[name] = Object.fromEntries(runs.map((run) => [run.name, []]));
    }
    for (let round = 0; round < rounds; ++round) {
      for (const [c, name] of classes.entries()) {
        // Which run goes first turns from round to round.
        const shift = (round + c) % runs.length;
        for (const run of [...runs.slice(shift), ...runs.slice(0, shift)]) {
          times[name][run.name].push(await timedRun(started, run, files[name].file));
        }
      }
    }
    const memory = {};
    if (sampleMemory) {
      for (const run of runs) {
        memory[run.name] = await memoryRun(started, run, files[classes[0]].file);
      }
    }
    results.push({ kind, version, times, memory });
  } finally {
    await started.close();
  }
}

for (const [name, { file, digest: before, mtimeMs, size }] of Object.entries(files)) {
  const stat = fs.statSync(file);
  if (digest(file) !== before || stat.mtimeMs !== mtimeMs || stat.size !== size) {
    console.error(`${file} (${name}) was changed by a run`);
    process.exit(1);
  }
}

const cell = (values) => {
  const m = median(values);
  return `${m.toFixed(1)} (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})`;
};
const rate = (ms) => (mib * 1048576 / 1e6 / (ms / 1000)).toFixed(0);

console.log();
console.log('| browser | class | check | repair | read-only | check / read-only | repair / read-only | MB/s check | MB/s repair | MB/s read-only |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const { version, times } of results) {
  for (const name of classes) {
    const t = times[name];
    const m = Object.fromEntries(Object.entries(t).map(([run, values]) => [run, median(values)]));
    console.log(`| ${version} | ${name} | ${cell(t.check)} | ${cell(t.repair)} | ${cell(t['read-only'])} | ` +
      `${(m.check / m['read-only']).toFixed(2)} | ${(m.repair / m['read-only']).toFixed(2)} | ` +
      `${rate(m.check)} | ${rate(m.repair)} | ${rate(m['read-only'])} |`);
  }
}
if (sampleMemory) {
  const mebi = (kib) => (kib / 1024).toFixed(0);
  console.log();
  console.log(`memory during one more run of each page on the ${classes[0]} file, MiB resident: the process that ` +
    'grew most, before -> peak; all the browser\'s processes, before -> peak');
  for (const { version, memory } of results) {
    const parts = Object.entries(memory).map(([run, m]) => (m
      ? `${run} ${mebi(m.most.before)} -> ${mebi(m.most.peak)} (+${mebi(m.most.peak - m.most.before)}); ` +
        `all ${mebi(m.totalBefore)} -> ${mebi(m.totalPeak)}`
      : `${run} not measured`));
    console.log(`  ${version}:\n    ${parts.join('\n    ')}`);
  }
}
console.log();
console.log(`every file unchanged (sha256, size and modification time)`);
