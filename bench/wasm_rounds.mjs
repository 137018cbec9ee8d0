// The web build's scan paths under Node (V8), in interleaved rounds:
// korvel_wasm_scan_bench.wasm (bench/wasm.cmake) makes each class of data
// once, then every round scans every class for each table with each path,
// which path goes first turning from round to round; a first round, not
// counted, lets V8 replace its baseline code with optimised code. Prints,
// per class and table, the median time of a scan of the data (ms per
// MIB MiB, in 32 KiB blocks as fix_table reads them), the lowest and highest
// in brackets with SPANS=1, the throughput of the vector path and of the
// backward scan and their ratio, and the bytes the backward scan looks at
// per byte.
//
//   cmake --workflow --preset web      (or: cmake --preset web && cmake --build build/web)
//   node bench/wasm_rounds.mjs [BUILD_DIR]            # BUILD_DIR defaults to build/web
//
// Environment: ROUNDS (default 7), MIB (default 16), PASSES (scans per
// timed call, default 3: a sample is their mean), CLASSES (names, default
// all), PATHS (default "backward vector"; "scalar" is byte by byte),
// SPANS=1, JSON=FILE (every sample, for other summaries).
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

// Without V8's fast API calls, as tests/wasm/run_wasi.mjs explains: making
// "real" reads files while the memory grows, which crashes Node 20 with
// them on.
const nodeFlags = ['--no-turbo-fast-api-calls'];
if (!nodeFlags.every((flag) => process.execArgv.includes(flag))) {
  const again = spawnSync(process.execPath, [...nodeFlags, ...process.execArgv, ...process.argv.slice(1)],
                          { stdio: 'inherit' });
  process.exit(again.status ?? 134);
}

// Node 20 warns once that WASI is experimental.
const emitWarning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
  const type = typeof rest[0] === 'string' ? rest[0] : rest[0]?.type;
  if (type === 'ExperimentalWarning' && String(warning).includes('WASI')) {
    return;
  }
  emitWarning.call(process, warning, ...rest);
};
const { WASI } = await import('node:wasi');

const build = resolve(process.argv[2] ?? 'build/web');
const program = join(build, 'bench', 'korvel_wasm_scan_bench.wasm');
if (!existsSync(program)) {
  process.stderr.write(`missing ${program}: build the web preset first\n`);
  process.exit(2);
}
const rounds = Number(process.env.ROUNDS ?? 7);
const mib = Number(process.env.MIB ?? 16);
const passes = Number(process.env.PASSES ?? 3);
const wantedPaths = (process.env.PATHS ?? 'backward vector').split(/\s+/).filter(Boolean);
const spans = process.env.SPANS === '1';

