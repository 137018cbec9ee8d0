// One run of korvel's module on the chosen file, away from the page's
// thread: the module's imports (the file, read in windows; each table's
// report, posted to the page with its verdict's name as it is decided),
// then what a repair wrote.
// The page sends { module, file, size, mode } once and starts a new worker
// for every run, so nothing of one run's module is left for the next.
'use strict';

// One read of the file covers this much; the module's own reads (blocks of
// 32 KiB) are then copies out of it. Each FileReaderSync call costs a fixed
// part besides its bytes: Chromium reads 4 MiB windows about 1.6 times as
// fast as 1 MiB ones (bench/README.md), and still holds one window at a
// time, whatever the file's size.
const WINDOW = 4 << 20;

// The file in aligned windows of WINDOW bytes, one held at a time. `size` is
// the length the page took when the file was chosen: a window that comes
// back shorter or longer than that length says it must be is a failed read
// (a file removed or changed since can read as empty, with no error).
function windowedReader(file, size) {
  let start = -1;
  let bytes = null;
  return function read(offset, into) {
    let done = 0;
    while (done < into.length && offset + done < size) {
      const at = offset + done;
      if (bytes === null || at < start || at >= start + bytes.length) {
        const from = at - (at % WINDOW);
        const to = Math.min(from + WINDOW, size);
        bytes = null;
        const got = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(from, to)));
        if (got.length !== to - from) {
          throw new RangeError('short window');
        }
        start = from;
        bytes = got;
      }
      const skip = at - start;
      const count = Math.min(bytes.length - skip, into.length - done);
      into.set(bytes.subarray(skip, skip + count), done);
      done += count;
    }
    return done;
  };
}

function run(module, file, size, mode) {
  const read = windowedReader(file, size);
  let memory = null;
  const view = (pointer, length) => new Uint8Array(memory.buffer, pointer >>> 0, length >>> 0);
  let verdictNames = [];
  const imports = {
    korvel: {
      file_length: () => BigInt(size),
      // Never throws into the module: any fault is a failed read.
      file_read(offset, into, length) {
        try {
          const at = Number(offset);
          if (at < 0 || !Number.isSafeInteger(at)) {
            return -1n;
          }
          return BigInt(read(at, view(into, length)));
        } catch {
          return -1n;
        }
      },
      // One table's verdict (web/module.cpp): which table, the verdict's
      // number, where it was found (-1 when nowhere), the bytes found there,
      // the reference, and the console's line. Never throws into the module
      // either: a verdict that cannot be posted is missing at the end, and
      // the page counts the run failed.
      report(table, verdict, offset, found, foundSize, reference, referenceSize, line, lineSize) {
        try {
          postMessage({
            kind: 'verdict',
            table,
            verdict: verdictNames[verdict],
            offset: offset.toString(),
            found: view(found, foundSize).slice(),
            reference: view(reference, referenceSize).slice(),
            line: String.fromCharCode(...view(line, lineSize)),
          });
        } catch {
          // the page sees one verdict fewer
        }
      },
    },
  };
  const instance = new WebAssembly.Instance(module, imports);
  const korvel = instance.exports;
  memory = korvel.memory;
  // The module's names of its verdicts, in the order of their numbers.
  verdictNames = String.fromCharCode(...view(korvel.korvel_verdict_names_text(),
    korvel.korvel_verdict_names_size())).split(' ');
  const status = korvel.korvel_run(mode);
  const written = [];
  if (mode === 0) {
    const count = korvel.korvel_written_count();
    for (let k = 0; k < count; ++k) {
      written.push({
        offset: korvel.korvel_written_offset(k).toString(),
        bytes: view(korvel.korvel_written_bytes(k), korvel.korvel_written_size(k)).slice(),
      });
    }
  }
  postMessage({ kind: 'done', status, written });
}

onmessage = (event) => {
  const { module, file, size, mode } = event.data;
  try {
    if (typeof FileReaderSync !== 'function') {
      postMessage({ kind: 'unsupported' });
      return;
    }
    run(module, file, size, mode);
  } catch (error) {
    postMessage({ kind: 'failed', reason: String(error) });
  }
};
