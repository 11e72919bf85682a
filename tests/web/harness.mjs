// Opens a panel page in headless Debian chromium with a fake bridge: posted messages
// are recorded, and the test calls the page's functions as the application would.
import { chromium } from 'playwright-core';
import { fileURLToPath, pathToFileURL } from 'node:url';
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const fixture = (name) => JSON.parse(fs.readFileSync(path.join(here, 'fixtures', name), 'utf8'));
export const shotDir = process.env.TIDEWELL_SHOTS || path.join(root, 'build', 'page-shots');
// The fixtures' day: 2026-12-14, shortly after 15:00 UTC.
export const NOW = new Date('2026-12-14T15:10:00Z');

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--allow-file-access-from-files',
    ],
  });
}

// opts: page ('drag' | 'cmd'), width, height, scheme ('light' | 'dark'), scale
export async function open(browser, opts) {
  const context = await browser.newContext({
    viewport: { width: opts.width, height: opts.height },
    deviceScaleFactor: opts.scale || 1,
    colorScheme: opts.scheme || 'light',
    timezoneId: 'UTC',
    locale: 'en-GB',
  });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.clock.setFixedTime(NOW);
  await page.addInitScript(() => {
    window.__posted = [];
    window.TIDEWELL_NATIVE = true;
    window.Tidewell = window.Tidewell || {};
    window.webkit = {
      messageHandlers: { tidewell: { postMessage: (m) => window.__posted.push(JSON.parse(JSON.stringify(m))) } },
    };
    // Every picture address a page sets, kept even when chromium cannot load it
    // (it does not know the application's own scheme).
    window.__srcs = [];
    const setAttribute = Element.prototype.setAttribute;
    Element.prototype.setAttribute = function (name, value) {
      if (this.tagName === 'IMG' && name === 'src') window.__srcs.push(String(value));
      return setAttribute.call(this, name, value);
    };
  });
  await page.goto(pathToFileURL(path.join(root, 'web', opts.page, 'index.html')).href + '?native=1');
  await page.waitForFunction(() => window.__posted.some((m) => m.type === 'ready'));
  return {
    page,
    context,
    problems,
    posted: () => page.evaluate(() => window.__posted),
    clearPosted: () =>
      page.evaluate(() => {
        window.__posted = [];
      }),
    // Picture addresses set since the last call, icons (data: PNGs) left out.
    thumbs: () =>
      page.evaluate(() => {
        const s = window.__srcs.filter((x) => !x.startsWith('data:'));
        window.__srcs = [];
        return s;
      }),
    call: (fn, ...args) => page.evaluate(([f, a]) => window.Tidewell[f](...a), [fn, args]),
    shot: async (name) => {
      fs.mkdirSync(shotDir, { recursive: true });
      await page.screenshot({ path: path.join(shotDir, name + '.png') });
    },
    // A picture of one part of the page (a card, the run view).
    shotOf: async (locator, name) => {
      fs.mkdirSync(shotDir, { recursive: true });
      await locator.screenshot({ path: path.join(shotDir, name + '.png') });
    },
    close: () => context.close(),
  };
}
