// The two browsers the page is tested in, driven through puppeteer-core:
// Chromium over CDP, Firefox over WebDriver BiDi. Each is the user's own
// build (Debian's, or one named by KORVEL_CHROMIUM / KORVEL_FIREFOX), with
// a fresh profile and a download folder of its own.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';

let puppeteer;
// axe-core's source, which the tests inject into the page as text.
export let axeSource;
try {
  ({ default: puppeteer } = await import('puppeteer-core'));
  axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
} catch (error) {
  throw new Error(
    'the browser tests need their npm packages (puppeteer-core, axe-core): run `npm ci --prefix tests/web` ' +
    `from the source folder, with Node's own npm (${error.code ?? error.message})`);
}

const candidates = {
  chromium: { variable: 'KORVEL_CHROMIUM', names: ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable', 'chrome'] },
  firefox: { variable: 'KORVEL_FIREFOX', names: ['firefox-esr', 'firefox'] },
};

// The browser's executable: the environment's setting, else the first of
// the usual names on PATH.
export function findBrowser(kind) {
  const { variable, names } = candidates[kind];
  const set = process.env[variable];
  if (set) {
    if (!fs.existsSync(set)) throw new Error(`${variable}=${set}: no such file`);
    return set;
  }
  for (const dir of (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error(`no ${kind} found on PATH (tried ${names.join(', ')}): install it, or set ${variable} to its executable`);
}

// Firefox saves a download without asking, under its own name, in the
// folder given here; nothing else in the profile is changed from what
// puppeteer sets for automation, but what pages see of the colour scheme
// and the pointer when `looks` asks for them (Firefox has no media
// emulation for either).
const FIREFOX_SCHEMES = { dark: 0, light: 1 };
// Pointer capabilities, as bits: coarse 1, fine 2, hover 4.
const FIREFOX_POINTERS = { mouse: 6, touch: 1 };
function firefoxPrefs(downloads, { scheme, pointer }) {
  return {
    ...(scheme === undefined ? {} : { 'layout.css.prefers-color-scheme.content-override': FIREFOX_SCHEMES[scheme] }),
    ...(pointer === undefined ? {} : {
      'ui.primaryPointerCapabilities': FIREFOX_POINTERS[pointer], 'ui.allPointerCapabilities': FIREFOX_POINTERS[pointer],
    }),
    'browser.download.dir': downloads,
    'browser.download.folderList': 2,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.start_downloads_in_tmp_dir': false,
    'browser.download.manager.showWhenStarting': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
    'browser.download.open_pdf_attachments_inline': false,
  };
}

// A started browser: `browser` (puppeteer's), its kind, its download
// folder, and close(), which also removes its profile and downloads. A
// start may take long on a loaded machine of two cores. `looks` may name
// the pointer pages see, `mouse` or `touch` (headless, they see none), and
// for Firefox the colour scheme, `light` or `dark` (Chromium's is set per
// page, by emulation).
const LAUNCH_WAIT_MS = 120_000;
// Blink's pointer types: coarse 2, fine 4; its hover types: none 1, hover 2.
const CHROMIUM_POINTERS = {
  mouse: 'primaryPointerType=4,availablePointerTypes=4,primaryHoverType=2,availableHoverTypes=2',
  touch: 'primaryPointerType=2,availablePointerTypes=2,primaryHoverType=1,availableHoverTypes=1',
};
export async function launch(kind, looks = {}) {
  const executablePath = findBrowser(kind);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `korvel-${kind}-`));
  const profile = path.join(scratch, 'profile');
  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(profile);
  fs.mkdirSync(downloads);
  let browser;
  try {
    browser = await start(kind, executablePath, profile, downloads, looks);
  } catch (error) {
    fs.rmSync(scratch, { recursive: true, force: true });
    throw error;
  }
  return {
    kind, browser, downloads,
    async close() {
      await browser.close().catch(() => {});
      fs.rmSync(scratch, { recursive: true, force: true });
    },
  };
}

function start(kind, executablePath, profile, downloads, looks) {
  if (kind === 'chromium') {
    const args = [
      '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
      '--no-default-browser-check',
    ];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    if (looks.pointer !== undefined) args.push(`--blink-settings=${CHROMIUM_POINTERS[looks.pointer]}`);
    // The plain --headless above stands in for puppeteer's --headless=new.
    return puppeteer.launch({
      browser: 'chrome', executablePath, headless: true, timeout: LAUNCH_WAIT_MS, ignoreDefaultArgs: ['--headless=new'], args,
      downloadBehavior: { policy: 'allow', downloadPath: downloads },
    });
  }
  return puppeteer.launch({
    browser: 'firefox', executablePath, headless: true, timeout: LAUNCH_WAIT_MS, userDataDir: profile,
    extraPrefsFirefox: firefoxPrefs(downloads, looks),
  });
}

// The browser a test file runs in (KORVEL_BROWSER, chromium or firefox),
// started before its tests and closed after them, and a scratch folder of
// its own, removed then: `session` is set once the browser is up.
export function browserForTests(name) {
  const kind = process.env.KORVEL_BROWSER;
  if (kind !== 'chromium' && kind !== 'firefox') throw new Error('set KORVEL_BROWSER to chromium or firefox');
  const use = { kind, scratch: fs.mkdtempSync(path.join(os.tmpdir(), `korvel-${name}-`)), session: null };
  before(async () => {
    use.session = await launch(kind);
  });
  after(async () => {
    await use.session?.close();
    fs.rmSync(use.scratch, { recursive: true, force: true });
  });
  return use;
}
