// korvel.html's charts in one browser (KORVEL_BROWSER), on files whose
// tables were planted with known deviations: the bars, dots and marks
// against the levels in the file's bytes on both scales, silence at the
// foot of the loudness axis, the sentence under each chart, and the scale's
// control, by keyboard, across both charts and into the next run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { axeSource, browserForTests } from './browsers.mjs';
import { assertSealed, assertShown, expected } from './expect.mjs';
import { TABLES, bytesAt, matches, randomBytes, reference } from './fixtures.mjs';
import { decibels, deviations, summaryText } from './levels.mjs';
import { chooseFile, openPage, runAfter, setMode } from './page.mjs';

const browser = browserForTests('chart');
const { kind, scratch } = browser;

const AT = { AY: 3_001, YM: 70_000 };
const wordsOf = (bytes) => Array.from({ length: bytes.length / 2 }, (_, k) => bytes.readUInt16LE(2 * k));

// Each table's reference with some entries replaced ({ entry: level }),
// every one still within korvel's match; `most` names the entry each
// table's planting makes the one that differs most; each is shown in a
// window of its own width, the charts drawn for it.
const planted = [
  { name: 'AY louder low down, YM silent where it should sound', file: 'loud.exe',
    AY: { 1: 0x04FF, 3: 0x05ED, 12: 0x9000 }, YM: { 2: 0x0000, 9: 0x087F, 20: 0x2B00 },
    most: { AY: 1, YM: 2 }, width: 1280 },
  { name: 'both sound where the reference is silent, YM below the axis once', file: 'hiss.exe',
    AY: { 0: 0x0120, 4: 0x093B }, YM: { 0: 0x0000, 1: 0x0105, 3: 0x0020, 15: 0x12A7, 31: 0xFEFF },
    most: { AY: 0, YM: 1 }, width: 320 },
  { name: 'AY quieter than the reference, YM right', file: 'quiet.exe',
    AY: { 1: 0x0244, 2: 0x05BC, 15: 0xFF00 }, YM: {},
    most: { AY: 1, YM: 0 }, width: 390 },
  // The first of two equally worst entries is the one named; a level near
  // -55 dB stands above the axis's floor; the one audible entry, named
  // first, is not named again.
  { name: 'AY sounding near -55 dB where the reference is silent, YM silent at two entries alike', file: 'tie.exe',
    AY: { 0: 0x0074 }, YM: { 2: 0x0000, 3: 0x0000 },
    most: { AY: 0, YM: 2 }, width: 768 },
  // A difference that one decimal shows as 0.0.
  { name: 'AY off by one in the low byte of its loudest level, YM right', file: 'hair.exe',
    AY: { 15: 0xFFFE }, YM: {},
    most: { AY: 15, YM: 0 }, width: 1920 },
];

function plantedFile(c) {
  const bytes = randomBytes(100_000, 31);
  for (const table of TABLES) {
    const words = wordsOf(reference[table]);
    for (const [entry, level] of Object.entries(c[table])) words[Number(entry)] = level;
    words.forEach((word, k) => bytes.writeUInt16LE(word, AT[table] + 2 * k));
    assert.ok(matches(bytes, AT[table], table), `${c.name}: ${table} as planted still matches`);
  }
  const folder = path.join(scratch, c.file);
  fs.mkdirSync(folder);
  const file = path.join(folder, c.file);
  fs.writeFileSync(file, bytes);
  return file;
}

// Each figure as drawn in its visible chart: the y-axis ticks (label and
// height), per entry in order its bar (top and foot) or silence line, the
// reference's dots, and each difference mark's centre and direction; with
// the sentence the chart is described by.
const readCharts = (tab) => tab.page.evaluate(() => [...document.querySelectorAll('figure')].map((figure) => {
  const shown = [...figure.querySelectorAll('svg.chart')].filter((svg) => svg.checkVisibility());
  const svg = shown[0];
  const num = (el, name) => Number(el.getAttribute(name));
  const described = svg ? document.getElementById(svg.getAttribute('aria-describedby')) : null;
  return {
    table: figure.dataset.table,
    shownCharts: shown.length,
    scale: svg?.dataset.scale,
    ticks: svg ? [...svg.querySelectorAll('.y-tick')].map((g) => [g.querySelector('text').textContent, num(g.querySelector('line'), 'y1')]) : [],
    found: svg ? [...svg.querySelectorAll('rect.found, line.found-silence')].map((el) => (el.tagName === 'rect'
      ? { silent: false, top: num(el, 'y'), foot: num(el, 'y') + num(el, 'height'), x: num(el, 'x') + num(el, 'width') / 2 }
      : { silent: true, top: num(el, 'y1'), foot: num(el, 'y2'), x: (num(el, 'x1') + num(el, 'x2')) / 2 })) : [],
    dots: svg ? [...svg.querySelectorAll('circle.reference-dot')].map((el) => ({ x: num(el, 'cx'), y: num(el, 'cy') })) : [],
    marks: svg ? [...svg.querySelectorAll('.differs-mark')].map((el) => {
      const points = el.getAttribute('points').trim().split(/\s+/).map((p) => p.split(',').map(Number));
      const ys = points.map(([, y]) => y);
      const top = Math.min(...ys);
      return { x: points.reduce((sum, [x]) => sum + x, 0) / points.length, up: ys.filter((y) => y === top).length === 1 };
    }) : [],
    sentence: described !== null && figure.contains(described) ? described.textContent : null,
  };
}));

