// The files the page is tested on, and what the tests know of the two
// tables: their reference bytes and the match rule (every high byte within
// 1 of the reference's, low bytes free). fixtures_test.mjs holds all of
// this to the native korvel's behaviour, so that a slip here fails there
// rather than passing unnoticed in both front ends.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const sourceDir = process.env.KORVEL_SOURCE_DIR;
if (!sourceDir) throw new Error('set KORVEL_SOURCE_DIR to the source folder (CTest does)');

// The levels as 16-bit words, the order in which a file holds them.
const levels = {
  AY: [
    0x0000, 0x0344, 0x04BC, 0x06ED, 0x0A3B, 0x0F23, 0x1515, 0x2277,
    0x2898, 0x4142, 0x5B2B, 0x726C, 0x9069, 0xB555, 0xD79B, 0xFFFF,
  ],
  YM: [
    0x0000, 0x0000, 0x00F8, 0x01C2, 0x029E, 0x033A, 0x03F2, 0x04D7,
    0x0610, 0x077F, 0x090A, 0x0A42, 0x0C3B, 0x0EC2, 0x1137, 0x13A7,
    0x1750, 0x1BF9, 0x20DF, 0x2596, 0x2C9D, 0x3579, 0x3E55, 0x4768,
    0x54FF, 0x6624, 0x773B, 0x883F, 0xA1DA, 0xC0FC, 0xE094, 0xFFFF,
  ],
};

function littleEndian(words) {
  const bytes = Buffer.alloc(2 * words.length);
  words.forEach((word, k) => bytes.writeUInt16LE(word, 2 * k));
  return bytes;
}

export const TABLES = ['AY', 'YM'];
export const reference = { AY: littleEndian(levels.AY), YM: littleEndian(levels.YM) };

// What the build says of itself (KORVEL_BUILD_FACTS prints it from the
// product's own definitions): the patcher reads a file in blocks of
// block_size bytes, each starting block_overlap bytes before the last one
// ended, so that the block-end cases follow it; and each table's error
// lines, in a repair and in a check.
function buildFacts() {
  const program = process.env.KORVEL_BUILD_FACTS;
  if (!program) throw new Error('set KORVEL_BUILD_FACTS to the build\'s korvel_build_facts (CTest does)');
  return JSON.parse(execFileSync(program, { encoding: 'utf8' }));
}
const facts = buildFacts();
export const block = { size: facts.block_size, step: facts.block_size - facts.block_overlap };
export const errorLines = facts.error_lines;
const blockStart = (k) => k * block.step;
const blockEnd = (k) => blockStart(k) + block.size;

export function matches(bytes, at, table) {
  const ref = reference[table];
  if (at < 0 || at + ref.length > bytes.length) return false;
  for (let t = 1; t < ref.length; t += 2) {
    if (Math.abs(bytes[at + t] - ref[t]) > 1) return false;
  }
  return true;
}

// `table` written at `at`; with `low`, every low byte set to it, so that
// the table still matches and is to be fixed; with `off`, those entries'
// high bytes moved 3 away, so that they no longer fit.
export function plant(bytes, at, table, low, off = []) {
  const image = Buffer.from(reference[table]);
  if (low !== undefined) for (let k = 0; k < image.length; k += 2) image[k] = low;
  for (const entry of off) image[2 * entry + 1] = image[2 * entry + 1] < 0x80 ? image[2 * entry + 1] + 3 : image[2 * entry + 1] - 3;
  image.copy(bytes, at);
  return bytes;
}

export function randomBytes(length, seed) {
  const out = Buffer.alloc(length);
  let x = seed >>> 0 || 1;
  for (let k = 0; k < length; ++k) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    out[k] = x & 0xff;
  }
  return out;
}

