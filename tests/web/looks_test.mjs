// korvel.html as a person sees it, in one browser (KORVEL_BROWSER), from a
// phone's width to a wide screen's, in the light and the dark scheme: the
// controls drawn as buttons, chart text at a readable size, no sideways
// scroll of the page, every column of the value tables in view or in a box
// that says it scrolls, each verdict in a colour of its own, focus rings
// for the keyboard only, and axe-core. All of it is read from computed
// styles and the geometry of what is rendered. A screenshot of each width
// and scheme is saved in KORVEL_SCREENSHOTS after a repair, after a check
// and with error lines, to be looked at.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { axeSource, launch } from './browsers.mjs';
import { assertSealed, assertShown, expected } from './expect.mjs';
import { TABLES, plant, randomBytes } from './fixtures.mjs';
import { chooseFile, openPage, readPage, runAfter, setMode } from './page.mjs';

const kind = process.env.KORVEL_BROWSER;
if (kind !== 'chromium' && kind !== 'firefox') throw new Error('set KORVEL_BROWSER to chromium or firefox');
const shots = process.env.KORVEL_SCREENSHOTS;
if (!shots) throw new Error('set KORVEL_SCREENSHOTS to the folder for the screenshots (CTest does)');
fs.mkdirSync(shots, { recursive: true });

// Phones, a tablet, a laptop; the widest only for the charts' text. The
// phones are used by touch, the rest with a mouse.
const WIDTHS = [320, 390, 768, 1280, 1920];
const pointerAt = (width) => (width < 600 ? 'touch' : 'mouse');
const SHOT_WIDTHS = new Set([320, 390, 768, 1280]);
const HEIGHT = 800;
const SCHEMES = ['light', 'dark'];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvel-looks-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));
let folders = 0;
function fileIn(name, bytes) {
  const folder = path.join(scratch, `f${++folders}`);
  fs.mkdirSync(folder);
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  return file;
}
// Both tables to fix, AY's low entries audibly off; AY right and YM
// nowhere.
const bothToFix = () => fileIn('orvalis.exe', plant(plant(randomBytes(100_000, 41), 20_001, 'AY', 0x11), 61_234, 'YM', 0x33));
const ayRightOnly = () => fileIn('right.exe', plant(randomBytes(50_000, 42), 9_000, 'AY'));

// Colours and contrast in the page, as WCAG works them out, for every
// evaluate that follows.
function installMeasures() {
  const colour = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const luminance = ({ r, g, b }) => {
    const lin = (v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const contrast = (x, y) => {
    const [hi, lo] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The colour behind an element: its own or the nearest ancestor's that
  // is not transparent.
  const backdrop = (el) => {
    for (let node = el; node !== null; node = node.parentElement) {
      const c = colour(getComputedStyle(node).backgroundColor);
      if (c.a > 0) return c;
    }
    return colour(getComputedStyle(document.documentElement).backgroundColor);
  };
  const ring = (el) => {
    const cs = getComputedStyle(el);
    return cs.outlineStyle !== 'none' && parseFloat(cs.outlineWidth) > 0;
  };
  window.korvelLooks = { colour, contrast, backdrop, ring };
}

// A control as drawn: its fill and its edge against the page (a colour
// not there counts as 1:1), its text against its own backdrop, padding,
// pointer and size.
const buttonLook = (tab, selector) => tab.page.evaluate((selector) => {
  const { colour, contrast, backdrop } = window.korvelLooks;
  const el = document.querySelector(selector);
  const cs = getComputedStyle(el);
  const page = backdrop(el.parentElement);
  const fill = colour(cs.backgroundColor);
  const edged = parseFloat(cs.borderTopWidth) >= 1 && cs.borderTopStyle !== 'none';
  const box = el.getBoundingClientRect();
  return {
    fill: fill.a > 0 ? contrast(fill, page) : 1,
    edge: edged ? contrast(colour(cs.borderTopColor), page) : 1,
    text: contrast(colour(cs.color), backdrop(el)),
    padding: [cs.paddingTop, cs.paddingRight, cs.paddingBottom, cs.paddingLeft].map(parseFloat),
    cursor: cs.cursor,
    width: box.width,
    height: box.height,
    background: cs.backgroundColor,
    border: `${cs.borderTopStyle} ${cs.borderTopColor}`,
    ring: window.korvelLooks.ring(el),
  };
}, selector);

function assertButton(look, what) {
  assert.ok(Math.max(look.fill, look.edge) >= 3, `${what}: a box that stands out from the page (fill ${look.fill.toFixed(2)}:1, edge ${look.edge.toFixed(2)}:1)`);
  assert.ok(look.text >= 4.5, `${what}: its words ${look.text.toFixed(2)}:1 against its box`);
  assert.ok(look.padding.every((p) => p >= 4) && look.padding[1] >= 8 && look.padding[3] >= 8, `${what}: padding ${look.padding}`);
  assert.equal(look.cursor, 'pointer', `${what}: a pointer`);
  assert.ok(look.width >= 44 && look.height >= 24, `${what}: ${look.width}x${look.height} pixels`);
}

// Neither the page nor anything in it can be scrolled sideways as a whole.
const assertNoSidewaysScroll = async (tab, what) => {
  const { scroll, client } = await tab.page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth, client: document.documentElement.clientWidth,
  }));
  assert.ok(scroll <= client, `${what}: the page is ${scroll} pixels wide in a view of ${client}`);
};

