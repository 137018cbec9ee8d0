// korvel.html in one browser (KORVEL_BROWSER) as a person uses it: a file
// dropped on the page (and drops it cannot use), modes changed while runs
// go on, a browser without WebAssembly, the keyboard alone, what an
// accessibility check finds; a file that goes away after it was chosen;
// and the checks that nothing leaves the page, shown able to see a request.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { describe, test } from 'node:test';

import { axeSource, browserForTests } from './browsers.mjs';
import { assertSealed, assertShown, expected, statusLine } from './expect.mjs';
import { TABLES, cases, errorLines, makeFile, plant, randomBytes, reference, sparse } from './fixtures.mjs';
import { chooseFile, download, drop, openPage, readPage, runAfter, setMode } from './page.mjs';

const browser = browserForTests('person');
const { kind, scratch } = browser;

let folders = 0;
function freshFolder() {
  const folder = path.join(scratch, `f${++folders}`);
  fs.mkdirSync(folder);
  return folder;
}

// The file of the case named `caseName` in a folder of its own, under
// `name` (the case's by default).
function fileOf(caseName, name) {
  const c = cases.find((entry) => entry.name === caseName);
  return makeFile({ ...c, file: name ?? c.file }, freshFolder());
}

// One tab for a test, closed after it; nothing may have left it.
async function withPage(body) {
  const tab = await openPage(browser.session);
  try {
    await body(tab);
    await assertSealed(tab);
  } finally {
    await tab.close();
  }
}

// axe-core's violations on the page as it stands, injected as source text
// (the page's policy admits no script it does not know).
const axeViolations = async (tab) => {
  await tab.page.evaluate(axeSource);
  return tab.page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  });
};
// A repair that writes AY and then cannot read on: a file dropped on the
// page whose first 8 MiB (AY to fix at 1000, in the first windows the page
// reads) are the page's own bytes, and the rest a part of a file on disk,
// removed before the run, so every read that reaches it fails.
async function ayWrittenThenReadFails(tab) {
  const tail = path.join(freshFolder(), 'tail.bin');
  fs.writeFileSync(tail, randomBytes(100_000, 21));
  const input = await tab.page.evaluateHandle(() => {
    const part = document.createElement('input');
    part.type = 'file';
    part.hidden = true;
    document.body.append(part);
    return part;
  });
  await input.uploadFile(tail);
  const ay = plant(Buffer.alloc(reference.AY.length), 0, 'AY', 0x11);
  // Made while the part stands, which its File is then held to.
  const file = await input.evaluateHandle((part, ayBase64) => {
    const head = new Uint8Array(8 << 20);
    head.set(Uint8Array.from(atob(ayBase64), (c) => c.charCodeAt(0)), 1000);
    return new File([head, part.files[0]], 'part-gone.exe', { type: 'application/octet-stream' });
  }, ay.toString('base64'));
  fs.rmSync(tail);
  await runAfter(tab, () => file.evaluate((file) => {
    const transfer = new DataTransfer();
    transfer.items.add(file);
    const target = document.querySelector('footer') ?? document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }));
}

