// The native korvel built beside the page: what the page must match.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const nativePath = process.env.KORVEL_NATIVE;
if (!nativePath) throw new Error('set KORVEL_NATIVE to the native korvel (CTest does)');

function run(args) {
  const result = spawnSync(nativePath, args, { encoding: 'latin1', maxBuffer: 1 << 20 });
  if (result.error) throw result.error;
  return result;
}

const lines = (text) => text.split('\n').filter((line) => line !== '');

export const bannerText = run(['--version']).stdout;
export const bannerLines = lines(bannerText);

// The lines korvel prints after its banner.
function verdictLines(stdout) {
  if (!stdout.startsWith(bannerText)) throw new Error(`korvel's output does not start with its banner:\n${stdout}`);
  return lines(stdout.slice(bannerText.length));
}

// A check's messages after its banner: each table's verdict line, and under
// a table not found, the lines that say why (by table).
function checkMessages(stdout) {
  if (!stdout.startsWith(bannerText)) throw new Error(`korvel's output does not start with its banner:\n${stdout}`);
  const verdicts = [];
  const why = {};
  for (const message of stdout.slice(bannerText.length).split('\n\n')) {
    const own = lines(message);
    if (own.length === 0) continue;
    const table = /^(AY|YM)-table|right (AY|YM)-table/.exec(own[0]);
    if (table) {
      verdicts.push(...own);
    } else {
      const last = /^(AY|YM)/.exec(verdicts[verdicts.length - 1] ?? '');
      if (!last) throw new Error(`korvel said why before any table's line:\n${stdout}`);
      why[last[1]] = [...(why[last[1]] ?? []), ...own];
    }
  }
  return { verdicts, why };
}

// `korvel --check FILE`: its verdict lines, each table's offset (undefined
// where it was not located), from the decimal offset in its line, and the
// lines that say why a table was not found.
export function check(file) {
  const { stdout } = run(['--check', file]);
  const { verdicts: out, why } = checkMessages(stdout);
  const offsets = {};
  for (const line of out) {
    const at = /^(AY|YM)-table found at offset (\d+) \(0x([0-9A-F]+)\)/.exec(line);
    if (at) {
      if (BigInt(at[2]) !== BigInt(`0x${at[3]}`)) throw new Error(`offsets disagree in: ${line}`);
      offsets[at[1]] = at[2];
    }
  }
  return { lines: out, offsets, why };
}

// `korvel FILE` on a copy of `file` in `folder`, under the same name: its
// lines and the repaired bytes.
export function repair(file, folder) {
  fs.mkdirSync(folder, { recursive: true });
  const copy = path.join(folder, path.basename(file));
  fs.copyFileSync(file, copy);
  const { stdout } = run([copy]);
  return { lines: verdictLines(stdout), after: fs.readFileSync(copy) };
}
