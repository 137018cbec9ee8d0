// What the browser tests take as known, held to the native korvel with no
// browser: the reference bytes, the match rule, and the message the tests
// give without their npm packages. (Each case's layout is held to its claim
// where the cases run, on the native korvel's offsets there.)
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';

import { verdictOf } from './expect.mjs';
import { TABLES, matches, plant, randomBytes, reference } from './fixtures.mjs';
import * as native from './native.mjs';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-fixtures-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let files = 0;
function write(bytes) {
  const file = path.join(scratch, `f${++files}.exe`);
  fs.writeFileSync(file, bytes);
  return file;
}

const at = { AY: 4001, YM: 9000 };

for (const table of TABLES) {
  test(`${table}'s reference bytes are those the native korvel writes and finds right`, () => {
    const wrong = write(plant(randomBytes(20_000, 1), at[table], table, 0x5a));
    const repaired = native.repair(wrong, path.join(scratch, `repair-${table}`));
    assert.ok(repaired.after.subarray(at[table], at[table] + reference[table].length).equals(reference[table]));
    assert.equal(native.check(wrong).offsets[table], String(at[table]));

    const right = native.check(write(plant(randomBytes(20_000, 1), at[table], table)));
    assert.equal(right.offsets[table], String(at[table]));
    assert.equal(verdictOf(right.lines[TABLES.indexOf(table)]), 'right');
  });

  // Every high byte nudged by 1 and by 2 each way: the tests' rule and the
  // native korvel agree on whether the table is still there.
  test(`${table}'s match rule is the native korvel's`, () => {
    for (let t = 1; t < reference[table].length; t += 2) {
      for (const nudge of [-2, -1, 1, 2]) {
        const value = reference[table][t] + nudge;
        if (value < 0 || value > 255) continue;
        const bytes = plant(Buffer.alloc(20_000, 0x80), at[table], table);
        bytes[at[table] + t] = value;
        assert.equal(native.check(write(bytes)).offsets[table] === String(at[table]), matches(bytes, at[table], table),
          `high byte ${t} nudged by ${nudge}`);
      }
    }
  });
}

test('without their npm packages the browser tests fail, saying how to get them', () => {
  const alone = fs.mkdtempSync(path.join(scratch, 'alone-'));
  const here = path.dirname(fileURLToPath(import.meta.url));
  fs.copyFileSync(path.join(here, 'browsers.mjs'), path.join(alone, 'browsers.mjs'));
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', `await import(${JSON.stringify(path.join(alone, 'browsers.mjs'))})`],
    { encoding: 'utf8', cwd: alone, env: { ...process.env, NODE_PATH: '' } });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /npm ci --prefix tests\/web/);
});
