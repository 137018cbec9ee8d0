// korvel.html in one tab of a started browser (browsers.mjs), as the tests
// use it: a mode, a file chosen or dropped, the run's end awaited, and what
// the page then shows read back; every request leaving the page and every
// content-security-policy violation counted from before the page loads.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

export const htmlPath = process.env.KORVEL_HTML;
if (!htmlPath) throw new Error('set KORVEL_HTML to the built korvel.html (CTest does)');
if (!fs.existsSync(htmlPath)) throw new Error(`${htmlPath}: not built (cmake --build build/web)`);

// A run that never ends fails here rather than at CTest's limit; the
// check of the 5 GiB file asks for longer.
const RUN_WAIT_MS = 60 * 1000;

// Before any script of the page: violations are kept, the page's own and
// its workers' (each script the page makes into a blob: URL begins with a
// listener that reports to the page over a BroadcastChannel, which no
// policy governs), and the page's #run is watched for each time it reaches
// "done".
function watch() {
  const channelName = 'korvel-test-violations';
  window.korvelTest = { violations: [], runsDone: 0 };
  document.addEventListener('securitypolicyviolation', (event) => {
    window.korvelTest.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  new BroadcastChannel(channelName).onmessage = (event) => window.korvelTest.violations.push(event.data);
  // Strict like the worker scripts, whose own 'use strict' then stands
  // second, as a plain expression.
  const prelude = `'use strict';self.addEventListener('securitypolicyviolation', (event) => {
    new BroadcastChannel(${JSON.stringify(channelName)}).postMessage(\`worker \${event.violatedDirective} \${event.blockedURI}\`);
  });\n`;
  const createObjectURL = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (object) => createObjectURL(object instanceof Blob && /javascript/.test(object.type)
    ? new Blob([prelude, object], { type: object.type }) : object);
  new MutationObserver(() => {
    const run = document.getElementById('run');
    if (run && run.dataset.state === 'done' && run.dataset.korvelSeen !== 'done') window.korvelTest.runsDone += 1;
    if (run) run.dataset.korvelSeen = run.dataset.state;
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-state'] });
}

// A new tab on `url` (the page by default), with `early` run before the
// page's scripts. `requests` lists every request other than the page's own
// file and blob: URLs; `violations()` the page's CSP violations. The page
// is ready once its banner is up, unless `early` keeps it from running.
export async function openPage(session, url = pathToFileURL(htmlPath).href, early = null) {
  const page = await session.browser.newPage();
  const requests = [];
  page.on('request', (request) => {
    const target = request.url();
    if (target !== url && !target.startsWith('blob:')) requests.push(target);
  });
  await page.evaluateOnNewDocument(watch);
  if (early !== null) await page.evaluateOnNewDocument(early);
  await page.goto(url, { waitUntil: 'load' });
  if (url === pathToFileURL(htmlPath).href && early === null) await page.waitForSelector('#banner p', { timeout: RUN_WAIT_MS });
  return {
    page, requests, url,
    violations: () => page.evaluate(() => window.korvelTest.violations),
    runsDone: () => page.evaluate(() => window.korvelTest.runsDone),
    close: () => page.close(),
  };
}

// Does `action`, then waits for the run it starts to be done.
export async function runAfter(tab, action, waitMs = RUN_WAIT_MS) {
  const before = await tab.runsDone();
  await action();
  await tab.page.waitForFunction((n) => window.korvelTest.runsDone > n, { timeout: waitMs, polling: 50 }, before);
}

export async function setMode(tab, mode) {
  await tab.page.click(`input[name="mode"][value="${mode}"]`);
}

export async function chooseFile(tab, file) {
  const input = await tab.page.$('#file');
  await input.uploadFile(file);
}

// A drop on the page of files made inside it from `files` ([{ name,
// bytes }]), as a person's drag from the desktop delivers them.
export async function drop(tab, files) {
  await tab.page.evaluate((files) => {
    const transfer = new DataTransfer();
    for (const { name, base64 } of files) {
      const binary = atob(base64);
      const bytes = new Uint8Array(binary.length);
      for (let k = 0; k < binary.length; ++k) bytes[k] = binary.charCodeAt(k);
      transfer.items.add(new File([bytes], name, { type: 'application/octet-stream' }));
    }
    const target = document.querySelector('footer') ?? document.body;
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
  }, files.map(({ name, bytes }) => ({ name, base64: Buffer.from(bytes).toString('base64') })));
}

// What the page shows, as plain data.
export function readPage(tab) {
  return tab.page.evaluate(() => {
    const text = (id) => document.getElementById(id)?.textContent ?? null;
    const link = document.getElementById('download');
    return {
      state: document.getElementById('run')?.dataset.state ?? null,
      banner: [...document.querySelectorAll('#banner p')].map((p) => p.textContent),
      bannerText: text('banner'),
      fileName: text('file-name'),
      fileSize: text('file-size'),
      command: text('command'),
      status: text('status'),
      message: text('message'),
      messageRole: document.getElementById('message')?.getAttribute('role') ?? null,
      downloadNote: text('download-note'),
      // A table's line is the item's own text; what says why it was not
      // found follows it, in paragraphs of its own.
      verdicts: [...document.querySelectorAll('#verdicts > li')].map((li) => ({
        table: li.dataset.table, verdict: li.dataset.verdict, offset: li.dataset.offset,
        text: li.firstChild?.textContent ?? '',
        why: [...li.querySelectorAll('.why p')].map((p) => p.textContent),
      })),
      nearest: [...document.querySelectorAll('figure.nearest')].map((figure) => ({
        table: figure.dataset.table,
        misfits: figure.dataset.misfits,
        charts: figure.querySelectorAll('svg.chart').length,
        marks: [...figure.querySelectorAll('svg.chart')].map((svg) => svg.querySelectorAll('.misfit-mark').length),
        rows: [...figure.querySelectorAll('table tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
        marked: [...figure.querySelectorAll('table tbody tr')].flatMap((tr, k) => (tr.classList.contains('misfit') ? [k] : [])),
      })),
      figures: [...document.querySelectorAll('figure:not(.nearest)')].map((figure) => ({
        table: figure.dataset.table,
        charts: figure.querySelectorAll('svg').length,
        rows: [...figure.querySelectorAll('table tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
      })),
      download: link === null ? null : {
        hidden: link.hidden || getComputedStyle(link).display === 'none',
        name: link.getAttribute('download'),
        href: link.getAttribute('href'),
      },
    };
  });
}

export const clickLink = (tab) => tab.page.click('#download');

// Follows the download link (by `save`, given the tab) and waits for the
// browser to have saved one file of `size` bytes in its download folder:
// its name and bytes. (Firefox may lay an empty file under the final name
// before the data arrives, and may write it first under a name of its own
// that is gone by the time it is looked at.)
export async function download(session, tab, size, save = clickLink) {
  for (const name of fs.readdirSync(session.downloads)) fs.rmSync(path.join(session.downloads, name), { recursive: true });
  await save(tab);
  const partial = /\.(part|crdownload)$|^\.com\.google\.Chrome\./;
  const saved = await waitFor(() => {
    const names = fs.readdirSync(session.downloads);
    if (names.length === 0 || names.some((name) => partial.test(name))) return null;
    if (names.length === 1 && sizeOf(path.join(session.downloads, names[0])) !== size) return null;
    return names;
  }, () => `the download did not arrive: the folder holds ${describe(session.downloads)}`);
  if (saved.length !== 1) throw new Error(`one download expected, the folder holds ${saved.join(', ')}`);
  return { name: saved[0], bytes: fs.readFileSync(path.join(session.downloads, saved[0])) };
}

// A file's size, or -1 once it has been renamed or removed.
function sizeOf(file) {
  try {
    return fs.statSync(file).size;
  } catch (error) {
    if (error.code === 'ENOENT') return -1;
    throw error;
  }
}

function describe(folder) {
  const names = fs.readdirSync(folder);
  return names.length === 0 ? 'nothing' : names.map((name) => `${name} (${fs.statSync(path.join(folder, name)).size} bytes)`).join(', ');
}

async function waitFor(probe, failure, limitMs = 60_000) {
  const until = Date.now() + limitMs;
  for (;;) {
    const got = probe();
    if (got !== null) return got;
    if (Date.now() > until) throw new Error(failure());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
