// The page's WebAssembly module under Node, through the same imports the
// page gives it: its lines, statuses and written bytes against the native
// korvel's on the same files, and its answers when the page's reads fail,
// come up short, or claim too much. The browsers' own part (the page, its
// reader and download) is tested in tests/web.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

const wasmPath = process.env.KORVEL_WASM;
const nativePath = process.env.KORVEL_NATIVE;
const sampleScript = process.env.KORVEL_MAKE_SAMPLE;
const factsProgram = process.env.KORVEL_BUILD_FACTS;
if (!wasmPath || !nativePath || !sampleScript || !factsProgram) {
  throw new Error('set KORVEL_WASM, KORVEL_NATIVE, KORVEL_MAKE_SAMPLE and KORVEL_BUILD_FACTS (CTest does)');
}
const compiled = new WebAssembly.Module(fs.readFileSync(wasmPath));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-module-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

// The native korvel on a copy of `bytes`: its verdict lines after the
// banner, its status, the file as it left it, and by table (0 AY, 1 YM)
// the lines a check says under a table not found, which the module says in
// both modes.
let copies = 0;
function native(bytes, check) {
  const file = path.join(scratch, `native-${++copies}.exe`);
  fs.writeFileSync(file, bytes);
  const args = check ? ['--check', file] : [file];
  const run = spawnSync(nativePath, args, { encoding: 'latin1' });
  const banner = execFileSync(nativePath, ['--version'], { encoding: 'latin1' });
  assert.ok(run.stdout.startsWith(banner));
  const lines = [];
  const why = [[], []];
  for (const message of run.stdout.slice(banner.length).split('\n\n')) {
    const own = message.split('\n').filter((line) => line !== '');
    if (own.length === 0) continue;
    if (/^(AY|YM)-table|right (AY|YM)-table/.test(own[0])) lines.push(...own);
    else why[lines.length - 1].push(...own);
  }
  const after = fs.readFileSync(file);
  if (!check) {
    fs.writeFileSync(file, bytes);
    return { lines, status: run.status, after, why: native(bytes, true).why };
  }
  return { lines, status: run.status, after, why };
}

// The two reference tables as the native korvel writes them: read off the
// sample after a repair, at the offsets its check gives.
function referenceTables() {
  const sample = path.join(scratch, 'sample.exe');
  execFileSync(sampleScript, [sample]);
  const offsets = native(fs.readFileSync(sample), true).lines.map((line) => Number(/offset (\d+)/.exec(line)[1]));
  const repaired = native(fs.readFileSync(sample), false).after;
  return {
    sample: fs.readFileSync(sample),
    ay: repaired.subarray(offsets[0], offsets[0] + 32),
    ym: repaired.subarray(offsets[1], offsets[1] + 64),
  };
}
const tables = referenceTables();

// One run of the module on `bytes`, with `read` standing in for the page's
// reader (it may fail, as the page's may): the verdicts it reported, its
// status, and the file with what it wrote laid over it.
function moduleRun(bytes, check, read = (offset, size) => bytes.subarray(offset, offset + size)) {
  const verdicts = [];
  let memory;
  const instance = new WebAssembly.Instance(compiled, {
    korvel: {
      file_length: () => BigInt(bytes.length),
      file_read: (offset, into, size) => {
        const got = read(Number(offset), size);
        if (typeof got === 'number') return BigInt(got);  // a fault: a count with no bytes behind it
        new Uint8Array(memory.buffer, into, got.length).set(got);
        return BigInt(got.length);
      },
      report: (table, verdict, offset, found, foundSize, reference, referenceSize, line, lineSize) => {
        const view = (at, size) => Buffer.from(new Uint8Array(memory.buffer, at, size));
        verdicts.push({
          table, verdict, offset: Number(offset),
          found: view(found, foundSize), reference: view(reference, referenceSize),
          line: view(line, lineSize).toString('latin1'),
        });
      },
    },
  });
  memory = instance.exports.memory;
  const e = instance.exports;
  const status = e.korvel_run(check ? 1 : 0);
  const after = Buffer.from(bytes);
  let last = -1;
  for (let k = 0; k < e.korvel_written_count(); ++k) {
    const offset = Number(e.korvel_written_offset(k));
    const size = e.korvel_written_size(k);
    assert.ok(offset > last && offset + size <= bytes.length, 'stretches ascend, apart, inside the file');
    last = offset + size - 1;
    after.set(new Uint8Array(memory.buffer, e.korvel_written_bytes(k), size), offset);
  }
  const banner = Buffer.from(new Uint8Array(memory.buffer, e.korvel_banner_text(), e.korvel_banner_size()));
  // The reports that say why a table was not found, apart from the verdicts.
  const names = Buffer.from(new Uint8Array(memory.buffer, e.korvel_verdict_names_text(), e.korvel_verdict_names_size()))
    .toString('latin1').split(' ');
  const why = names.indexOf('why');
  assert.ok(why >= 0, 'the module names its why report');
  return {
    verdicts: verdicts.filter((v) => v.verdict !== why), whys: verdicts.filter((v) => v.verdict === why),
    status, after, banner: banner.toString('latin1'),
  };
}