// A tick's number as the page prints it, with a minus sign.
const tickValue = (label) => (/^\u2212?\d+$/.test(label) ? Number(label.replace('\u2212', '-')) : NaN);
// The loudness axis: full scale down to its floor, then silence.
const LOUDNESS_TICKS = ['0', '\u221210', '\u221220', '\u221230', '\u221240', '\u221250', '\u221260', 'silence'];

const near = (got, want, what) => assert.ok(Math.abs(got - want) <= 0.5, `${what}: at ${got}, expected ${want}`);

// One figure's chart on its scale holds to the levels found and the
// reference's: the height of every bar and dot read against the axis's own
// numbered ticks (which must be evenly spaced), silence on the loudness
// axis at the tick named so, below every number, and a mark, pointing the
// right way, over each entry that differs audibly and no other.
function assertChart(chart, found, ref, scale) {
  const what = `${chart.table} on the ${scale} scale`;
  assert.equal(chart.scale, scale, `${what}: the chart shown`);
  assert.equal(chart.shownCharts, 1, `${what}: one chart shown`);
  const numbered = chart.ticks.filter(([label]) => label !== 'silence').map(([label, y]) => [tickValue(label), y]);
  assert.ok(numbered.length >= 3 && numbered.every(([value]) => Number.isFinite(value)), `${what}: numbered ticks ${JSON.stringify(chart.ticks)}`);
  const [[v0, y0], [v1, y1]] = [numbered[0], numbered.at(-1)];
  const yOf = (value) => y0 + ((value - v0) * (y1 - y0)) / (v1 - v0);
  for (const [value, y] of numbered) near(y, yOf(value), `${what}: the tick ${value}`);
  const lowest = Math.min(...numbered.map(([value]) => value));
  let foot;
  let heightOf;
  if (scale === 'loudness') {
    assert.deepEqual(chart.ticks.map(([label]) => label), LOUDNESS_TICKS, `${what}: the ticks, 0 to \u221260 dB and silence`);
    const silence = chart.ticks.filter(([label]) => label === 'silence');
    assert.equal(silence.length, 1, `${what}: one tick says silence`);
    foot = silence[0][1];
    assert.ok(foot > Math.max(...numbered.map(([, y]) => y)), `${what}: silence stands below every number`);
    heightOf = (level) => (level === 0 ? foot : yOf(Math.max(decibels(level), lowest)));
  } else {
    assert.equal(lowest, 0, `${what}: the straight axis starts at 0`);
    foot = yOf(0);
    heightOf = yOf;
  }
  assert.equal(chart.found.length, found.length, `${what}: a mark per entry found`);
  chart.found.forEach((bar, k) => {
    assert.equal(bar.silent, found[k] === 0, `${what}: entry ${k} (${found[k]}) drawn as ${bar.silent ? 'silence' : 'a bar'}`);
    near(bar.foot, foot, `${what}: entry ${k}'s foot`);
    near(bar.top, heightOf(found[k]), `${what}: entry ${k}'s bar (${found[k]})`);
  });
  assert.equal(chart.dots.length, ref.length, `${what}: a dot per reference entry`);
  chart.dots.forEach((dot, k) => {
    near(dot.y, heightOf(ref[k]), `${what}: the reference's dot ${k} (${ref[k]})`);
    near(dot.x, chart.found[k].x, `${what}: the reference's dot ${k} over its entry`);
  });
  const marks = chart.marks.map((mark) => {
    const entry = chart.found.reduce((best, bar, k) => (Math.abs(bar.x - mark.x) < Math.abs(chart.found[best].x - mark.x) ? k : best), 0);
    near(mark.x, chart.found[entry].x, `${what}: a mark over entry ${entry}`);
    return [entry, mark.up ? 1 : -1];
  });
  assert.deepEqual(marks, deviations(found, ref).audible, `${what}: the entries marked, up where louder, down where quieter`);
}

const axeViolations = async (tab) => {
  await tab.page.evaluate(axeSource);
  return tab.page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
    .violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(' ')) })));
};

