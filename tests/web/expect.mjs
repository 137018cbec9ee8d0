// What the page must show for a file, from the native korvel on the same
// file, and the assertions that hold a shown run to it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { TABLES, bytesAt, reference } from './fixtures.mjs';
import { decibelText, difference, differenceText } from './levels.mjs';
import * as native from './native.mjs';
import { clickLink, download, readPage } from './page.mjs';

// A verdict as the page names it, from the native korvel's line.
export function verdictOf(line) {
  if (/not found/.test(line)) return 'not-found';
  if (/error/.test(line)) return 'error';
  if (/successfully fixed|would be fixed/.test(line)) return 'fixed';
  if (/right/.test(line)) return 'right';
  throw new Error(`no verdict in korvel's line: ${line}`);
}

// The page's status line after a run in `mode` with `verdicts` (as the
// page names them, AY's first): stopped by an error when a table met one,
// and each table's verdict in the page's words, which a check puts as what
// a repair would do.
const repairWords = { 'not-found': 'not found', fixed: 'fixed', right: 'already right', error: 'error' };
const statusWords = { repair: repairWords, check: { ...repairWords, fixed: 'would be fixed' } };
export function statusLine(mode, verdicts) {
  const summary = verdicts.map((verdict, k) => `${TABLES[k]}: ${statusWords[mode][verdict]}`).join('; ');
  const end = verdicts.includes('error') ? 'stopped by an error' : 'finished';
  return `${mode === 'check' ? 'Check' : 'Repair'} ${end}. ${summary}.`;
}

let copies = 0;

// The native korvel's run on `file` in `mode`: its lines, the offsets its
// check gives, and for a repair that changed the file, the repaired bytes.
export function expected(file, mode, scratch) {
  const checked = native.check(file);
  const out = { mode, name: path.basename(file), size: fs.statSync(file).size, offsets: checked.offsets, download: null };
  // What says why a table was not found is the check's, in both modes: a
  // repair's YM search sees the file as the check's view of it does.
  out.why = checked.why;
  if (mode === 'check') {
    out.lines = checked.lines;
  } else {
    const repaired = native.repair(file, path.join(scratch, `native-${++copies}`));
    out.lines = repaired.lines;
    if (!repaired.after.equals(fs.readFileSync(file))) out.download = repaired.after;
  }
  out.verdicts = out.lines.map(verdictOf);
  return out;
}

// The bytes a table was judged on: the file's, with AY's reference laid
// over them where AY was to be fixed (YM is searched in the file as AY's
// repair leaves it, in both modes).
function judgedBytes(file, exp, table) {
  const at = Number(exp.offsets[table]);
  const bytes = Buffer.from(bytesAt(file, at, reference[table].length));
  const ayAt = exp.offsets.AY === undefined ? undefined : Number(exp.offsets.AY);
  if (table === 'YM' && ayAt !== undefined && exp.verdicts[0] === 'fixed') {
    for (let k = 0; k < reference.AY.length; ++k) {
      const into = ayAt + k - at;
      if (into >= 0 && into < bytes.length) bytes[into] = reference.AY[k];
    }
  }
  return bytes;
}

const hex4 = (word) => `0x${word.toString(16).toUpperCase().padStart(4, '0')}`;

function chartRows(found, ref) {
  const rows = [];
  for (let k = 0; k < ref.length / 2; ++k) {
    const f = found.readUInt16LE(2 * k);
    const r = ref.readUInt16LE(2 * k);
    rows.push([String(k), decibelText(f), decibelText(r), differenceText(difference(f, r)), String(f), hex4(f),
      String(r), hex4(r)]);
  }
  return rows;
}