// AY's pattern at `ay` over YM's at `ymAt`, each byte both windows compare
// set to a value both accept; AY's low bytes otherwise random, so AY is to
// be fixed. The first overlap at which AY's repair then breaks YM's match
// there: YM's first match is gone once AY is repaired.
function ayRepairCoversYm(length, seed, ay) {
  for (let d = -(reference.YM.length - 1); d < reference.AY.length; d += 2) {
    const file = randomBytes(length, seed);
    const ranges = new Map();
    for (const [at, table] of [[ay, 'AY'], [ay + d, 'YM']]) {
      for (let t = 1; t < reference[table].length; t += 2) {
        const [lo, hi] = ranges.get(at + t) ?? [0, 255];
        ranges.set(at + t, [Math.max(lo, reference[table][t] - 1), Math.min(hi, reference[table][t] + 1)]);
      }
    }
    if ([...ranges.values()].some(([lo, hi]) => lo > hi)) continue;
    for (const [at, [lo, hi]] of ranges) file[at] = (lo + hi) >> 1;
    const repaired = plant(Buffer.from(file), ay, 'AY');
    if (!file.subarray(ay, ay + 32).equals(reference.AY) && !matches(repaired, ay + d, 'YM')) {
      return { file, ymAt: ay + d };
    }
  }
  throw new Error("no overlap of AY's and YM's patterns lets AY's repair break YM's match");
}

const MiB = 2 ** 20;
const GiB = 2 ** 30;

// A window of `count` bytes at `at` with bytes on both sides of `edge`.
const across = (at, count, edge) => at !== undefined && Number(at) < edge && Number(at) + count > edge;
const ending = (at, count, length) => Number(at) + count === length;