// Every text and difference mark of each chart shown: its size on screen
// (the font's size times the drawing's scale), the marks' height, and the
// texts' boxes, which must not run into one another.
const chartText = (tab) => tab.page.evaluate(() => [...document.querySelectorAll('svg.chart')]
  .filter((svg) => svg.checkVisibility()).map((svg) => {
    const scale = svg.getScreenCTM().a;
    const frame = svg.getBoundingClientRect();
    const texts = [...svg.querySelectorAll('text')].map((text) => {
      const r = text.getBoundingClientRect();
      return { text: text.textContent, px: parseFloat(getComputedStyle(text).fontSize) * scale, box: [r.left, r.top, r.right, r.bottom] };
    });
    const marks = [...svg.querySelectorAll('.differs-mark')].map((mark) => mark.getBoundingClientRect().height);
    return { scale: svg.dataset.scale, texts, marks, frame: [frame.left, frame.top, frame.right, frame.bottom] };
  }));

function assertChartText(charts, what) {
  assert.ok(charts.length >= 1, `${what}: a chart is shown`);
  for (const chart of charts) {
    const where = `${what}, the ${chart.scale} chart`;
    for (const t of chart.texts) {
      assert.ok(t.px >= 12 && t.px <= 16, `${where}: "${t.text}" at ${t.px.toFixed(1)} pixels`);
      const [l, top, r, bottom] = t.box;
      const [fl, ft, fr, fb] = chart.frame;
      assert.ok(l >= fl - 0.5 && r <= fr + 0.5 && top >= ft - 0.5 && bottom <= fb + 0.5, `${where}: "${t.text}" inside the chart`);
    }
    chart.texts.forEach((a, i) => chart.texts.slice(i + 1).forEach((b) => {
      const apart = a.box[2] <= b.box[0] || b.box[2] <= a.box[0] || a.box[3] <= b.box[1] || b.box[3] <= a.box[1];
      assert.ok(apart, `${where}: "${a.text}" and "${b.text}" overlap`);
    }));
    for (const height of chart.marks) assert.ok(height >= 12 && height <= 16, `${where}: a mark ${height.toFixed(1)} pixels tall`);
  }
}

// Each value table's headers: wholly in view, inside their box and the
// window, or in a box that scrolls sideways and shows a line saying so;
// none cut within its own cell. The entry and the loudness columns are
// always in view.
const ALWAYS_SHOWN = ['Entry', 'Found (dB)', 'Reference (dB)', 'Found \u2212 reference (dB)'];
const tableColumns = (tab) => tab.page.evaluate(() => [...document.querySelectorAll('figure table')].map((table) => {
  const scroller = table.closest('.table-scroll');
  const cue = scroller.parentElement.querySelector('.scroll-cue');
  const view = scroller.getBoundingClientRect();
  const left = Math.max(view.left, 0);
  const right = Math.min(view.right, document.documentElement.clientWidth);
  return {
    scrolls: scroller.scrollWidth > scroller.clientWidth && ['auto', 'scroll'].includes(getComputedStyle(scroller).overflowX),
    cue: cue !== null && cue.checkVisibility() ? cue.textContent : null,
    headers: [...table.querySelectorAll('th')].map((th) => {
      const r = th.getBoundingClientRect();
      return { text: th.textContent, inView: r.left >= left - 0.5 && r.right <= right + 0.5, cut: th.scrollWidth > th.clientWidth };
    }),
  };
}));