describe(`korvel.html in ${kind}, as a person uses it`, () => {
  test('a file dropped on the page runs in each mode as the native korvel', () => withPage(async (tab) => {
    const file = fileOf('both to fix', 'dropped both.exe');
    await runAfter(tab, () => drop(tab, [{ name: path.basename(file), bytes: fs.readFileSync(file) }]));
    await assertShown(browser.session, tab, file, expected(file, 'repair', scratch));
    await runAfter(tab, () => setMode(tab, 'check'));
    await assertShown(browser.session, tab, file, expected(file, 'check', scratch));
  }));

  // A file long enough that a change of mode comes while a run goes on:
  // only the last mode's run may show.
  test('modes changed one after another during runs: the page ends with the last one, as the native korvel',
    () => withPage(async (tab) => {
      const file = path.join(freshFolder(), 'busy.exe');
      const MiB = 2 ** 20;
      sparse(file, 64 * MiB, [[60 * MiB + 1, 'AY', 0x11], [64 * MiB - 64, 'YM', 0x22]]);
      await setMode(tab, 'check');
      await chooseFile(tab, file);
      for (const mode of ['repair', 'check', 'repair']) await setMode(tab, mode);
      await tab.page.waitForFunction(() => document.getElementById('run').dataset.state === 'done' &&
        document.getElementById('command').textContent === 'korvel busy.exe', { timeout: 60_000, polling: 50 });
      await assertShown(browser.session, tab, file, expected(file, 'repair', scratch));
    }));

  // A download clicked, then the offer withdrawn by a change of mode at
  // once: the download still arrives, the native korvel's repaired file.
  // Both browsers here take a clicked URL's blob at the click, so the second
  // way holds the link's own following back until the mode has changed, as
  // a browser that fetches a download later does: the URL must still stand.
  const clickThenSwitch = {
    'a person\'s click and change of mode': async (tab) => {
      await tab.page.click('#download');
      await setMode(tab, 'check');
    },
    'the link followed after the change': (tab) => tab.page.evaluate(() => {
      const link = document.getElementById('download');
      const { href, download } = link;
      link.addEventListener('click', (event) => event.preventDefault(), { once: true });
      link.click();
      document.querySelector('input[name="mode"][value="check"]').click();
      const late = document.createElement('a');
      late.href = href;
      late.download = download;
      document.body.append(late);
      late.click();
      late.remove();
    }),
  };
  for (const [name, save] of Object.entries(clickThenSwitch)) {
    test(`a download clicked, then the mode changed at once (${name}): the file still arrives`, () => withPage(async (tab) => {
      const file = fileOf('both to fix');
      const exp = expected(file, 'repair', scratch);
      await runAfter(tab, () => chooseFile(tab, file));
      await assertShown(browser.session, tab, file, exp, { save: null });
      let saved;
      await runAfter(tab, async () => {
        saved = await download(browser.session, tab, exp.download.length, save);
      });
      assert.equal(saved.name, exp.name);
      assert.ok(saved.bytes.equals(exp.download), 'the download is the native korvel\'s repaired file, byte for byte');
      await assertShown(browser.session, tab, file, expected(file, 'check', scratch));
    }));
  }

  // Drops that give no file to run: a plain message, and no run.
  const unusable = {
    'nothing': [],
    'two files': [{ name: 'a.exe', bytes: Buffer.alloc(10) }, { name: 'b.exe', bytes: Buffer.alloc(10) }],
  };
  for (const [name, files] of Object.entries(unusable)) {
    test(`a drop of ${name}: a message and no run`, () => withPage(async (tab) => {
      await drop(tab, files);
      await tab.page.waitForFunction(() => document.getElementById('message').textContent !== '');
      const shown = await readPage(tab);
      assert.equal(shown.messageRole, 'alert');
      assert.equal(shown.state, 'idle');
      assert.deepEqual(shown.verdicts, []);
      assert.equal(await tab.runsDone(), 0);
    }));
  }

  test('without WebAssembly: a plain message, and no file to choose', async () => {
    const tab = await openPage(browser.session, undefined, () => delete globalThis.WebAssembly);
    try {
      await tab.page.waitForFunction(() => document.getElementById('message').textContent !== '');
      const shown = await readPage(tab);
      assert.equal(shown.messageRole, 'alert');
      assert.deepEqual(shown.verdicts, []);
      assert.ok(await tab.page.$eval('#file', (input) => input.disabled || !input.checkVisibility({ visibilityProperty: true })),
        'the file input cannot be used');
      await assertSealed(tab);
    } finally {
      await tab.close();
    }
  });

  test('the keyboard alone: Tab to the file button, the modes and the download, Space to choose, arrows to change mode, Enter to save, focus shown',
    () => withPage(async (tab) => {
      const { page } = tab;
      const file = fileOf('the sample');
      const focused = () => page.evaluate(() => {
        const el = document.activeElement;
        return el && el !== document.body ? { id: el.id, type: el.type ?? null, value: el.value ?? null } : null;
      });
      // What a person sees around an element and its labels (the page's
      // coordinates, wherever it is scrolled).
      const look = (selector) => page.evaluate((selector) => {
        const el = document.querySelector(selector);
        const rects = [el, ...(el.labels ?? [])].map((node) => node.getBoundingClientRect()).filter((r) => r.width > 1);
        const pad = 12;
        const x = Math.min(...rects.map((r) => r.left)) - pad;
        const y = Math.min(...rects.map((r) => r.top)) - pad;
        const width = Math.max(...rects.map((r) => r.right)) + pad - x;
        const height = Math.max(...rects.map((r) => r.bottom)) + pad - y;
        return { x: Math.max(0, x + scrollX), y: Math.max(0, y + scrollY), width, height };
      }, selector).then((clip) => page.screenshot({ clip }));
      // Tab until `want` holds of the focused element; `selector` must then
      // look other than it did before focus came to it. The presses taken.
      const tabTo = async (want, selector) => {
        const before = await look(selector);
        for (let presses = 1; presses <= 20; ++presses) {
          await page.keyboard.press('Tab');
          const now = await focused();
          if (now !== null && want(now)) {
            assert.ok(!(await look(selector)).equals(before), `${selector} shows its focus`);
            return presses;
          }
        }
        return assert.fail(`Tab never reached ${selector}`);
      };

      assert.equal(await tabTo((el) => el.id === 'file', '#file'), 1, 'the first Tab reaches the file button');
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.keyboard.press(' ')]);
      await runAfter(tab, () => chooser.accept([file]));
      await assertShown(browser.session, tab, file, expected(file, 'repair', scratch), { save: null });

      await tabTo((el) => el.type === 'radio', 'input[value="repair"]');
      assert.equal((await focused()).value, 'repair', 'Tab reaches the chosen mode');
      await runAfter(tab, () => page.keyboard.press('ArrowDown'));
      assert.equal((await focused()).value, 'check');
      await assertShown(browser.session, tab, file, expected(file, 'check', scratch));
      await runAfter(tab, () => page.keyboard.press('ArrowUp'));
      assert.equal((await focused()).value, 'repair');
      // Saved with Tab and Enter.
      await assertShown(browser.session, tab, file, expected(file, 'repair', scratch), {
        save: async () => {
          await tabTo((el) => el.id === 'download', '#download');
          await page.keyboard.press('Enter');
        },
      });
    }));

  // As the page first stands, after a repair has put up both charts and
  // the download, and after a check (the fault cases check the page with
  // its error lines).
  test('an accessibility check finds no violation, before a run and with the charts shown', () => withPage(async (tab) => {
    assert.deepEqual(await axeViolations(tab), [], 'before a file is chosen');
    const file = fileOf('both to fix');
    await runAfter(tab, () => chooseFile(tab, file));
    const shown = await readPage(tab);
    assert.deepEqual(shown.figures.map((f) => f.table), TABLES, 'both charts are shown');
    assert.ok(!shown.download.hidden, 'the download is offered');
    assert.deepEqual(await axeViolations(tab), [], 'after a repair');
    await runAfter(tab, () => setMode(tab, 'check'));
    assert.deepEqual(await axeViolations(tab), [], 'after a check');
  }));

  // The file goes away, or changes, after it was chosen: checked while it
  // stood, then run again on the chosen File by a change of mode. Every
  // read fails, so each table gets the console's error line, and nothing
  // is offered.
  const faults = {
    'removed': (file) => fs.rmSync(file),
    'cut to half its length': (file) => fs.truncateSync(file, Math.floor(fs.statSync(file).size / 2)),
  };
  for (const [name, fault] of Object.entries(faults)) {
    test(`the chosen file ${name} before the run: error lines and no download`, () => withPage(async (tab) => {
      const file = fileOf('the sample');
      await setMode(tab, 'check');
      const exp = expected(file, 'check', scratch);
      await runAfter(tab, () => chooseFile(tab, file));
      await assertShown(browser.session, tab, file, exp);
      fault(file);
      for (const mode of ['repair', 'check']) {
        await runAfter(tab, () => setMode(tab, mode));
        const shown = await readPage(tab);
        assert.deepEqual(shown.verdicts.map((v) => [v.table, v.verdict, v.offset, v.text]),
          TABLES.map((table) => [table, 'error', undefined, errorLines[table][mode]]), `${mode}: each table's error line`);
        assert.ok(shown.download === null || shown.download.hidden, `${mode}: nothing offered`);
        assert.notEqual(shown.downloadNote, '', `${mode}: the note says why`);
        assert.equal(shown.command, mode === 'check' ? `korvel --check ${exp.name}` : `korvel ${exp.name}`);
        assert.deepEqual(await axeViolations(tab), [], `${mode}: no accessibility violation`);
      }
    }));
  }

  // The note under the verdicts and the status line, word for word, in
  // each situation the note tells apart; each situation is first held to
  // the verdicts that make it.
  const notes = {
    error: 'No repaired copy is offered: korvel met an error with the file. ' +
      'If the file was moved, changed or removed after it was chosen, choose it again.',
    checkToFix: 'Check only writes nothing, so no repaired copy is offered: choose Repair to get one.',
    checkNothing: 'Check only writes nothing, and there is nothing to fix.',
    nothing: 'Nothing to fix, so no repaired copy is offered.',
    neither: 'Neither table was found, so nothing was repaired and no copy is offered.',
    copy: 'A browser cannot change the file in place: save this repaired copy and put it ' +
      'in place of the original, where the emulator\'s executable is.',
  };
  // A run in `mode` on the file of the case named `caseName`.
  const runOn = (caseName) => async (tab, mode) => {
    await setMode(tab, mode);
    await runAfter(tab, () => chooseFile(tab, fileOf(caseName)));
  };
  // The file chosen in the other mode, then removed, then run in `mode`.
  const removedThenRun = async (tab, mode) => {
    const file = fileOf('the sample');
    await setMode(tab, mode === 'check' ? 'repair' : 'check');
    await runAfter(tab, () => chooseFile(tab, file));
    fs.rmSync(file);
    await runAfter(tab, () => setMode(tab, mode));
  };
  const situations = [
    { name: 'an error in a repair', mode: 'repair', run: removedThenRun, verdicts: ['error', 'error'], note: notes.error },
    { name: 'an error in a check', mode: 'check', run: removedThenRun, verdicts: ['error', 'error'], note: notes.error },
    { name: 'a check with tables to fix', mode: 'check', run: runOn('both to fix'),
      verdicts: ['fixed', 'fixed'], note: notes.checkToFix },
    { name: 'a check with nothing to fix', mode: 'check', run: runOn('AY ending the file'),
      verdicts: ['right', 'not-found'], note: notes.checkNothing },
    { name: 'a repair with nothing to fix', mode: 'repair', run: runOn('AY ending the file'),
      verdicts: ['right', 'not-found'], note: notes.nothing },
    { name: 'a repair with neither table', mode: 'repair', run: runOn('neither table'),
      verdicts: ['not-found', 'not-found'], note: notes.neither },
    { name: 'a repair with a copy offered', mode: 'repair', run: runOn('both to fix'),
      verdicts: ['fixed', 'fixed'], note: notes.copy, offered: true },
    // In the page's first mode, a repair.
    { name: 'a repair with AY written and YM failed', mode: 'repair', run: ayWrittenThenReadFails,
      verdicts: ['fixed', 'error'], note: notes.error },
  ];
  for (const s of situations) {
    test(`the note and the status line after ${s.name}`, () => withPage(async (tab) => {
      await s.run(tab, s.mode);
      const shown = await readPage(tab);
      assert.deepEqual(shown.verdicts.map((v) => v.verdict), s.verdicts, 'the situation is as named');
      assert.equal(shown.downloadNote, s.note);
      assert.equal(shown.status, statusLine(s.mode, s.verdicts), 'the status line');
      assert.equal(shown.download !== null && !shown.download.hidden, s.offered === true, 'a copy offered or not');
    }));
  }

  // The two checks of assertSealed can fail: a page without a policy is
  // seen making requests, from itself and from a worker, and korvel.html's
  // own attempts are seen as violations and stopped before they reach this
  // machine's listener.
  test('the request and policy checks see what a page and its worker try', async () => {
    const hits = [];
    const server = http.createServer((request, response) => {
      hits.push(request.url);
      response.end('');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const base = `http://127.0.0.1:${server.address().port}`;
    const attempt = async (base, prefix) => {
      await fetch(`${base}/${prefix}-fetch`).catch(() => {});
      await new Promise((resolve) => {
        const image = new Image();
        image.onload = image.onerror = resolve;
        image.src = `${base}/${prefix}-image`;
        document.body.append(image);
      });
      await new Promise((resolve) => {
        const source = `fetch(${JSON.stringify(`${base}/${prefix}-worker`)}).catch(() => {}).finally(() => postMessage(0));`;
        // Left running: Firefox reports a violation after the refused fetch
        // has settled, and a worker ended at once would not report it.
        new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' }))).onmessage = resolve;
      });
    };
    const tried = (prefix) => ['fetch', 'image', 'worker'].map((what) => `/${prefix}-${what}`);
    // Events reach the test a little after the page's own awaits end.
    const eventually = async (probe) => {
      for (let tries = 0; tries < 200 && !(await probe()); ++tries) await new Promise((resolve) => setTimeout(resolve, 25));
    };
    try {
      const open = path.join(scratch, 'open.html');
      fs.writeFileSync(open, '<!DOCTYPE html><html lang="en"><title>open</title><p>A page with no policy.</p></html>');
      const plain = await openPage(browser.session, pathToFileURL(open).href);
      try {
        await plain.page.evaluate(attempt, base, 'open');
        assert.deepEqual(hits.sort(), tried('open'));
        const seen = () => plain.requests.filter((url) => url.startsWith(base)).sort();
        await eventually(() => seen().length === 3);
        assert.deepEqual(seen(), tried('open').map((hit) => base + hit), 'the request check sees them');
      } finally {
        await plain.close();
      }

      const tab = await openPage(browser.session);
      try {
        await tab.page.evaluate(attempt, base, 'page');
        const expected = [`connect-src ${base}/page-fetch`, `img-src ${base}/page-image`, `worker connect-src ${base}/page-worker`];
        const has = (violations) => expected.every((v) => violations.some((seen) => seen.startsWith(v)));
        await eventually(async () => has(await tab.violations()));
        assert.ok(has(await tab.violations()), `the policy check sees them: ${(await tab.violations()).join('; ')}`);
        await assert.rejects(assertSealed(tab), 'the seal check fails on them');
        assert.deepEqual(hits.filter((hit) => hit.startsWith('/page')), [], "the page's policy kept them in");
      } finally {
        await tab.close();
      }
    } finally {
      server.close();
    }
  });
});