// The cases every mode and browser runs: a name, the file's name, the
// modes it runs in, how its file is made in `folder`, and what the layout
// claims of the native korvel's --check offsets (each run holds its case
// to that claim first). Each expected result comes from the native
// korvel on that file.
export const cases = [
  { name: 'the sample', file: 'sample.exe', make: (to) => execFileSync(path.join(sourceDir, 'tests', 'make-sample.sh'), [to]),
    claim: (o) => o.AY !== undefined && o.YM !== undefined },
  { name: 'neither table', file: 'plain.exe', bytes: () => randomBytes(100_000, 1),
    claim: (o) => o.AY === undefined && o.YM === undefined },
  { name: 'AY to fix, YM right', file: 'Orvalis emulator.exe',
    bytes: () => plant(plant(randomBytes(90_000, 2), 1000, 'AY', 0x11), 50_000, 'YM'),
    claim: (o) => o.AY === '1000' && o.YM === '50000' },
  { name: 'both to fix', file: 'Orvalis émulateur – both.exe',
    bytes: () => plant(plant(randomBytes(100_000, 3), 20_001, 'AY', 0x22), 61_234, 'YM', 0x33),
    claim: (o) => o.AY === '20001' && o.YM === '61234' },
  // The two repaired stretches side by side, YM's written after AY's and
  // in front of it in the second: the copy holds both.
  { name: 'both to fix, AY at 0 and YM right after it', file: 'side-by-side.exe',
    bytes: () => plant(plant(randomBytes(40_000, 12), 0, 'AY', 0x55), 32, 'YM', 0x66),
    claim: (o) => o.AY === '0' && o.YM === '32' },
  { name: 'both to fix, YM ending where AY starts', file: 'ym-then-ay.exe',
    bytes: () => plant(plant(randomBytes(40_000, 13), 1000, 'YM', 0x66), 1064, 'AY', 0x55),
    claim: (o) => o.YM === '1000' && o.AY === '1064' },
  // YM's written over AY's last byte, as korvel writes it on a disk.
  { name: "both to fix, YM's first byte on AY's last", file: 'ym-on-ay.exe',
    bytes: () => plant(plant(randomBytes(40_000, 14), 1031, 'YM', 0x66), 1000, 'AY', 0x55),
    claim: (o) => o.AY === '1000' && o.YM === '1031' },
  { name: "AY's repair removes YM's first match, YM further on", file: 'covered.exe',
    bytes: () => plant(ayRepairCoversYm(120_000, 4, 40_000).file, 100_000, 'YM'),
    claim: (o) => o.AY === '40000' && o.YM === '100000' },
  { name: "AY's repair removes YM's only match", file: 'covered-only.exe',
    bytes: () => ayRepairCoversYm(120_000, 5, 40_000).file,
    claim: (o) => o.AY === '40000' && o.YM === undefined },
  { name: 'AY across the first block end', file: 'ay-block-end.exe',
    bytes: () => plant(plant(randomBytes(90_000, 6), blockEnd(0) - 31, 'AY', 0x33), 70_000, 'YM'),
    claim: (o) => across(o.AY, 32, blockEnd(0)) },
  { name: 'AY from the byte before the second block', file: 'ay-block-start.exe',
    bytes: () => plant(plant(randomBytes(90_000, 7), blockStart(1) - 1, 'AY', 0x44), 80_001, 'YM', 0x55),
    claim: (o) => across(o.AY, 32, blockStart(1)) },
  { name: 'YM across the first block end', file: 'ym-block-end.exe',
    bytes: () => plant(plant(randomBytes(90_000, 8), 100, 'AY'), blockEnd(0) - 63, 'YM', 0x66),
    claim: (o) => across(o.YM, 64, blockEnd(0)) },
  { name: 'YM ending the file', file: 'ym-last.exe',
    bytes: () => plant(plant(randomBytes(70_000, 9), 10_000, 'AY', 0x77), 70_000 - 64, 'YM', 0x12),
    claim: (o) => ending(o.YM, 64, 70_000) },
  { name: 'AY ending the file', file: 'ay-last.exe', bytes: () => plant(randomBytes(50_000, 10), 50_000 - 32, 'AY'),
    claim: (o) => ending(o.AY, 32, 50_000) },
  // The page reads the file in windows of a few MiB: a table across the
  // 4 MiB mark lies across two of them, in a file the download builds
  // from slices on both sides of each table.
  { name: 'both to fix across the 4 MiB mark, YM past 8 MiB', file: 'windows.exe',
    bytes: () => plant(plant(randomBytes(9 * MiB, 11), 4 * MiB - 17, 'AY', 0x5a), 8 * MiB + 40_001, 'YM', 0x21),
    claim: (o) => across(o.AY, 32, 4 * MiB) && o.YM === String(8 * MiB + 40_001) },
  // Where a table is not found the page says why: near windows with some
  // entries off (the YM one over 8 of them), charted; on bytes that look
  // compressed, and on ones that do not.
  { name: 'AY two entries off, YM ten off', file: 'near.exe',
    bytes: () => plant(plant(Buffer.alloc(50_000, 0x55), 1000, 'AY', undefined, [5, 6]), 30_001, 'YM', undefined,
      [0, 1, 2, 3, 4, 20, 21, 22, 23, 31]),
    claim: (o) => o.AY === undefined && o.YM === undefined },
  { name: 'random bytes, YM one entry off across the first block end', file: 'packed.exe',
    bytes: () => plant(randomBytes(60_000, 15), blockEnd(0) - 40, 'YM', undefined, [7]),
    claim: (o) => o.AY === undefined && o.YM === undefined },
  { name: 'an empty file', file: 'empty.exe', bytes: () => Buffer.alloc(0),
    claim: (o) => o.AY === undefined && o.YM === undefined },
  // Sparse: the file system holds only the tables' pages. A repair would
  // write the whole file back out, so it is checked only.
  { name: 'over 4 GiB, AY across 4 GiB and YM past it', file: 'huge.exe', modes: ['check'],
    make: (to) => sparse(to, 5 * GiB, [[4 * GiB - 15, 'AY', 0x21], [4 * GiB + 300_000_001, 'YM', 0x43]]),
    claim: (o) => across(o.AY, 32, 4 * GiB) && Number(o.YM) > 4 * GiB },
];
for (const c of cases) c.modes ??= ['repair', 'check'];

// A file of `size` zero bytes, sparse, with [offset, table, low byte]
// plants.
export function sparse(to, size, plants) {
  const fd = fs.openSync(to, 'w');
  try {
    fs.ftruncateSync(fd, size);
    for (const [at, table, low] of plants) fs.writeSync(fd, plant(Buffer.alloc(reference[table].length), 0, table, low), 0, reference[table].length, at);
  } finally {
    fs.closeSync(fd);
  }
}

// The case's file, made in `folder` under its own name.
export function makeFile(c, folder) {
  const to = path.join(folder, c.file);
  if (c.make) c.make(to);
  else fs.writeFileSync(to, c.bytes());
  return to;
}

export function bytesAt(file, offset, length) {
  const fd = fs.openSync(file, 'r');
  try {
    const out = Buffer.alloc(length);
    const got = fs.readSync(fd, out, 0, length, offset);
    return out.subarray(0, got);
  } finally {
    fs.closeSync(fd);
  }
}