function plant(file, at, table, lowBytes) {
  const bytes = Buffer.from(table);
  if (lowBytes !== undefined) for (let k = 0; k < bytes.length; k += 2) bytes[k] = lowBytes;
  bytes.copy(file, at);
  return file;
}

function randomBytes(length, seed) {
  const out = Buffer.alloc(length);
  let x = seed >>> 0 || 1;
  for (let k = 0; k < length; ++k) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[k] = x & 0xff;
  }
  return out;
}

// AY's pattern at `ay` and YM's at each of `ym`, every high byte that more
// than one window compares set to a value all of them accept (low bytes
// random), or null when no such value exists somewhere.
function overlapping(length, seed, ay, ym) {
  const ranges = new Map();
  const match = (at, table) => {
    for (let t = 1; t < table.length; t += 2) {
      const [lo, hi] = ranges.get(at + t) ?? [0, 255];
      ranges.set(at + t, [Math.max(lo, table[t] - 1), Math.min(hi, table[t] + 1)]);
    }
  };
  match(ay, tables.ay);
  for (const at of ym) match(at, tables.ym);
  const file = randomBytes(length, seed);
  for (const [at, [lo, hi]] of ranges) {
    if (lo > hi) return null;
    file[at] = (lo + hi) >> 1;
  }
  return file;
}

// The first odd overlap at which AY's window can cover YM's first match.
function coveredYmFirstMatch() {
  const ay = 40_000;
  for (let d = -63; d <= 30; ++d) {
    const file = overlapping(120_000, 12, ay, [ay + d, 100_000]);
    if (file) return file;
  }
  throw new Error('no overlap of the two patterns can be built');
}

// The blocks the patcher reads, as the build's program prints them from its
// header: block k starts at k * step and is block_size bytes long.
const { block_size: blockSize, block_overlap: blockOverlap } = JSON.parse(
  execFileSync(factsProgram, { encoding: 'utf8' }));
const blockStep = blockSize - blockOverlap;
const cases = {
  'the sample': () => Buffer.from(tables.sample),
  'an empty file': () => Buffer.alloc(0),
  'shorter than AY': () => Buffer.from(tables.ay.subarray(0, 31)),
  'neither table': () => randomBytes(100_000, 7),
  'AY to fix, YM right': () => plant(plant(randomBytes(90_000, 8), 1000, tables.ay, 0x11), 50_000, tables.ym),
  'both to fix, across the first block end': () =>
    plant(plant(randomBytes(100_000, 9), blockSize - 20, tables.ay, 0x22), 2 * blockStep - 30, tables.ym, 0x33),
  'YM ending the file': () => plant(randomBytes(70_000, 10), 70_000 - 64, tables.ym, 0x44),
  "AY's repair covers YM's first match": coveredYmFirstMatch,
  'both right': () => plant(plant(randomBytes(40_000, 11), 5, tables.ay), 20_000, tables.ym),
  // The two written stretches side by side, AY's first and then one in
  // front of it: the page keeps and offers both.
  'both to fix, AY at 0 and YM right after it': () =>
    plant(plant(randomBytes(40_000, 13), 0, tables.ay, 0x55), 32, tables.ym, 0x66),
  'both to fix, YM ending where AY starts': () =>
    plant(plant(randomBytes(40_000, 14), 1000, tables.ym, 0x66), 1064, tables.ay, 0x55),
  // YM's match starting on AY's last byte, which no YM window compares:
  // YM's write lies over AY's, as on a disk, and the page's copy is the
  // native korvel's file.
  "both to fix, YM's first byte on AY's last": () =>
    plant(plant(randomBytes(40_000, 17), 1031, tables.ym, 0x66), 1000, tables.ay, 0x55),
  // Bytes next to AY's, read after AY's write: in the block after AY's,
  // when YM is read back, and (after a failed read) by YM's search on its
  // own from the start.
  'AY to fix ending the first block, YM right just after it': () =>
    plant(plant(randomBytes(70_000, 15), blockSize - 32, tables.ay, 0x77), blockSize, tables.ym),
  // AY's first byte the first block's last and the last of YM's first
  // match, which AY's repair removes; YM's other match past the second
  // block, so that a failed read leaves YM a search from the start, which
  // must see the write in the last byte of a read.
  "AY from the first block's last byte, over YM's first match": () =>
    overlapping(120_000, 16, blockSize - 1, [blockSize - 64, 100_000]),
};