function assertColumns(tables, what) {
  assert.equal(tables.length, TABLES.length, `${what}: a table per chart`);
  for (const table of tables) {
    assert.deepEqual(ALWAYS_SHOWN.filter((text) => table.headers.some((h) => h.text === text)), ALWAYS_SHOWN, `${what}: the loudness columns`);
    table.headers.forEach((h) => {
      assert.ok(!h.cut, `${what}: "${h.text}" fits its cell`);
      if (ALWAYS_SHOWN.includes(h.text)) assert.ok(h.inView, `${what}: "${h.text}" in view`);
      if (!h.inView) {
        assert.ok(table.scrolls, `${what}: "${h.text}" out of view, in a box that scrolls`);
        assert.match(table.cue ?? '', /scroll/, `${what}: "${h.text}" out of view, and a line says the table scrolls`);
      }
    });
    if (table.headers.every((h) => h.inView)) assert.equal(table.cue, null, `${what}: no scroll line where nothing scrolls`);
  }
}

// Each verdict shown: its word, the word's colour and the edge's, the
// line's and the word's contrast with the line's backdrop.
const verdictLooks = (tab) => tab.page.evaluate(() => [...document.querySelectorAll('#verdicts li')].map((li) => {
  const { colour, contrast, backdrop } = window.korvelLooks;
  const word = getComputedStyle(li, '::before');
  const back = backdrop(li);
  return {
    word: word.content,
    colour: word.color,
    edge: `${getComputedStyle(li).borderLeftStyle} ${getComputedStyle(li).borderLeftColor}`,
    wordContrast: contrast(colour(word.color), back),
    lineContrast: contrast(colour(getComputedStyle(li).color), back),
  };
}));

const axeViolations = async (tab) => {
  await tab.page.evaluate(axeSource);
  return tab.page.evaluate(async () => (await window.axe.run(document, {
    resultTypes: ['violations'],
    rules: { 'color-contrast': { enabled: true }, 'target-size': { enabled: true } },
  })).violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) })));
};

// The element the keyboard's focus is on, by id or by radio.
const focusedName = (tab) => tab.page.evaluate(() => {
  const el = document.activeElement;
  return el === null || el === document.body ? null : el.type === 'radio' ? `${el.name}:${el.value}` : el.id || el.className;
});
async function tabUntil(tab, name) {
  for (let presses = 0; presses < 30; ++presses) {
    if ((await focusedName(tab)) === name) return;
    await tab.page.keyboard.press('Tab');
  }
  assert.fail(`Tab never reached ${name}`);
}
// The focus ring on a radio's label or the radio itself, the focused one.
const radioRing = (tab) => tab.page.evaluate(() => {
  const input = document.activeElement;
  return { on: `${input.name}:${input.value}`, ring: window.korvelLooks.ring(input) || window.korvelLooks.ring(input.closest('label')) };
});

// A click on a radio: no ring. Shift+Tab away and Tab back: a ring.
async function assertRadioFocus(tab, name, value, runs, what) {
  const click = () => tab.page.click(`input[name="${name}"][value="${value}"]`);
  if (runs) await runAfter(tab, click);
  else await click();
  assert.deepEqual(await radioRing(tab), { on: `${name}:${value}`, ring: false }, `${what}: a click on ${name} ${value} leaves no ring`);
  await tab.page.keyboard.down('Shift');
  await tab.page.keyboard.press('Tab');
  await tab.page.keyboard.up('Shift');
  await tab.page.keyboard.press('Tab');
  assert.deepEqual(await radioRing(tab), { on: `${name}:${value}`, ring: true }, `${what}: Tab back to ${name} ${value} shows a ring`);
}

// The whole page as laid out now. In Chromium straight from the
// protocol: puppeteer's full-page capture lays the page out again at a
// width of its own.
async function screenshot(tab, file) {
  if (kind !== 'chromium') {
    await tab.page.screenshot({ path: file, fullPage: true });
    return;
  }
  const { width, height } = await tab.page.evaluate(() => ({
    width: document.documentElement.clientWidth, height: document.documentElement.scrollHeight,
  }));
  const cdp = await tab.page.createCDPSession();
  const { data } = await cdp.send('Page.captureScreenshot', {
    format: 'png', captureBeyondViewport: true, clip: { x: 0, y: 0, width, height, scale: 1 },
  });
  fs.writeFileSync(file, Buffer.from(data, 'base64'));
}

