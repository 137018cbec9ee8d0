// korvel.html in one browser (KORVEL_BROWSER: chromium or firefox) on the
// table of files in fixtures.mjs, in each mode: its lines, offsets, banner,
// charts and download against the native korvel's on the same file, and
// nothing leaving the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { browserForTests } from './browsers.mjs';
import { assertSealed, assertShown, expected } from './expect.mjs';
import { cases, makeFile } from './fixtures.mjs';
import { chooseFile, openPage, runAfter, setMode } from './page.mjs';

const browser = browserForTests('cases');
const { kind, scratch } = browser;

describe(`korvel.html in ${kind}`, () => {
  cases.forEach((c, index) => {
    // Each case's file in a folder of its own, under its own name.
    const folder = path.join(scratch, `case-${index}`);
    let file;
    before(() => {
      fs.mkdirSync(folder);
      file = makeFile(c, folder);
    });
    after(() => fs.rmSync(folder, { recursive: true, force: true }));

    for (const mode of c.modes) {
      test(`${c.name}, ${mode}: as the native korvel`, async () => {
        const exp = expected(file, mode, scratch);
        assert.ok(c.claim(exp.offsets), `the layout is as named: korvel --check gives ${JSON.stringify(exp.offsets)}`);
        const tab = await openPage(browser.session);
        try {
          await setMode(tab, mode);
          await runAfter(tab, () => chooseFile(tab, file), exp.size > 2 ** 32 ? 10 * 60 * 1000 : undefined);
          await assertShown(browser.session, tab, file, exp);
          await assertSealed(tab);
        } finally {
          await tab.close();
        }
      });
    }
  });
});