for (const [name, make] of Object.entries(cases)) {
  for (const check of [false, true]) {
    test(`${name}, ${check ? 'check' : 'repair'}: as the native korvel`, () => {
      const bytes = make();
      const expected = native(bytes, check);
      const run = moduleRun(bytes, check);
      assert.deepEqual(run.verdicts.map((v) => v.line), expected.lines);
      assert.deepEqual(run.verdicts.map((v) => v.table), [0, 1]);
      assert.equal(run.status, expected.status);
      assert.ok(run.after.equals(check ? bytes : expected.after), 'the file as korvel leaves it');
      for (const v of run.verdicts) {
        assert.ok(v.reference.equals(v.table === 0 ? tables.ay : tables.ym));
        if (v.offset >= 0) assert.ok(v.found.equals(bytes.subarray(v.offset, v.offset + v.reference.length)));
        else assert.equal(v.found.length, 0);
      }
      // Under each table not found, the native check's lines, once, right
      // after its verdict; the nearest window's bytes where at least half
      // its entries fit (YM's in the file as AY's repair leaves it).
      assert.deepEqual(run.whys.map((v) => v.table), [0, 1].filter((k) => expected.why[k].length > 0));
      const asYmSaw = Buffer.from(expected.after);
      if (check && run.verdicts[0].verdict === 1) asYmSaw.set(tables.ay, run.verdicts[0].offset);
      for (const v of run.whys) {
        assert.deepEqual(v.line.split('\n').filter((line) => line !== ''), expected.why[v.table]);
        assert.ok(v.reference.equals(v.table === 0 ? tables.ay : tables.ym));
        const near = /^Nearest to the .*offset (\d+)/.exec(expected.why[v.table][0]);
        if (near) {
          assert.equal(v.offset, Number(near[1]));
          assert.ok(v.found.equals(asYmSaw.subarray(v.offset, v.offset + v.reference.length)), 'the window\'s bytes');
        } else {
          assert.equal(v.found.length, 0, 'no chart where nothing resembles the table');
        }
      }
    });
  }
}

// The blocks of a file of `length` bytes (some) as the build's program
// describes them: [offset, size] of block k at k * step, block_size long,
// the last cut at the file's end.
function blocksOf(length) {
  const blocks = [];
  for (let at = 0; ; at += blockStep) {
    const size = Math.min(blockSize, length - at);
    blocks.push([at, size]);
    if (at + size === length) return blocks;
  }
}

// A search reads a file in those blocks, each once and whole (the reader
// here delivers all it asks for), both tables scanned in the same reads,
// and then reads back each table it found, its bytes at its offset. In
// these files no table lies before the last block, so every block is read
// before any read-back. This holds the build's program to the reads the
// module makes, and so the block-end cases above to the ends they name.
for (const name of ['neither table', 'YM ending the file']) {
  for (const check of [false, true]) {
    test(`${name}, ${check ? 'check' : 'repair'}: the reads are the blocks the build describes, then the read-backs`, () => {
      const bytes = cases[name]();
      const reads = [];
      const run = moduleRun(bytes, check, (offset, size) => {
        reads.push([offset, size]);
        return bytes.subarray(offset, offset + size);
      });
      const blocks = blocksOf(bytes.length);
      assert.ok(blocks.length >= 3, 'the file is several blocks long');
      assert.deepEqual(reads.slice(0, blocks.length), blocks, 'the blocks');
      // Then each located table read back, and right after the first table
      // not found, once, the read that says why: blocks of block_size at
      // its multiples (AY not found: before YM's read-back).
      const whyReads = [];
      for (let at = 0; at < bytes.length; at += blockSize) whyReads.push([at, Math.min(blockSize, bytes.length - at)]);
      const after = [];
      let said = false;
      for (const v of run.verdicts) {
        if (v.offset >= 0) after.push([v.offset, v.reference.length]);
        else if (!said) {
          after.push(...whyReads);
          said = true;
        }
      }
      assert.ok(said, 'these files miss a table');
      assert.deepEqual(reads.slice(blocks.length), after, 'then the read-backs, and the read that says why');
    });
  }
}

