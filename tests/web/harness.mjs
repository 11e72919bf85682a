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
// How long a step waits for what it expects (a page loading, a message, a picture)
// before it gives up, as in the C++ tests' kit (tests/testkit/patience.h): every wait
// ends with its event; this limit only ends a test whose event never comes.
export const PATIENCE_MS = 4 * 60 * 1000;

export async function launch() {
  return chromium.launch({
    timeout: PATIENCE_MS,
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

// Browser contexts by their look (size, scale, colours, time zone), each free for the
// next page once its page has closed. A context starts a renderer process of its own,
// seconds of work on a busy machine, where a page in one that runs already takes a
// fraction of that; a context holds one page at a time, as its clock is the pages'.
const contexts = new Map();

async function contextFor(browser, look) {
  const key = JSON.stringify(look);
  const free = (contexts.get(key) || []).find((c) => !c.busy);
  if (free) {
    free.busy = true;
    return free;
  }
  const held = { context: await browser.newContext(look), busy: true };
  held.context.setDefaultTimeout(PATIENCE_MS);
  contexts.set(key, [...(contexts.get(key) || []), held]);
  return held;
}

// opts: page ('drag' | 'cmd'), width, height, scheme ('light' | 'dark'), scale, now (a Date),
// timezone (an IANA name; UTC unless given)
export async function open(browser, opts) {
  const held = await contextFor(browser, {
    viewport: { width: opts.width, height: opts.height },
    deviceScaleFactor: opts.scale || 1,
    colorScheme: opts.scheme || 'light',
    timezoneId: opts.timezone || 'UTC',
    locale: 'en-GB',
  });
  const context = held.context;
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.clock.setFixedTime(opts.now || NOW);
  await page.addInitScript(() => {
    window.__posted = [];
    // Those waiting for messages: each resolves once `count` of its type and fields came.
    let waiting = [];
    const fits = (m, type, fields) => m.type === type && Object.keys(fields).every((k) => m[k] === fields[k]);
    const came = (w) => window.__posted.filter((m) => fits(m, w.type, w.fields)).length >= w.count;
    window.__whenPosted = (type, fields, count) =>
      new Promise((resolve) => {
        const w = { type, fields, count, resolve };
        if (came(w)) resolve();
        else waiting.push(w);
      });
    window.TIDEWELL_NATIVE = true;
    window.Tidewell = window.Tidewell || {};
    window.webkit = {
      messageHandlers: {
        tidewell: {
          postMessage: (m) => {
            const copy = JSON.parse(JSON.stringify(m));
            window.__posted.push(copy);
            waiting.filter(came).forEach((w) => w.resolve());
            waiting = waiting.filter((w) => !came(w));
          },
        },
      },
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
  await page.evaluate(() => window.__whenPosted('ready', {}, 1));
  return {
    page,
    context,
    problems,
    posted: () => page.evaluate(() => window.__posted),
    // Waits until the page has posted `count` (1 unless given) messages of `type` with
    // `fields` since the last clearPosted.
    whenPosted: (type, fields, count) =>
      page.evaluate(([t, f, n]) => window.__whenPosted(t, f, n), [type, fields || {}, count || 1]),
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
      await settled(page);
      await page.screenshot({ path: path.join(shotDir, name + '.png') });
    },
    // A picture of one part of the page (a card, the run view).
    shotOf: async (locator, name) => {
      fs.mkdirSync(shotDir, { recursive: true });
      await settled(page);
      await locator.screenshot({ path: path.join(shotDir, name + '.png') });
    },
    // Pairs of things drawn over each other inside `selector` (see overlaps below).
    overlaps: (selector, boxes) => page.evaluate(overlaps, [selector, boxes || []]),
    close: async () => {
      await page.close();
      held.busy = false;
    },
  };
}

// Waits for the page's next frame to be drawn.
export async function nextFrame(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// Waits until the page's transitions (a bar easing to its width, the sheet to its
// height) have ended; the endless pulse of an active step is not one.
export async function settled(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a instanceof CSSTransition)
        .map((a) => a.finished.catch(() => null)),
    ),
  );
}

// Runs in the page: the pairs of visible texts (each line of each text node, cut to
// what its scrolling or clipping ancestors show) and of the boxes matched by `boxes`
// (a now-line, an icon) that cover each other inside the elements matched by
// `selector`, as [text, text] pairs. Touching is not covering: they must share more
// than a pixel both ways.
function overlaps([selector, boxes]) {
  const visible = (el) => {
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      const cs = getComputedStyle(n);
      if (cs.display === 'none' || cs.visibility === 'hidden' || +cs.opacity === 0) return false;
    }
    return true;
  };
  const clip = (el, r) => {
    let out = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      if (getComputedStyle(n).overflow === 'visible') continue;
      const c = n.getBoundingClientRect();
      out = {
        left: Math.max(out.left, c.left),
        top: Math.max(out.top, c.top),
        right: Math.min(out.right, c.right),
        bottom: Math.min(out.bottom, c.bottom),
      };
    }
    return out;
  };
  const shapes = [];
  for (const root of document.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (!t.data.trim() || !visible(t.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const r of range.getClientRects())
        shapes.push({ node: t, label: t.data.trim(), r: clip(t.parentElement, r) });
    }
    for (const el of root.querySelectorAll(boxes.join(',') || ':not(*)')) {
      if (visible(el)) shapes.push({ node: el, label: el.className, r: clip(el, el.getBoundingClientRect()) });
    }
  }
  const out = [];
  for (let i = 0; i < shapes.length; i++) {
    for (let j = i + 1; j < shapes.length; j++) {
      const a = shapes[i];
      const b = shapes[j];
      if (a.node === b.node || a.node.contains(b.node) || b.node.contains(a.node)) continue;
      const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      if (w > 1 && h > 1) out.push([a.label, b.label]);
    }
  }
  return out;
}
