// Runs a wasm32-wasi program under Node's WASI, for CTest: the program's
// exit status is this one's.
//
//   node run_wasi.mjs --scratch FOLDER [--dir FOLDER]... [--page-file LENGTH] PROGRAM.wasm [ARGUMENT]...
//
// --scratch: a fresh folder is made inside FOLDER for this run and given to
// the program as its /tmp (TMPDIR=/tmp), then removed with its contents.
// --dir: a host folder the program may reach, by the same absolute path.
// The program sees only those folders, the arguments and, of this
// process's environment, the GTEST_ variables (a filter, shards). A trap
// (abort, an unreachable instruction, memory out of bounds) is reported
// and gives status 134, as an abort does natively.
// --page-file: the program also gets the page's imports (platform/web.cpp)
// from a stand-in for the page, whose chosen file is LENGTH bytes long and
// holds at each offset the byte (offset * 7 + 3) mod 256; it reports
// nothing.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';

// Node 20's WASI functions are called from wasm through V8's fast API
// calls, and a program whose memory grows while it reads files can then
// crash Node (seen: a segmentation fault after some 16 MiB read through
// std::ifstream, none with the memory made large enough from the start).
// With fast API calls off every call finds the memory where it is now.
// CTest starts the runner so; started otherwise, it starts itself again so.
const nodeFlags = ['--no-turbo-fast-api-calls'];
if (!nodeFlags.every((flag) => process.execArgv.includes(flag))) {
  const again = spawnSync(process.execPath, [...nodeFlags, ...process.execArgv, ...process.argv.slice(1)],
                          { stdio: 'inherit' });
  process.exit(again.status ?? 134);
}

// Node 20 warns once that WASI is experimental; the tests' output has no
// use for it. Every other warning still goes out.
const emitWarning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
  const type = typeof rest[0] === 'string' ? rest[0] : rest[0]?.type;
  if (type === 'ExperimentalWarning' && String(warning).includes('WASI')) {
    return;
  }
  emitWarning.call(process, warning, ...rest);
};
const { WASI } = await import('node:wasi');

function usage(message) {
  process.stderr.write(`run_wasi.mjs: ${message}\n` +
    'usage: node run_wasi.mjs --scratch FOLDER [--dir FOLDER]... [--page-file LENGTH] PROGRAM.wasm [ARGUMENT]...\n');
  process.exit(2);
}

const args = process.argv.slice(2);
let scratchParent = null;
let pageFileLength = null;
const preopens = {};
while (args.length > 0 && args[0].startsWith('--')) {
  const option = args.shift();
  const value = args.shift();
  if (value === undefined) {
    usage(`${option} needs a folder`);
  }
  if (option === '--scratch') {
    scratchParent = resolve(value);
  } else if (option === '--page-file') {
    if (!/^\d+$/.test(value)) {
      usage(`--page-file needs a length, not ${value}`);
    }
    pageFileLength = BigInt(value);
  } else if (option === '--dir') {
    preopens[resolve(value)] = resolve(value);
  } else {
    usage(`unknown option ${option}`);
  }
}
const program = args.shift();
if (program === undefined) {
  usage('no program');
}
if (scratchParent === null) {
  usage('no --scratch folder');
}

mkdirSync(scratchParent, { recursive: true });
const scratch = mkdtempSync(join(scratchParent, 'run-'));
preopens['/tmp'] = scratch;

const env = { TMPDIR: '/tmp' };
for (const [name, value] of Object.entries(process.env)) {
  if (name.startsWith('GTEST_')) {
    env[name] = value;
  }
}

let status;
try {
  const wasi = new WASI({ version: 'preview1', args: [program, ...args], env, preopens, returnOnExit: true });
  const module = await WebAssembly.compile(readFileSync(program));
  const imports = wasi.getImportObject();
  let instance = null;
  if (pageFileLength !== null) {
    imports.korvel = {
      file_length: () => pageFileLength,
      file_read: (offset, into, size) => {
        const from = Number(offset);
        const count = Math.max(0, Math.min(size >>> 0, Number(pageFileLength) - from));
        const bytes = new Uint8Array(instance.exports.memory.buffer, into >>> 0, count);
        for (let k = 0; k < count; ++k) {
          bytes[k] = ((from + k) * 7 + 3) & 0xff;
        }
        return BigInt(count);
      },
      report: () => {},
    };
  }
  instance = await WebAssembly.instantiate(module, imports);
  status = wasi.start(instance);
} catch (error) {
  process.stderr.write(`\nrun_wasi.mjs: ${program}: ${error && error.stack ? error.stack : error}\n`);
  status = error instanceof WebAssembly.RuntimeError ? 134 : 1;
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
process.exitCode = status;