test('the banner is the native one', () => {
  const banner = execFileSync(nativePath, ['--version'], { encoding: 'latin1' });
  assert.equal(moduleRun(Buffer.alloc(0), true).banner, banner);
});

// Every read in turn fails, comes back with nothing, claims one byte more
// than asked, or delivers one byte fewer. A verdict must then be the true
// one or an error, AY's before YM's; a table said to be fixed is written
// whole where it was found; nothing else changes.
const faults = {
  'fails': () => -1,
  'ends early': () => 0,
  'claims more than asked': (_bytes, _offset, size) => size + 1,
  'delivers one byte fewer': (bytes, offset, size) => bytes.subarray(offset, offset + Math.max(1, size - 1)),
};
for (const [faultName, fault] of Object.entries(faults)) {
  for (const check of [false, true]) {
    for (const layout of ['both to fix, across the first block end', "AY's repair covers YM's first match",
      'AY to fix ending the first block, YM right just after it',
      "AY from the first block's last byte, over YM's first match"]) {
    test(`${layout}, a read that ${faultName}, ${check ? 'check' : 'repair'}: the true verdict or an error`, () => {
      const bytes = cases[layout]();
      const clean = moduleRun(bytes, check);
      // When AY cannot be judged it is not repaired, and YM's verdict is
      // the one in the file as it stands: the native korvel's on the file
      // with AY's first high byte broken (in these layouts AY's high bytes
      // fall on YM's low bytes or outside YM's windows, so YM's windows
      // keep).
      const ayAt = clean.verdicts[0].offset;
      const unrepaired = Buffer.from(bytes);
      unrepaired[ayAt + 1] ^= 0x80;
      const asIs = native(unrepaired, check);
      const asIsYm = moduleRun(unrepaired, check).verdicts[1];
      assert.equal(asIsYm.line, asIs.lines[1]);
      let reads = 0;
      moduleRun(bytes, check, (offset, size) => { ++reads; return bytes.subarray(offset, offset + size); });
      assert.ok(reads >= 4);
      const harmless = faultName === 'delivers one byte fewer';
      let errors = 0;
      for (let n = 1; n <= reads; ++n) {
        let call = 0;
        const run = moduleRun(bytes, check, (offset, size) =>
          ++call === n ? fault(bytes, offset, size) : bytes.subarray(offset, offset + size));
        assert.deepEqual(run.verdicts.map((v) => v.table), [0, 1], `read ${n}`);
        const ayJudged = run.verdicts[0].verdict !== 3;
        // A fault once AY is judged leaves YM a search of its own, which
        // reads again from the start (through what the repair wrote): only
        // YM's own read-back, the last read, can still make it an error.
        if (ayJudged && run.verdicts[1].verdict === 3) assert.equal(n, reads, `read ${n}: YM's error`);
        for (const [k, v] of run.verdicts.entries()) {
          if (v.verdict === 3) { ++errors; continue; }
          const truths = [clean.verdicts[k]];
          if (k === 1 && !ayJudged) truths.push(asIsYm);
          assert.ok(truths.some((t) => t.line === v.line && t.offset === v.offset),
            `read ${n}: table ${k} says ${v.line}`);
        }
        const failed = run.verdicts.some((v) => v.verdict === 3);
        assert.equal(run.status, failed ? 255 : clean.status, `read ${n}`);
        // What was written is exactly the fixed tables' references, where
        // the clean run wrote them.
        const expected = Buffer.from(bytes);
        for (const [k, v] of run.verdicts.entries()) {
          if (!check && v.verdict === 1) expected.set(v.reference, v.offset);
        }
        assert.ok(run.after.equals(expected), `read ${n}: only fixed tables are written`);
      }
      if (harmless) assert.equal(errors, 0);
      else assert.ok(errors >= 1, 'some fault was reported');
    });
    }
  }
}

test('a read that throws is the page\'s to catch: the module never sees an exception', () => {
  // The page's reader turns an exception into -1; an import that throws
  // anyway ends the run with the exception, never with a verdict on it.
  const bytes = cases['neither table']();
  assert.throws(() => moduleRun(bytes, false, () => { throw new Error('gone'); }), /gone/);
});