// The folders the "real" class reads (tests/data/data_classes.cpp), by
// their own paths; the bench writes nothing.
const preopens = {};
for (const folder of ['/usr/bin', '/usr/lib/x86_64-linux-gnu', '/usr/lib', '/usr/libexec']) {
  if (existsSync(folder)) {
    preopens[folder] = folder;
  }
}
const wasi = new WASI({ version: 'preview1', args: [program], env: {}, preopens, returnOnExit: true });
const module = await WebAssembly.compile(readFileSync(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
wasi.initialize(instance);
const bench = instance.exports;

function text(pointer) {
  const bytes = new Uint8Array(bench.memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

const allClasses = Array.from({ length: bench.class_count() }, (_, k) => ({ index: k, name: text(bench.class_name(k)) }));
const wantedClasses = process.env.CLASSES ? process.env.CLASSES.split(/\s+/).filter(Boolean) : null;
const classes = wantedClasses ? allClasses.filter((c) => wantedClasses.includes(c.name)) : allClasses;
if (wantedClasses && classes.length !== wantedClasses.length) {
  process.stderr.write(`unknown class among ${wantedClasses.join(' ')}; the classes: ${allClasses.map((c) => c.name).join(' ')}\n`);
  process.exit(2);
}
const allPaths = Array.from({ length: bench.path_count() }, (_, p) => ({ index: p, name: text(bench.path_name(p)) }));
const paths = wantedPaths.map((name) => allPaths.find((p) => p.name === name));
if (paths.includes(undefined)) {
  process.stderr.write(`unknown path among ${wantedPaths.join(' ')}; the paths: ${allPaths.map((p) => p.name).join(' ')}\n`);
  process.exit(2);
}
const tables = [{ index: 0, name: 'AY' }, { index: 1, name: 'YM' }];

const started = process.hrtime.bigint();
for (const c of classes) {
  if (bench.make_data(c.index, mib) !== 0) {
    process.stderr.write(`${c.name}: no data (for "real": no executable could be read)\n`);
    process.exit(1);
  }
}
const made = Number(process.hrtime.bigint() - started) / 1e9;

// One sample: the mean of `passes` scans, in ms.
function sample(c, table, path) {
  const start = process.hrtime.bigint();
  for (let k = 0; k < passes; ++k) {
    if (bench.scan_data(c.index, path.index, table.index) !== 0) {
      throw new Error(`${c.name} ${table.name} ${path.name}: the data holds a table`);
    }
  }
  return Number(process.hrtime.bigint() - start) / 1e6 / passes;
}

const times = new Map();  // "class/table/path" -> samples
for (let round = 0; round <= rounds; ++round) {
  const order = round % 2 === 0 ? paths : [...paths].reverse();
  for (const c of classes) {
    for (const table of tables) {
      for (const path of order) {
        const ms = sample(c, table, path);
        if (round > 0) {
          const key = `${c.name}/${table.name}/${path.name}`;
          times.set(key, [...(times.get(key) ?? []), ms]);
        }
      }
    }
  }
}
const took = Number(process.hrtime.bigint() - started) / 1e9;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
const gbps = (ms) => (mib * 1048576) / (ms * 1e6);
const shown = (values) => spans
  ? `${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)})`
  : median(values).toFixed(2);

const compare = paths.some((p) => p.name === 'backward') && paths.some((p) => p.name === 'vector');
const heading = ['class', 'table', ...paths.map((p) => p.name)];
if (compare) {
  heading.push('backward GB/s', 'vector GB/s', 'backward / vector');
}
heading.push('looked per byte');
console.log(`Node ${process.version}, ${rounds} rounds after one not counted, ${passes} scans a sample, ` +
            `ms per ${mib} MiB (medians); data made in ${made.toFixed(1)} s, all in ${took.toFixed(1)} s`);
console.log('');
console.log(`| ${heading.join(' | ')} |`);
console.log(`|${heading.map(() => '---').join('|')}|`);
const ratios = [];
for (const c of classes) {
  for (const table of tables) {
    const of = (name) => times.get(`${c.name}/${table.name}/${name}`);
    const row = [c.name, table.name, ...paths.map((p) => shown(of(p.name)))];
    if (compare) {
      const backward = median(of('backward'));
      const vector = median(of('vector'));
      ratios.push({ what: `${c.name} ${table.name}`, ratio: backward / vector });
      row.push(gbps(backward).toFixed(1), gbps(vector).toFixed(1), (backward / vector).toFixed(2));
    }
    row.push(bench.looked_per_byte(c.index, table.index).toFixed(3));
    console.log(`| ${row.join(' | ')} |`);
  }
}
if (compare) {
  const faster = ratios.filter((r) => r.ratio < 1);
  const sorted = ratios.map((r) => r.ratio).sort((a, b) => a - b);
  console.log('');
  console.log(`backward / vector: lowest ${sorted[0].toFixed(2)}, median ${median(sorted).toFixed(2)}, ` +
              `highest ${sorted[sorted.length - 1].toFixed(2)}; the backward scan faster on ` +
              `${faster.length} of ${ratios.length}${faster.length ? ': ' + faster.map((r) => `${r.what} (${r.ratio.toFixed(2)})`).join(', ') : ''}`);
}
if (process.env.JSON) {
  writeFileSync(process.env.JSON, JSON.stringify({ node: process.version, mib, passes, rounds,
    samples: Object.fromEntries(times) }, null, 1));
}