for (const scheme of SCHEMES) {
  describe(`korvel.html's looks in ${kind}, ${scheme} scheme`, () => {
    const sessions = {};
    before(async () => {
      for (const pointer of new Set(WIDTHS.map(pointerAt))) sessions[pointer] = await launch(kind, { scheme, pointer });
    });
    after(async () => {
      for (const session of Object.values(sessions)) await session.close();
    });

    // A tab of `width` pixels in the scheme, its measures installed.
    async function openAt(width) {
      const tab = await openPage(sessions[pointerAt(width)]);
      if (kind === 'chromium') await tab.page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      if (kind === 'chromium') {
        // Not setViewport, which would also switch touch off and with it
        // the pointer the browser was started with.
        const cdp = await tab.page.createCDPSession();
        await cdp.send('Emulation.setDeviceMetricsOverride', { width, height: HEIGHT, deviceScaleFactor: 1, mobile: false });
      } else {
        await tab.page.setViewport({ width, height: HEIGHT });
      }
      await tab.page.evaluate(installMeasures);
      const seen = await tab.page.evaluate(() => ({
        dark: matchMedia('(prefers-color-scheme: dark)').matches, width: document.documentElement.clientWidth,
      }));
      assert.equal(seen.dark, scheme === 'dark', `the page sees the ${scheme} scheme`);
      assert.ok(seen.width <= width && seen.width >= width - 20, `the page is ${seen.width} pixels wide`);
      return tab;
    }

    for (const width of WIDTHS) {
      test(`${width} pixels wide`, async () => {
        const tab = await openAt(width);
        const { page } = tab;
        const session = sessions[pointerAt(width)];
        const touch = pointerAt(width) === 'touch';
        const what = `${scheme}, ${width} px, ${pointerAt(width)}`;
        try {
          // Before a run: the chooser, and no result section yet.
          assert.equal(await page.$eval('#run', (run) => run.checkVisibility()), false, `${what}: no result section before a run`);
          // Dropping is offered only to a pointer that can drag.
          const offer = await page.$eval('#choose', (section) => section.innerText);
          assert.equal(/drop/.test(offer), !touch, `${what}: ${touch ? 'no' : 'a'} drop offered in: ${offer}`);
          const chooser = await buttonLook(tab, '.file-button');
          assertButton(chooser, `${what}: the file chooser`);
          if (!touch) {
            await page.hover('.file-button');
            assert.notEqual((await buttonLook(tab, '.file-button')).background, chooser.background, `${what}: the chooser changes under the pointer`);
            await page.mouse.move(0, 0);
          }
          await tabUntil(tab, 'file');
          assert.ok((await buttonLook(tab, '.file-button')).ring, `${what}: the chooser shows the keyboard's focus`);
          const disabled = await page.evaluate(() => {
            const input = document.getElementById('file');
            input.disabled = true;
            const cs = getComputedStyle(document.querySelector('.file-button'));
            const look = { cursor: cs.cursor, background: cs.backgroundColor, border: `${cs.borderTopStyle} ${cs.borderTopColor}` };
            input.disabled = false;
            return look;
          });
          assert.notEqual(disabled.cursor, 'pointer', `${what}: a disabled chooser takes no click`);
          assert.notDeepEqual([disabled.background, disabled.border], [chooser.background, chooser.border], `${what}: a disabled chooser looks disabled`);
          await assertNoSidewaysScroll(tab, `${what}, before a run`);
          assert.deepEqual(await axeViolations(tab), [], `${what}: no accessibility violation before a run`);

          // A repair that offers a copy: both charts and tables, the
          // download the primary button, the chooser stepped back.
          const states = {};
          const file = bothToFix();
          // Modified on 4 March, local time: the page shows the date and the
          // time one way, whatever the locale.
          const modified = new Date(2026, 2, 4, 5, 6, 7);
          fs.utimesSync(file, modified, modified);
          await runAfter(tab, () => chooseFile(tab, file));
          assert.equal(await page.$eval('#file-modified', (dd) => dd.textContent), '2026-03-04 05:06:07', `${what}: the time modified`);
          await assertShown(session, tab, file, expected(file, 'repair', scratch), { save: null });
          assert.equal(await page.$eval('#run', (run) => run.checkVisibility()), true, `${what}: the result shown`);
          const offered = await buttonLook(tab, '#download');
          assertButton(offered, `${what}: the download`);
          assert.ok(offered.fill >= 3, `${what}: the download is filled, the page's primary action`);
          const stepped = await buttonLook(tab, '.file-button');
          assertButton(stepped, `${what}: the chooser beside the download`);
          assert.ok(stepped.fill < 3, `${what}: the chooser steps back beside the download`);
          if (!touch) {
            await page.hover('#download');
            assert.notEqual((await buttonLook(tab, '#download')).background, offered.background, `${what}: the download changes under the pointer`);
            await page.mouse.move(0, 0);
          }
          await tabUntil(tab, 'download');
          assert.ok((await buttonLook(tab, '#download')).ring, `${what}: the download shows the keyboard's focus`);
          await assertNoSidewaysScroll(tab, `${what}, after a repair`);
          const charts = await chartText(tab);
          assert.ok(charts.some((chart) => chart.marks.length > 0), `${what}: a difference is marked`);
          assertChartText(charts, `${what}, loudness`);
          assertColumns(await tableColumns(tab), what);
          states.fixed = (await verdictLooks(tab))[0];
          assert.deepEqual(await axeViolations(tab), [], `${what}: no accessibility violation after a repair`);
          await page.evaluate(() => document.activeElement?.blur());
          if (SHOT_WIDTHS.has(width)) await screenshot(tab, path.join(shots, `${kind}-${scheme}-${width}.png`));

          // The straight scale, by a click: no ring on it; the keyboard's
          // way back to it shows one.
          await assertRadioFocus(tab, 'scale', 'level', false, what);
          assertChartText(await chartText(tab), `${what}, level`);

          // The same file checked, by a click on the mode: no ring there
          // either.
          await assertRadioFocus(tab, 'mode', 'check', true, what);
          states.wouldFix = (await verdictLooks(tab))[0];
          await page.evaluate(() => document.activeElement?.blur());
          if (SHOT_WIDTHS.has(width)) await screenshot(tab, path.join(shots, `${kind}-${scheme}-${width}-check.png`));
          assertChartText(await chartText(tab), `${what}, check`);
          assert.deepEqual(await axeViolations(tab), [], `${what}: no accessibility violation after a check`);

          // Right and not found; then an error, the file gone.
          await runAfter(tab, () => setMode(tab, 'repair'));
          const right = ayRightOnly();
          await runAfter(tab, () => chooseFile(tab, right));
          [states.right, states.notFound] = await verdictLooks(tab);
          fs.rmSync(right);
          await runAfter(tab, () => setMode(tab, 'check'));
          states.error = (await verdictLooks(tab))[0];
          if (SHOT_WIDTHS.has(width)) await screenshot(tab, path.join(shots, `${kind}-${scheme}-${width}-error.png`));
          assert.deepEqual((await readPage(tab)).verdicts.map((v) => v.verdict), ['error', 'error'], `${what}: the file gone, errors`);

          const words = { fixed: '"Fixed"', wouldFix: '"Would fix"', right: '"Right"', notFound: '"Not found"', error: '"Error"' };
          assert.deepEqual(Object.fromEntries(Object.entries(states).map(([k, v]) => [k, v.word])), words, `${what}: each verdict's word`);
          const looks = Object.entries(states);
          looks.forEach(([a, x], i) => looks.slice(i + 1).forEach(([b, y]) => {
            assert.notEqual(x.colour, y.colour, `${what}: "${a}" and "${b}" in different colours`);
            assert.notEqual(x.edge, y.edge, `${what}: "${a}" and "${b}" with different edges`);
          }));
          for (const [state, look] of looks) {
            assert.ok(look.wordContrast >= 4.5, `${what}: "${state}" at ${look.wordContrast.toFixed(2)}:1`);
            assert.ok(look.lineContrast >= 4.5, `${what}: the "${state}" line at ${look.lineContrast.toFixed(2)}:1`);
          }
          assert.deepEqual(await axeViolations(tab), [], `${what}: no accessibility violation with error lines`);
          await assertNoSidewaysScroll(tab, `${what}, at the end`);
          await assertSealed(tab);
        } finally {
          await tab.close();
        }
      });
    }
  });
}
