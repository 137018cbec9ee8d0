// The page's two modules under Node, with the file in memory: korvel.wasm's
// Check against read-only.wasm on the same bytes, so that what the search
// costs in WebAssembly shows without the browser's file reader around it.
//
//   node bench/web_module.mjs [BUILD_DIR] FILE...   (default: build/web)
//
// Environment: ROUNDS (default 15) interleaved rounds. Each FILE must hold
// both tables, right, in its last 8 KiB and nowhere before (as
// bench/web.mjs's files do), so that korvel's module reads all of it and
// no more; every run must end with two verdicts, right in korvel's, not
// found in the read-only one, and status 0.
import fs from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const build = path.resolve(args.length > 1 && fs.statSync(args[0]).isDirectory() ? args.shift() : 'build/web');
const rounds = Number(process.env.ROUNDS ?? 15);
const modules = {
  korvel: path.join(build, 'korvel.wasm'),
  'read-only': path.join(build, 'bench', 'read-only.wasm'),
};
if (args.length === 0) {
  console.error('usage: node bench/web_module.mjs [BUILD_DIR] FILE...');
  process.exit(2);
}
const compiled = Object.fromEntries(Object.entries(modules).map(([name, file]) =>
  [name, new WebAssembly.Module(fs.readFileSync(file))]));

const CHECK = 1;
// The verdicts' numbers (web/verdicts.hpp): not found, and right.
const expectedVerdict = { korvel: 2, 'read-only': 0 };

// One run of a module over the bytes, as the page's worker runs it, with
// reads copied out of memory: milliseconds of korvel_run.
function run(module, data, expected) {
  let memory = null;
  let verdicts = 0;
  const instance = new WebAssembly.Instance(module, {
    korvel: {
      file_length: () => BigInt(data.length),
      file_read(offset, into, length) {
        const at = Number(offset);
        const count = Math.max(0, Math.min(length >>> 0, data.length - at));
        new Uint8Array(memory.buffer, into >>> 0, count).set(data.subarray(at, at + count));
        return BigInt(count);
      },
      report(table, verdict) {
        if (verdict !== expected) throw new Error(`table ${table}: verdict ${verdict}, not ${expected}`);
        ++verdicts;
      },
    },
  });
  memory = instance.exports.memory;
  const start = performance.now();
  const status = instance.exports.korvel_run(CHECK);
  const end = performance.now();
  if (status !== 0 || verdicts !== 2) throw new Error(`status ${status}, ${verdicts} verdicts`);
  return end - start;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const cell = (values) =>
  `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)})`;

console.log(`node ${process.version}; ${rounds} interleaved rounds; ms per run of korvel_run in Check mode`);
console.log('| file | MiB | korvel.wasm | read-only.wasm | korvel less read-only | search GB/s |');
console.log('|---|---|---|---|---|---|');
for (const file of args) {
  const data = fs.readFileSync(file);
  const times = { korvel: [], 'read-only': [] };
  const names = Object.keys(times);
  for (const name of names) run(compiled[name], data, expectedVerdict[name]); // compiled and warmed
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 ? [...names].reverse() : names;
    for (const name of order) times[name].push(run(compiled[name], data, expectedVerdict[name]));
  }
  const search = median(times.korvel) - median(times['read-only']);
  console.log(`| ${path.basename(file)} | ${(data.length / 1048576).toFixed(0)} | ${cell(times.korvel)} | ` +
    `${cell(times['read-only'])} | ${search.toFixed(1)} | ${(data.length / 1e9 / (search / 1000)).toFixed(1)} |`);
}