const scaleState = (tab) => tab.page.evaluate(() => ({
  shown: !document.getElementById('scale').hidden,
  checked: document.querySelector('input[name="scale"]:checked')?.value ?? null,
  status: document.getElementById('scale-status').textContent,
  statusRole: document.getElementById('scale-status').getAttribute('role'),
}));

describe(`korvel.html's charts in ${kind}`, () => {
  for (const c of planted) {
    test(`${c.name}: bars, dots, marks, silence and the sentence on both scales, against the file's bytes`, async () => {
      const file = plantedFile(c);
      const exp = expected(file, 'check', scratch);
      assert.deepEqual(exp.offsets, { AY: String(AT.AY), YM: String(AT.YM) }, 'korvel finds the tables where they were planted');
      const tab = await openPage(browser.session);
      try {
        await tab.page.setViewport({ width: c.width, height: 900 });
        await setMode(tab, 'check');
        await runAfter(tab, () => chooseFile(tab, file));
        // The value tables, dB columns and all, against the bytes.
        await assertShown(browser.session, tab, file, exp);
        const levels = Object.fromEntries(TABLES.map((t) => [t, { found: wordsOf(bytesAt(file, AT[t], reference[t].length)), ref: wordsOf(reference[t]) }]));
        for (const t of TABLES) assert.equal(deviations(levels[t].found, levels[t].ref).most, c.most[t], `${t}: planted to differ most at entry ${c.most[t]}`);
        assert.equal((await scaleState(tab)).checked, 'loudness', 'loudness first');
        for (const scale of ['loudness', 'level']) {
          if (scale === 'level') await tab.page.click('input[name="scale"][value="level"]');
          const charts = await readCharts(tab);
          assert.deepEqual(charts.map((chart) => chart.table), TABLES);
          for (const chart of charts) {
            const { found, ref } = levels[chart.table];
            assertChart(chart, found, ref, scale);
            assert.equal(chart.sentence, summaryText(found, ref), `${chart.table}: the sentence under the chart describes it`);
          }
        }
        assert.deepEqual(await axeViolations(tab), [], 'no accessibility violation on the straight scale');
        await assertSealed(tab);
      } finally {
        await tab.close();
      }
    });
  }

  test('the scale control: Tab reaches it, arrows switch both charts, the change is announced, the next run keeps it',
    async () => {
      const file = plantedFile({ ...planted[0], file: 'keys.exe' });
      const tab = await openPage(browser.session);
      const { page } = tab;
      const scales = async () => (await readCharts(tab)).map((chart) => [chart.table, chart.shownCharts, chart.scale]);
      const both = (scale) => TABLES.map((t) => [t, 1, scale]);
      try {
        assert.equal((await scaleState(tab)).shown, false, 'no control before there is a chart');
        await runAfter(tab, () => chooseFile(tab, file));
        assert.deepEqual(await scales(), both('loudness'));
        const state = await scaleState(tab);
        assert.deepEqual([state.shown, state.checked, state.status, state.statusRole], [true, 'loudness', '', 'status']);

        await page.evaluate(() => document.activeElement?.blur());
        let presses = 0;
        while (await page.evaluate(() => document.activeElement?.name !== 'scale')) {
          assert.ok(++presses <= 12, 'Tab reaches the scale control');
          await page.keyboard.press('Tab');
        }
        assert.equal(await page.evaluate(() => document.activeElement.value), 'loudness', 'Tab lands on the scale chosen');
        await page.keyboard.press('ArrowDown');
        assert.deepEqual(await scales(), both('level'), 'an arrow key switches both charts');
        const switched = await scaleState(tab);
        assert.equal(switched.checked, 'level');
        assert.match(switched.status, /0 to 65535/, 'the status region says the charts changed');
        assert.deepEqual(await axeViolations(tab), [], 'no accessibility violation after the switch');

        await runAfter(tab, () => setMode(tab, 'check'));
        assert.deepEqual(await scales(), both('level'), "the next run's charts keep the scale");
        await page.focus('input[name="scale"]:checked');
        await page.keyboard.press('ArrowUp');
        assert.deepEqual(await scales(), both('loudness'), 'and switch back');
        assert.match((await scaleState(tab)).status, /dB/, 'the status region says so');

        // A run with no chart takes the control away with the charts.
        const plain = path.join(scratch, 'no-chart.exe');
        fs.writeFileSync(plain, randomBytes(100_000, 1));
        assert.deepEqual(expected(plain, 'check', scratch).offsets, {}, 'the file holds neither table');
        await runAfter(tab, () => chooseFile(tab, plain));
        assert.deepEqual(await readCharts(tab), [], 'no chart');
        assert.equal((await scaleState(tab)).shown, false, 'no scale control without a chart');
        await assertSealed(tab);
      } finally {
        await tab.close();
      }
    });
});