// The page after a run on `file` (shown under `name`, `name` by default)
// holds to the native korvel's `exp`; a repaired copy offered is
// downloaded (by `save`, a click by default; null: not this time) and
// compared byte for byte.
export async function assertShown(session, tab, file, exp, { name = exp.name, save = clickLink } = {}) {
  const shown = await readPage(tab);
  assert.equal(shown.state, 'done');
  assert.deepEqual(shown.banner, native.bannerLines, 'the banner lines are the native banner\'s');
  assert.equal(shown.fileName, name);
  assert.equal(shown.fileSize, String(exp.size));
  assert.equal(shown.command, exp.mode === 'check' ? `korvel --check ${name}` : `korvel ${name}`);

  assert.deepEqual(shown.verdicts.map((v) => v.text), exp.lines, 'the lines are the native korvel\'s');
  assert.deepEqual(shown.verdicts.map((v) => v.table), TABLES);
  assert.deepEqual(shown.verdicts.map((v) => v.verdict), exp.verdicts);
  assert.equal(shown.status, statusLine(exp.mode, exp.verdicts), 'the status line');
  assert.deepEqual(shown.verdicts.map((v) => v.offset), TABLES.map((t) => exp.offsets[t]),
    'the offsets are those of korvel --check');

  assert.deepEqual(shown.verdicts.map((v) => v.why), TABLES.map((t) => exp.why[t] ?? []),
    'under each table not found, the native check\'s lines that say why');
  const near = TABLES.filter((t) => /^Nearest to the /.test(exp.why[t]?.[0] ?? ''));
  assert.deepEqual(shown.nearest.map((f) => f.table), near, 'a nearest window\'s chart where at least half fit');
  for (const figure of shown.nearest) {
    const at = Number(/offset (\d+)/.exec(exp.why[figure.table][0])[1]);
    const bytes = judgedBytes(file, { ...exp, offsets: { ...exp.offsets, [figure.table]: String(at) } }, figure.table);
    const ref = reference[figure.table];
    const misfits = [];
    for (let k = 0; k < ref.length / 2; ++k) {
      if (Math.abs(bytes[2 * k + 1] - ref[2 * k + 1]) > 1) misfits.push(k);
    }
    assert.deepEqual(figure.rows, chartRows(bytes, ref), `${figure.table}'s nearest window: its levels and the reference's`);
    assert.equal(figure.misfits, misfits.join(' '), `${figure.table}'s entries that do not fit`);
    assert.deepEqual(figure.marked, misfits, `${figure.table}'s rows marked`);
    assert.ok(figure.charts >= 1, `${figure.table}'s nearest window has its chart`);
    assert.deepEqual(figure.marks, Array(figure.charts).fill(misfits.length), 'each chart marks every misfit');
  }

  const located = TABLES.filter((t) => exp.offsets[t] !== undefined);
  assert.deepEqual(shown.figures.map((f) => f.table), located, 'one figure per located table');
  for (const figure of shown.figures) {
    assert.ok(figure.charts >= 1, `${figure.table}'s figure has its chart`);
    assert.deepEqual(figure.rows, chartRows(judgedBytes(file, exp, figure.table), reference[figure.table]),
      `${figure.table}'s table: the file's levels at its offset and the reference's`);
  }

  if (exp.download === null) {
    assert.ok(shown.download === null || shown.download.hidden, 'no repaired copy is offered');
  } else {
    assert.ok(shown.download !== null && !shown.download.hidden, 'a repaired copy is offered');
    assert.equal(shown.download.name, name);
    assert.match(shown.download.href ?? '', /^blob:/);
    if (save === null) return shown;
    const saved = await download(session, tab, exp.download.length, save);
    assert.equal(saved.name, name, 'saved under the chosen file\'s name');
    assert.ok(saved.bytes.equals(exp.download), 'the download is the native korvel\'s repaired file, byte for byte');
  }
  return shown;
}

// Nothing left the page and nothing broke its policy.
export async function assertSealed(tab) {
  assert.deepEqual(tab.requests, [], 'no request left the page');
  assert.deepEqual(await tab.violations(), [], 'no content-security-policy violation');
}
