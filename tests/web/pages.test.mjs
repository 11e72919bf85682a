// The two panels in headless chromium with a fake bridge: the messages each control
// posts, the answers a page accepts or drops, safe rendering of captured text, the
// keyboard, and screenshots of every state (written to TIDEWELL_SHOTS).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, open, fixture, root, settled, nextFrame } from './harness.mjs';

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser.close();
});

const DRAG = { page: 'drag', width: 1220, height: 800 };
const CMD = { page: 'cmd', width: 760, height: 420 };
const last = (posted, type) => posted.filter((m) => m.type === type).pop();
const types = (posted) => posted.map((m) => m.type);
// The glass follows the sheet, whose height follows what it holds.
const withoutGlass = (posted) => posted.filter((m) => m.type !== 'glass');
const realProblems = (p) => p.problems.filter((x) => !x.includes('ERR_UNKNOWN_URL_SCHEME'));
const sampleDay = () => JSON.parse(fs.readFileSync(path.join(root, 'web', 'sample-today.json'), 'utf8'));

// The fields and limits the application reads of the messages a page posts unasked.
function checkIslands(m) {
  assert.deepEqual(Object.keys(m).sort(), ['gap', 'top', 'type']);
  assert.ok(Number.isFinite(m.top) && m.top > 0, 'top is a number');
  assert.ok(Number.isFinite(m.gap) && m.gap >= 0, 'gap is a number');
}
function checkAppIcons(messages) {
  const seen = new Set();
  for (const m of messages) {
    assert.deepEqual(Object.keys(m).sort(), ['apps', 'type']);
    assert.ok(Array.isArray(m.apps) && m.apps.length >= 1 && m.apps.length <= 40, 'one to 40 names');
    for (const a of m.apps) {
      assert.equal(typeof a, 'string');
      assert.ok(a.length > 0 && [...a].length < 80 && !a.includes('/') && !a.startsWith('.'), a);
      assert.ok(!seen.has(a), a + ' is asked for once');
      seen.add(a);
    }
  }
  return seen;
}

// A drag page on `day`, pulled from the dot (a pull starts at the dot, 13 points above the
// panel) in a panel of the page's size.
async function pulled(day, hint, opts) {
  const look = Object.assign({}, DRAG, opts || {});
  const p = await open(browser, look);
  await p.call('setData', fixture(day));
  await p.call('drag', {
    phase: 'start',
    x: 900,
    y: -10,
    inset: 0,
    lineX: 900,
    lineY: -13,
    hint: !!hint,
    w: look.width,
    h: look.height,
  });
  return p;
}

// A drag page released open on today's fixture day and strip.
async function openDrag(opts) {
  const p = await pulled('today.json', false, opts);
  await p.call('setDay', fixture('day-strip.json'));
  await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
  return p;
}

async function card(p, id) {
  return p.page.locator('.card[data-id="' + id + '"]');
}

test('drag page: a pull posts its opening messages and the glass region follows the sheet', async () => {
  const p = await pulled('today.json', true);
  for (const y of [120, 260, 420]) await p.call('drag', { phase: 'move', x: 890, y, inset: 0 });
  await p.call('drag', { phase: 'end', x: 890, y: 420, inset: 0 });
  const posted = await p.posted();
  assert.equal(posted[0].type, 'ready');
  assert.deepEqual(last(posted, 'loadDay'), { type: 'loadDay', date: '2026-12-14' });
  assert.ok(types(posted).includes('pullOpened'));
  assert.equal(posted.filter((m) => m.type === 'pullHintSeen').length, 1, 'the hint is acknowledged once');
  const glass = posted.filter((m) => m.type === 'glass');
  assert.ok(glass.length >= 3);
  const g = glass[glass.length - 1];
  const sheet = p.page.locator('#sheet');
  // The sheet eases to its open height; measure it once it is there.
  await sheet.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
  const box = await sheet.boundingBox();
  assert.deepEqual(
    [g.x, g.y, g.w, g.h, g.a],
    [Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height), 1],
  );
  for (const m of posted.filter((x) => x.type === 'loadDay')) assert.match(m.date, /^\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

// Two frames on: the frame that lays out what the last call changed, and the one after it.
const twoFrames = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r)))));

const answers = async (p) => (await p.posted()).filter((m) => m.type === 'glass' && 'drawn' in m);

// The colours (0xRRGGBB) of the page's frame at its two top-left pixels, where it marks the
// frame that answers a hold: the hold's number and that colour's complement.
async function frameMark(page) {
  const png = await page.screenshot({ clip: { x: 0, y: 0, width: 2, height: 1 } });
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const picture = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(2, 1).getContext('2d');
    canvas.drawImage(picture, 0, 0);
    const d = canvas.getImageData(0, 0, 2, 1).data;
    return [0, 4].map((i) => (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
  }, png.toString('base64'));
}
const markOf = (hold) => [hold, 0xffffff - hold];

test('drag page: pulled, its glass answers the start it took once drawn at the panel\u2019s size', async () => {
  // The panel was smaller before this pull: at that size the sheet would hang 352 left of
  // the panel's edge. The page answers once it has the size it was told, or another the
  // desktop gave the panel.
  for (const given of [
    { width: 1220, height: 800 },
    { width: 1220, height: 760 },
  ]) {
    const p = await open(browser, Object.assign({}, DRAG, { width: 400, height: 300 }));
    await p.call('setData', fixture('today.json'));
    const start = { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13, w: 1220, h: 800 };
    await p.call('drag', Object.assign({ hold: 2, resized: true }, start));
    await p.call('drag', { phase: 'move', x: 890, y: 120, inset: 0 });
    await twoFrames(p.page);
    assert.deepEqual(await answers(p), [], given.height);
    assert.notDeepEqual(await frameMark(p.page), markOf(2), given.height);
    await p.page.setViewportSize(given);
    await p.whenPosted('glass', { drawn: 2 });
    // The sheet 560 left of the dot, as deep as the pull; the frame marked with the answer.
    assert.deepEqual(await answers(p), [{ type: 'glass', drawn: 2, x: 340, y: 8, w: 740, h: 112, a: 1 }]);
    assert.deepEqual(await frameMark(p.page), markOf(2), given.height);
    await twoFrames(p.page);
    assert.equal((await answers(p)).length, 1, 'answered once');
    // A later pull in a panel that keeps its size: answered at once.
    await p.call('drag', Object.assign({ hold: 3, resized: false }, start));
    await p.whenPosted('glass', { drawn: 3 });
    assert.deepEqual(await frameMark(p.page), markOf(3), given.height);
    assert.deepEqual(realProblems(p), []);
    await p.close();
  }
});

test('drag page: released, its glass answers the end as it takes it, and its frames from then on carry the mark', async () => {
  const p = await pulled('today.json', true);
  await p.call('drag', { phase: 'move', x: 890, y: 420, inset: 0 });
  await p.clearPosted();
  // The answer comes with the end, before any frame: WebKit may take seconds over a frame.
  const taken = await p.page.evaluate(() => {
    window.Tidewell.drag({ phase: 'end', x: 890, y: 420, inset: 0, hold: 3 });
    return window.__posted.filter((m) => m.type === 'glass');
  });
  const laidOut = taken.find((m) => !('drawn' in m));
  // The sheet as the end laid it out, and the number of that end's hold, in the glass and
  // in the frame.
  assert.deepEqual(
    taken.filter((m) => 'drawn' in m),
    [Object.assign({ drawn: 3 }, laidOut)],
  );
  await twoFrames(p.page);
  assert.deepEqual(await frameMark(p.page), markOf(3));
  assert.equal((await answers(p)).length, 1, 'answered once');

  // Hidden, or pulled again, at once: the end was answered as it was taken, and nothing
  // after it; an end without a number: no answer.
  const start = { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13, w: 1220, h: 800 };
  for (const after of [
    { fn: 'hidden', hold: 4 },
    { fn: 'drag', arg: start, hold: 5 },
  ]) {
    await p.call('drag', start);
    await p.clearPosted();
    await p.page.evaluate(
      ([a]) => {
        window.Tidewell.drag({ phase: 'end', x: 890, y: 420, inset: 0, hold: a.hold });
        window.Tidewell[a.fn](a.arg);
      },
      [after],
    );
    await twoFrames(p.page);
    assert.deepEqual(
      (await answers(p)).map((m) => m.drawn),
      [after.hold],
      after.fn,
    );
  }
  await p.clearPosted();
  await p.call('drag', { phase: 'end', x: 890, y: 420, inset: 0 });
  await twoFrames(p.page);
  assert.deepEqual(await answers(p), []);
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

test('drag page: released before its day came, the first card to come takes the keyboard unless the user pressed meanwhile', async () => {
  for (const pressed of [false, true]) {
    const p = await open(browser, DRAG);
    await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
    await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
    assert.equal(await p.page.evaluate(() => document.activeElement.tagName), 'BODY');
    if (pressed) await p.page.mouse.click(700, 300);
    await p.call('setData', fixture('today.json'));
    const first = await p.page.locator('.card').first().getAttribute('data-id');
    const holder = await p.page.evaluate(() => (document.activeElement.closest('.card') || {}).dataset);
    assert.deepEqual(holder && holder.id, pressed ? undefined : first, pressed ? 'pressed' : 'not pressed');
    assert.deepEqual(realProblems(p), []);
    await p.close();
  }
});

test('drag page: the pull line is drawn from the dot to the pointer in a box of its own, not over the page', async () => {
  const p = await pulled('today.json', false);
  await p.call('drag', { phase: 'move', x: 890, y: 420, inset: 0 });
  // The line's box, with room for its knob: a move repaints that box alone.
  const svg = await p.page.locator('#line').boundingBox();
  assert.deepEqual([svg.x, svg.y, svg.width, svg.height], [884, -6, 22, 432]);
  // The stroke (1.5 wide) runs where it always did: from the dot (above the panel, so from
  // its top edge) down to the pointer.
  const stroke = await p.page.locator('#lineStroke').boundingBox();
  assert.deepEqual([stroke.x, stroke.y, stroke.width, stroke.height], [889.25, -0.75, 11.5, 421.5]);
  const knob = await p.page.locator('#lineKnob').boundingBox();
  assert.deepEqual([knob.x + knob.width / 2, knob.y + knob.height / 2], [890, 420]);
  await p.close();
});

test('drag page: every pull asks for today again, and a strip read later replaces one that failed', async () => {
  const p = await pulled('today.json', false);
  await p.call('setDay', { day: '2026-12-14', status: 'error', moments: [] });
  await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
  assert.equal(await p.page.locator('.chart-note').count(), 1);
  await p.call('hidden');
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
  const asked = (await p.posted()).filter((m) => m.type === 'loadDay' && m.date === '2026-12-14');
  assert.equal(asked.length, 2, 'today is asked for at each pull');
  await p.call('setDay', fixture('day-strip.json'));
  assert.equal(await p.page.locator('.chart-note').count(), 0);
  await p.close();
});

test('drag page: scrubbing past midnight asks for the day before', async () => {
  const p = await pulled('today.json', false);
  await p.call('drag', { phase: 'move', x: 890, y: 780, inset: 0 });
  assert.equal(await p.page.locator('#scrubDay').textContent(), 'Yesterday');
  assert.deepEqual(last(await p.posted(), 'loadDay'), { type: 'loadDay', date: '2026-12-13' });
  await p.close();
});

test('drag page: every control posts its message with the fields the application reads', async () => {
  const p = await openDrag();
  const click = async (id, name) => {
    const c = await card(p, id);
    await c.hover();
    await c.getByRole('button', { name, exact: true }).click();
  };
  await p.clearPosted();
  await click('it-reply-ana', 'Launch');
  await click('it-reply-ana', 'Open in Claude Code');
  await click('it-reply-ana', 'Copy context');
  await click('it-reply-ana', 'Ask');
  await click('it-bug', 'Watch');
  await click('it-bug', 'Stop');
  await click('it-session', 'Show terminal');
  await click('it-plan', 'Run this plan');
  await click('usecase-desktop', 'Apply');
  await click('usecase-obsidian', 'Write loose ends');
  await p.page.locator('details.done-group summary').click();
  await click('it-shipped', 'Open');
  await click('it-shipped', 'Copy');
  await click('it-shipped', 'Open e-mail draft');
  await p.page.locator('#refreshBtn').click();
  await p.page.locator('#askBtn').click();
  await p.page.locator('.hour .slot:not(.empty)').first().click();
  await p.page.locator('#closeBtn').click();
  const posted = await p.posted();
  checkAppIcons(posted.filter((m) => m.type === 'appIcons'));
  assert.deepEqual(
    posted.filter((m) => m.type !== 'appIcons' && m.type !== 'glass'),
    [
      { type: 'launch', id: 'it-reply-ana' },
      { type: 'openInClaudeCode', id: 'it-reply-ana' },
      { type: 'copyContext', id: 'it-reply-ana' },
      { type: 'openCommandBar', id: 'it-reply-ana' },
      { type: 'openRun', id: 'it-bug' },
      { type: 'stop', id: 'it-bug' },
      { type: 'focusTerminal', id: 'it-session' },
      { type: 'agentRun', id: 'it-plan' },
      { type: 'apply', id: 'usecase-desktop' },
      { type: 'launch', id: 'usecase-obsidian' },
      { type: 'openDeliverable', id: 'it-shipped' },
      { type: 'copyDeliverable', id: 'it-shipped' },
      { type: 'openDraft', id: 'it-shipped' },
      { type: 'refresh' },
      { type: 'openCommandBar' },
      { type: 'openApp', app: 'Code' },
      { type: 'close' },
    ],
  );
  await p.close();
});

test('drag page: an applied tidy offers undo; a note for the draft is stored, cut to 2000 characters', async () => {
  const day = fixture('today.json');
  day.items.find((i) => i.id === 'usecase-desktop').usecase.state = 'applied';
  const p = await openDrag();
  await p.call('setData', day);
  await p.clearPosted();
  const c = await card(p, 'usecase-desktop');
  await c.getByRole('button', { name: 'Undo' }).click();
  const ana = await card(p, 'it-reply-ana');
  await ana.hover();
  await ana.getByRole('button', { name: 'Add note' }).click();
  const field = p.page.locator('.card[data-id="it-reply-ana"] textarea');
  await field.evaluate((el) => el.removeAttribute('maxlength'));
  await field.fill('é'.repeat(2500));
  await p.whenPosted('launchContext', { id: 'it-reply-ana' });
  const posted = await p.posted();
  assert.deepEqual(posted[0], { type: 'undo', id: 'usecase-desktop' });
  const ctx = last(posted, 'launchContext');
  assert.equal(ctx.id, 'it-reply-ana');
  assert.equal([...ctx.text].length, 2000);
  await p.close();
});

test('drag page: the key or invite field stores a trimmed key; a recorder error offers a retry', async () => {
  const p = await pulled('error-apikey.json', false);
  await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
  await p.clearPosted();
  const input = p.page.getByLabel('Anthropic API key or invite code');
  await input.fill('   ');
  await input.press('Enter');
  await input.fill('  sk-ant-test-key  ');
  await input.press('Enter');
  await p.page.getByRole('button', { name: 'Settings…' }).click();
  await p.call('setData', fixture('error-screenpipe.json'));
  await p.page.getByRole('button', { name: 'Try again' }).click();
  assert.deepEqual(withoutGlass(await p.posted()), [
    { type: 'setApiKey', key: 'sk-ant-test-key' },
    { type: 'openSettings' },
    { type: 'refresh' },
  ]);
  await p.close();
});

test('drag page: setData(null) keeps the day; captured text is text; only frame thumbnails load', async () => {
  const p = await openDrag();
  await p.call('setData', null);
  assert.equal((await p.page.locator('.card').count()) > 5, true);
  await p.thumbs();
  const day = fixture('today.json');
  day.items[0].title = 'Hostile <img src=x onerror="window.__pwned=1"> title';
  day.items[0].evidence[0].thumb = 'https://evil.example/track.jpg';
  day.items[0].evidence[1].thumb = 'frames/../../etc/passwd.jpg';
  day.items[0].evidence.push({ t: '14:40', app: 'Slack', quote: 'a frame of its own', thumb: 'frames/1299.jpg' });
  await p.call('setData', day);
  const c = await card(p, 'it-reply-ana');
  await c.hover();
  await c.getByRole('button', { name: 'Evidence' }).click();
  assert.equal(await c.locator('.title').textContent(), 'Hostile <img src=x onerror="window.__pwned=1"> title');
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.equal(await p.page.locator('img[src^="https:"], img[src*=".."]').count(), 0);
  const srcs = await p.thumbs();
  assert.ok(srcs.length > 0);
  for (const s of srcs) assert.match(s, /^tidewell:\/\/frames\/[0-9]+\.jpg$/);
  await p.close();
});

test('drag page: Escape closes the panel', async () => {
  const p = await openDrag();
  await p.clearPosted();
  await p.page.keyboard.press('Escape');
  assert.deepEqual(await p.posted(), [{ type: 'close' }]);
  await p.close();
});

test('drag page and run view: what was left open shows under the title, as text', async () => {
  const say = 'Ana asked <b>twice</b> for the hero line before Thursday.';
  const day = fixture('today.json');
  day.items.find((i) => i.id === 'it-reply-ana').say = say;
  const p = await openDrag();
  await p.call('setData', day);
  const c = await card(p, 'it-reply-ana');
  assert.equal(await c.locator('.say').textContent(), say);
  assert.ok(await c.locator('.say').isVisible());
  assert.equal(await c.locator('.say b').count(), 0);
  assert.equal(await p.page.locator('#list > .card .say').count(), 7, 'every open card says it');
  await p.close();
  const q = await openCmd();
  await q.call('setData', day);
  await q.call('show', { mode: 'compact', id: 'it-reply-ana', run: true });
  assert.equal(await q.page.locator('#runBody .say').textContent(), say);
  assert.equal(await q.page.locator('#runBody .say b').count(), 0);
  await q.close();
});

test('drag page and run view: a draft is filed into Obsidian, opens there, and a failed filing says why', async () => {
  const day = fixture('today.json');
  delete day.items.find((i) => i.id === 'it-shipped').obsidian;
  const p = await openDrag();
  await p.call('setData', day);
  await p.page.locator('details.done-group summary').click();
  await p.clearPosted();
  assert.equal(
    await p.page.getByRole('button', { name: 'File in Obsidian' }).count(),
    1,
    'only a draft that is not filed offers it',
  );
  await (await card(p, 'it-shipped')).getByRole('button', { name: 'File in Obsidian' }).click();
  await p.call('setData', fixture('today.json'));
  const shipped = await card(p, 'it-shipped');
  assert.equal(
    await shipped.locator('.filed .note-name').textContent(),
    '2026-12-14 Answer the accountant about the VAT receipts',
  );
  await shipped.getByRole('button', { name: 'Open in Obsidian' }).click();
  await shipped.getByRole('button', { name: 'File again' }).click();
  const recap = await card(p, 'it-recap');
  assert.equal(
    await recap.locator('.filed .error-text').textContent(),
    'Couldn’t write to Obsidian: Not found: Obsidian vault',
  );
  assert.equal(await recap.getByRole('button', { name: /File/ }).count(), 0, 'the failure carries its own retry');
  await recap.getByRole('button', { name: 'Try again' }).click();
  const file = 'Tidewell/2026-12-14 Answer the accountant about the VAT receipts';
  assert.deepEqual(
    (await p.posted()).filter((m) => m.type !== 'appIcons'),
    [
      { type: 'apply', id: 'it-shipped' },
      {
        type: 'askAction',
        action: { kind: 'open_url', url: 'obsidian://open?vault=Work&file=' + encodeURIComponent(file) },
      },
      { type: 'apply', id: 'it-shipped' },
      { type: 'apply', id: 'it-recap' },
    ],
  );
  assert.equal(
    (await p.posted())[1].action.url,
    'obsidian://open?vault=Work&file=Tidewell%2F2026-12-14%20Answer%20the%20accountant%20about%20the%20VAT%20receipts',
  );
  await p.close();

  const q = await openCmd();
  await q.call('show', { mode: 'compact', id: 'it-shipped', run: true });
  assert.equal(
    await q.page.locator('#runBody .filed .note-name').textContent(),
    '2026-12-14 Answer the accountant about the VAT receipts',
  );
  await q.clearPosted();
  await q.page.getByRole('button', { name: 'File again' }).click();
  await q.call('show', { mode: 'compact', id: 'it-recap', run: true });
  assert.equal(
    await q.page.locator('#runBody .filed .error-text').textContent(),
    'Couldn’t write to Obsidian: Not found: Obsidian vault',
  );
  await q.page.getByRole('button', { name: 'Try again' }).click();
  assert.deepEqual(
    (await q.posted()).filter((m) => m.type === 'apply'),
    [
      { type: 'apply', id: 'it-shipped' },
      { type: 'apply', id: 'it-recap' },
    ],
  );
  await q.close();
});

test('drag page: the icons of the apps the first look saw are asked for, within the limits', async () => {
  const day = fixture('warming.json');
  day.icons = {};
  day.first_look.apps = ['Code', 'Slack', 'Figma'];
  day.first_look.last.app = 'Zed';
  const p = await open(browser, DRAG);
  await p.call('setData', day);
  assert.deepEqual([...checkAppIcons((await p.posted()).filter((m) => m.type === 'appIcons'))].sort(), [
    'Code',
    'Figma',
    'Slack',
    'Zed',
  ]);
  // A day naming 100 apps asks for each once, 40 a message, and never for a name
  // the application draws no icon for.
  await p.clearPosted();
  const many = fixture('today.json');
  many.icons = {};
  const apps = Array.from({ length: 100 }, (_, i) => 'App ' + i);
  many.items[0].evidence = apps.map((app) => ({ t: '10:00', app, quote: 'q' }));
  many.items[1].app = 'x'.repeat(80);
  many.items[2].app = 'bin/sh';
  many.items[3].app = '.hidden';
  await p.call('setData', many);
  await p.call('setData', many);
  const asked = checkAppIcons((await p.posted()).filter((m) => m.type === 'appIcons'));
  for (const a of apps) assert.ok(asked.has(a), a);
  for (const bad of ['x'.repeat(80), 'bin/sh', '.hidden']) assert.ok(!asked.has(bad), bad);
  await p.close();
});

test('sample day: every state the drag page draws is in it', async () => {
  for (const scheme of ['light', 'dark']) {
    const p = await open(browser, Object.assign({}, DRAG, { scheme }));
    await p.call('setData', sampleDay());
    await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
    await p.call('drag', { phase: 'end', x: 900, y: 700, inset: 0 });
    await p.page.locator('details.done-group summary').click();
    const text = (id, selector) =>
      p.page
        .locator('.card[data-id="' + id + '"] ' + selector)
        .first()
        .textContent();
    const button = (id, name) =>
      p.page.locator('.card[data-id="' + id + '"]').getByRole('button', { name, exact: true });
    assert.equal(await button('sample-desktop', 'Apply').count(), 1);
    assert.equal(await button('sample-desktop-applied', 'Undo').count(), 1);
    assert.equal(await button('sample-desktop-undone', 'Propose folders').count(), 1);
    assert.match(await text('sample-desktop-applying', '.actions'), /Applying…/);
    assert.match(await text('sample-obsidian-planning', '.actions'), /Working on it…/);
    assert.equal(await button('sample-obsidian-written', 'Update note').count(), 1);
    assert.equal(await button('sample-obsidian-failed', 'Write loose ends').count(), 1);
    assert.equal(await text('sample-obsidian-failed', '.error-text'), 'Claude did not answer in time. Try again.');
    assert.equal(await text('sample-stopped', '.run .meta'), 'Stopped at 11:42:10');
    assert.equal(await text('sample-shipped', '.note-name'), '2026-03-04 Answer the accountant about the VAT receipts');
    assert.match(await text('sample-recap', '.filed'), /Couldn’t write to Obsidian/);
    for (const id of [
      'sample-reply-ana',
      'sample-desktop-applied',
      'sample-obsidian-written',
      'sample-obsidian-planning',
      'sample-stopped',
      'sample-shipped',
      'sample-recap',
    ]) {
      const c = p.page.locator('.card[data-id="' + id + '"]');
      await c.scrollIntoViewIfNeeded();
      await p.shotOf(c, 'card-' + id + '-' + scheme);
    }
    assert.deepEqual(realProblems(p), []);
    await p.close();
  }
});

async function openCmd(opts) {
  const p = await open(browser, Object.assign({}, CMD, opts || {}));
  await p.call('setData', fixture('today.json'));
  await p.call('show', { mode: 'compact' });
  return p;
}

// Types `text` into the field; the request the search as you type then posts.
async function typeAndAnswer(p, text) {
  const searches = (await p.posted()).filter((m) => m.type === 'search').length;
  await p.page.locator('#q').fill(text);
  await p.whenPosted('search', {}, searches + 1);
  return last(await p.posted(), 'search').rid;
}

test('command bar: search as you type drops stale answers and narrows by facets', async () => {
  const p = await openCmd();
  const first = await typeAndAnswer(p, 'pri');
  const second = await typeAndAnswer(p, 'pricing');
  assert.notEqual(first, second);
  const stale = fixture('search.json');
  stale.moments = stale.moments.slice(0, 1);
  stale.moments[0].quote = 'stale answer';
  await p.call('searchResult', fixture('search.json'), second);
  await p.call('searchResult', stale, first);
  assert.equal(await p.page.locator('#results .hit').count(), 4);
  assert.equal(await p.page.getByText('stale answer').count(), 0);
  // a quick result, then an enriched one for the same request, both shown
  const enriched = fixture('search.json');
  enriched.moments.push(Object.assign({}, enriched.moments[0], { id: 9, quote: 'enriched moment' }));
  await p.call('searchResult', enriched, second);
  assert.equal(await p.page.locator('#results .hit').count(), 5);
  assert.equal(await p.page.locator('#results mark').first().textContent(), 'pricing');
  await p.clearPosted();
  await p.page.getByRole('button', { name: /^Slack/ }).click();
  const narrowed = last(await p.posted(), 'search');
  assert.deepEqual([narrowed.q, narrowed.app], ['pricing', 'Slack']);
  await p.close();
});

test('command bar: queries, apps and questions are cut to their limits', async () => {
  const p = await openCmd();
  await p.page.locator('#q').evaluate((el) => el.removeAttribute('maxlength'));
  const long = 'ä'.repeat(650);
  const rid = await typeAndAnswer(p, '  ' + long + '  ');
  assert.equal([...last(await p.posted(), 'search').q].length, 200);
  const result = fixture('search.json');
  result.apps[0].name = 'A'.repeat(100);
  await p.call('searchResult', result, rid);
  await p.page.locator('.chip').filter({ hasText: 'AAAA' }).click();
  assert.equal(last(await p.posted(), 'search').app.length, 80);
  await p.page.locator('#q').press('Enter');
  const askMsg = last(await p.posted(), 'ask');
  assert.equal([...askMsg.q].length, 500);
  assert.match(askMsg.rid, /^a\d+$/);
  await p.page.locator('#q').fill('   ');
  await p.clearPosted();
  await p.page.locator('#q').press('Enter');
  assert.equal((await p.posted()).filter((m) => m.type === 'ask').length, 0, 'a blank question asks nothing');
  await p.close();
});

test('command bar: Enter asks, progress and the answer render for the current question only', async () => {
  const p = await openCmd();
  await typeAndAnswer(p, 'pricing');
  await p.page.locator('#q').press('Enter');
  const rid = last(await p.posted(), 'ask').rid;
  const steps = fixture('ask-steps.json');
  await p.call('askProgress', steps[0], 'a-old');
  await p.call('askProgress', steps[1], rid);
  await p.call('askProgress', steps[2], rid);
  assert.equal(await p.page.locator('#answer').textContent(), 'You promised Ana the final hero');
  await p.call('askResult', Object.assign(fixture('ask-answer.json'), { answer: 'old' }), 'a-old');
  await p.call('askResult', fixture('ask-answer.json'), rid);
  assert.match(await p.page.locator('#answer').textContent(), /before Thursday 1, and/);
  assert.equal(await p.page.locator('#cited .hit').count(), 2);
  await p.clearPosted();
  for (const name of ['Draft the reply to Ana', 'Open the pricing notes', 'Copy the hero line'])
    await p.page.getByRole('button', { name }).click();
  const actions = (await p.posted()).filter((m) => m.type === 'askAction').map((m) => m.action);
  assert.deepEqual(actions, fixture('ask-answer.json').actions);
  assert.ok((await p.thumbs()).includes('tidewell://frames/1201.jpg'));
  await p.close();
});

test('command bar: keyboard moves through results, Escape steps back, then closes', async () => {
  const p = await openCmd();
  const rid = await typeAndAnswer(p, 'pricing');
  await p.call('searchResult', fixture('search.json'), rid);
  await p.page.keyboard.press('ArrowDown');
  await p.page.keyboard.press('ArrowDown');
  const focused = () => p.page.evaluate(() => document.activeElement.dataset.app || document.activeElement.id);
  assert.equal(await focused(), 'Code');
  await p.clearPosted();
  await p.page.keyboard.press('Enter');
  assert.deepEqual(await p.posted(), [{ type: 'openApp', app: 'Code' }]);
  await p.page.keyboard.press('ArrowUp');
  await p.page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'q');
  await p.page.keyboard.press('Escape');
  assert.deepEqual(last(await p.posted(), 'close'), { type: 'close' });
  await p.close();
});

test('command bar: out of the run view by Escape or ←, the caret is in the field, with words in it or none', async () => {
  for (const words of ['budget', '']) {
    const p = await openCmd();
    if (words) await p.call('searchResult', fixture('search.json'), await typeAndAnswer(p, words));
    for (const out of ['Escape', '←']) {
      const name = (words || 'no words') + ', ' + out;
      await p.call('show', { mode: 'compact', id: 'it-bug', run: true });
      if (out === 'Escape') await p.page.keyboard.press('Escape');
      else await p.page.locator('#backBtn').click();
      assert.equal(await p.page.evaluate(() => document.activeElement.id), 'q', name);
      await p.page.keyboard.type(' next');
      assert.equal(await p.page.locator('#q').inputValue(), words + ' next', name);
      await p.page.locator('#q').fill(words);
    }
    await p.close();
  }
});

test('command bar: a question asked meanwhile leaves the focus on the past question the user is on', async () => {
  const p = await openCmd();
  const history = fixture('ask-history.json');
  // The same moment twice still makes two entries.
  history.push(Object.assign({}, history[2], { question: 'Asked in the same second' }));
  await p.call('askHistory', history);
  await p.page.locator('.past').filter({ hasText: 'pricing channel' }).focus();
  const fresh = Object.assign({}, history[0], { question: 'Who is Ana?', asked_at: '2026-12-14T15:09:00+00:00' });
  await p.call('askHistory', [fresh, ...history]);
  const past = await p.page.locator('.past .pq').allTextContents();
  assert.equal(past.length, 5);
  assert.equal(past[0], 'Who is Ana?');
  assert.equal(
    await p.page.evaluate(() => document.activeElement.querySelector('.pq').textContent),
    history[0].question,
  );
  assert.equal(new Set(await p.page.locator('.past').evaluateAll((b) => b.map((x) => x.dataset.key))).size, 5);
  await p.close();
});

test('command bar: history, clear, mode and the run view post their messages', async () => {
  const p = await openCmd();
  await p.call('askHistory', fixture('ask-history.json'));
  assert.equal(await p.page.locator('.past').count(), 3);
  await p.clearPosted();
  await p.page.getByRole('button', { name: 'Clear' }).click();
  await p.call('askHistory', []);
  assert.equal(await p.page.locator('.past').count(), 0);
  await p.page.locator('#modeBtn').click();
  await p.call('show', { mode: 'compact', id: 'it-shipped', run: true });
  await p.page.getByRole('button', { name: 'Open e-mail draft' }).click();
  await p.page.getByRole('button', { name: 'Copy' }).click();
  await p.page.getByRole('button', { name: 'Open', exact: true }).click();
  await p.call('show', { mode: 'compact', id: 'it-plan', run: true });
  await p.page.getByRole('button', { name: 'Run this plan' }).click();
  await p.call('show', { mode: 'compact', id: 'it-session', run: true });
  await p.page.getByRole('button', { name: 'Stop' }).click();
  await p.page.getByRole('button', { name: 'Show terminal' }).click();
  await p.page.getByRole('button', { name: 'Open in Claude Code' }).click();
  await p.page.keyboard.press('Escape');
  const all = await p.posted();
  const islands = all.filter((m) => m.type === 'islands');
  assert.equal(islands.length, 3, 'every show lays out the islands');
  islands.forEach(checkIslands);
  checkAppIcons(all.filter((m) => m.type === 'appIcons'));
  for (const m of all.filter((x) => x.type === 'askHistory')) assert.deepEqual(m, { type: 'askHistory' });
  const posted = all.filter((m) => !['appIcons', 'islands', 'askHistory'].includes(m.type));
  assert.deepEqual(posted, [
    { type: 'clearAskHistory' },
    { type: 'setMode', mode: 'expanded' },
    { type: 'runView', open: true },
    { type: 'openDraft', id: 'it-shipped' },
    { type: 'copyDeliverable', id: 'it-shipped' },
    { type: 'openDeliverable', id: 'it-shipped' },
    { type: 'runView', open: true },
    { type: 'agentRun', id: 'it-plan' },
    { type: 'runView', open: true },
    { type: 'stop', id: 'it-session' },
    { type: 'focusTerminal', id: 'it-session' },
    { type: 'openInClaudeCode', id: 'it-session' },
    { type: 'runView', open: false },
  ]);
  await p.close();
});

test('command bar: setData(null) keeps the run view; captured text and thumbnails stay safe', async () => {
  const p = await openCmd();
  await p.call('show', { mode: 'compact', id: 'it-bug', run: true });
  await p.call('setData', null);
  assert.equal(await p.page.locator('#runTitle').textContent(), 'Fix the flaky retry test in the sync worker');
  await p.call('show', { mode: 'compact' });
  const rid = await typeAndAnswer(p, 'pricing');
  const r = fixture('search.json');
  r.moments[0].window = '<img src=x onerror="window.__pwned=1">';
  await p.thumbs();
  await p.call('searchResult', r, rid);
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.match(await p.page.locator('#results .hit').first().textContent(), /<img src=x/);
  assert.deepEqual(await p.thumbs(), ['tidewell://frames/1201.jpg'], 'the https thumbnail is ignored');
  await p.close();
});

test('command bar: a frame that failed to load is not asked for again when a later answer shows it', async () => {
  const p = await openCmd();
  const rid = await typeAndAnswer(p, 'pricing');
  const first = fixture('search.json');
  const later = fixture('search.json');
  later.moments[0].thumb = 'frames/1300.jpg';
  // The same row shows another frame before the first one had its chance to load.
  await p.page.evaluate(
    ([a, b, r]) => {
      window.Tidewell.searchResult(a, r);
      window.Tidewell.searchResult(b, r);
    },
    [first, later, rid],
  );
  await p.page.waitForFunction(() => !document.querySelector('#results img.thumb'));
  await p.thumbs();
  for (let i = 0; i < 3; i++) await p.call('searchResult', later, rid);
  assert.deepEqual(await p.thumbs(), [], 'the failed frame stays a placeholder');
  await p.close();
});

// ---- updated in place ----

// Pushes the day into the page every 0.25 s, as the application does while a draft
// runs, each push moving the running items on; window.__pushes counts them.
async function startPushes(p, day) {
  await p.page.evaluate((d) => {
    window.__pushes = 0;
    window.__pusher = setInterval(() => {
      const n = ++window.__pushes;
      const next = structuredClone(d);
      for (const item of next.items) {
        if (item.status !== 'running') continue;
        item.run.progress = 0.1 + (n % 8) / 10;
        item.run.steps.push({ t: '15:1' + (n % 10), label: 'Step ' + n, state: 'active' });
      }
      next.now = '15:' + String(10 + (n % 50));
      window.Tidewell.setData(next);
    }, 250);
  }, day);
}
async function pushesPass(p, count) {
  const from = await p.page.evaluate(() => window.__pushes);
  await p.page.waitForFunction((n) => window.__pushes >= n, from + count);
}
const focused = (p) =>
  p.page.evaluate(() => {
    const a = document.activeElement;
    const holder = a.closest('[data-id]');
    return [a.tagName, a.dataset.action || '', holder ? holder.dataset.id : ''];
  });

test('drag page: typing a note and the focus on Stop survive pushes every 0.25 s', async () => {
  const p = await openDrag();
  await p.page.locator('details.done-group summary').click();
  const ana = await card(p, 'it-reply-ana');
  await ana.hover();
  await ana.getByRole('button', { name: 'Evidence' }).click();
  await ana.getByRole('button', { name: 'Add note' }).click();
  await p.page.locator('#list').evaluate((el) => (el.scrollTop = 40));
  await startPushes(p, fixture('today.json'));
  const text = 'Stress the Thursday launch, keep it short';
  await p.page.keyboard.type(text.slice(0, 20), { delay: 70 });
  await pushesPass(p, 2);
  await p.page.keyboard.type(text.slice(20), { delay: 70 });
  await pushesPass(p, 2);
  const field = ana.locator('textarea');
  assert.equal(await field.inputValue(), text);
  assert.deepEqual(await focused(p), ['TEXTAREA', '', 'it-reply-ana']);
  assert.equal(await field.evaluate((el) => el.selectionStart), text.length, 'the caret stays at the end');
  assert.equal(await ana.getByRole('button', { name: 'Hide evidence' }).count(), 1, 'the evidence stays open');
  assert.equal(await p.page.locator('details.done-group').evaluate((el) => el.open), true);
  assert.equal(await p.page.locator('#list').evaluate((el) => el.scrollTop), 40);

  const stop = (await card(p, 'it-bug')).getByRole('button', { name: 'Stop' });
  await stop.focus();
  await pushesPass(p, 4);
  assert.deepEqual(await focused(p), ['BUTTON', 'stop', 'it-bug']);
  assert.match(await (await card(p, 'it-bug')).locator('.run .meta').first().textContent(), /^Step \d+/);
  await p.clearPosted();
  await p.page.keyboard.press('Enter');
  assert.deepEqual(last(await p.posted(), 'stop'), { type: 'stop', id: 'it-bug' });
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

test('drag page: selecting a card, opening its evidence and its note redraw the list alone', async () => {
  const p = await openDrag();
  await p.page.evaluate(() => {
    window.__patched = [];
    const patch = window.TW.patch;
    window.TW.patch = (parent, nodes) => {
      window.__patched.push(parent.id);
      return patch(parent, nodes);
    };
  });
  const ana = await card(p, 'it-reply-ana');
  await ana.locator('.title').click();
  await p.page.waitForFunction(() => document.querySelector('.card[data-id="it-reply-ana"].selected'));
  await ana.getByRole('button', { name: 'Evidence' }).click();
  await ana.getByRole('button', { name: 'Add note' }).click();
  assert.equal(await ana.getByRole('button', { name: 'Hide evidence' }).count(), 1);
  assert.deepEqual(await focused(p), ['TEXTAREA', '', 'it-reply-ana'], 'the new note field has the focus');
  assert.deepEqual([...new Set(await p.page.evaluate(() => window.__patched))], ['list']);
  await p.close();
});

test('drag page: a key typed into the key field survives a push of the day', async () => {
  const p = await pulled('error-apikey.json', false);
  await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
  const input = p.page.getByLabel('Anthropic API key or invite code');
  await input.click();
  await p.page.keyboard.type('sk-ant-half');
  await p.call('setData', fixture('error-apikey.json'));
  await p.page.keyboard.type('-typed');
  assert.equal(await input.inputValue(), 'sk-ant-half-typed');
  await p.close();
});

test('drag page: a key the application could not save stays in its field and says why', async () => {
  const p = await pulled('error-apikey.json', false);
  await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
  const input = p.page.getByLabel('Anthropic API key or invite code');
  await input.fill('sk-ant-typed');
  await input.press('Enter');
  assert.equal(await input.inputValue(), 'sk-ant-typed', 'kept until the application answers');
  const why = 'Cannot write /home/ana/.local/share/Tidewell/config.json: No space left on device';
  const note = p.page.locator('#banner').getByText('Not saved. ' + why + '.', { exact: true });
  await p.call('keySaved', why);
  await p.call('setData', fixture('error-apikey.json')); // a push of the day keeps both
  assert.equal(await input.inputValue(), 'sk-ant-typed');
  assert.ok(await note.isVisible(), 'the note is under the field');
  await p.shot('drag-key-not-saved');
  await p.call('setData', fixture('today.json')); // the key was put in by other means
  await p.call('setData', fixture('error-apikey.json'));
  assert.equal(await note.count(), 0, 'a note of a day gone by is not said again');
  await input.fill('sk-ant-again');
  await input.press('Enter');
  await p.call('keySaved', null);
  assert.equal(await input.inputValue(), '', 'saved: the field empties');
  assert.deepEqual(
    (await p.posted()).filter((m) => m.type === 'setApiKey'),
    [
      { type: 'setApiKey', key: 'sk-ant-typed' },
      { type: 'setApiKey', key: 'sk-ant-again' },
    ],
  );
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

test("drag page and run view: what an item's action did not do is said on that item until it is tried again", async () => {
  const said =
    'Claude Code did not open. No terminal application found. Install one (such as GNOME Terminal or Konsole), or set x-terminal-emulator to yours.';
  const p = await openDrag();
  const ana = await card(p, 'it-reply-ana');
  await ana.hover();
  await p.clearPosted();
  await ana.getByRole('button', { name: 'Open in Claude Code' }).click();
  await p.call('notDone', said, 'it-reply-ana');
  await p.page.mouse.move(0, 0); // the note stays when the card's actions fold away
  assert.equal(await ana.getByText(said, { exact: true }).count(), 1);
  assert.equal(await ana.getByRole('alert').count(), 1);
  assert.equal(await p.page.getByText(said).count(), 1, 'on that item only');
  await p.shotOf(ana, 'drag-claude-code-not-opened');
  await ana.hover();
  await ana.getByRole('button', { name: 'Open in Claude Code' }).click(); // tried again
  assert.equal(await p.page.getByText(said).count(), 0);
  assert.deepEqual(
    (await p.posted()).filter((m) => m.type === 'openInClaudeCode'),
    [
      { type: 'openInClaudeCode', id: 'it-reply-ana' },
      { type: 'openInClaudeCode', id: 'it-reply-ana' },
    ],
  );
  await p.close();

  const q = await openCmd();
  await q.call('show', { mode: 'compact', id: 'it-shipped', run: true });
  await q.page.getByRole('button', { name: 'Open', exact: true }).click();
  const gone = 'The draft did not open: its file is no longer in your deliverables folder.';
  await q.call('notDone', gone, 'it-shipped');
  assert.equal(await q.page.locator('#runBody').getByText(gone, { exact: true }).count(), 1);
  assert.equal(await q.page.locator('#notDone').isHidden(), true, 'said on the item, not on the bar');
  await q.shot('cmd-draft-not-opened');
  await q.page.getByRole('button', { name: 'Copy' }).click(); // another try on the item
  assert.equal(await q.page.getByText(gone).count(), 0);
  assert.deepEqual(realProblems(q), []);
  await q.close();
});

// What the page as a whole asked for (an application by its moment) and did not happen is
// said above the day, once, until the user asks something of the page again.
test('drag page: an application that did not open says why above the day', async () => {
  const p = await openDrag();
  const slot = p.page.locator('.hour .slot:not(.empty)').first();
  await slot.click();
  const app = (await p.posted()).filter((m) => m.type === 'openApp').pop().app;
  const said = app + ' did not open: no application of that name runs or is installed.';
  await p.call('notDone', said);
  const banner = p.page.locator('#banner');
  assert.equal(await banner.getByRole('alert').textContent(), said);
  assert.equal(await p.page.getByText(said).count(), 1);
  await p.shot('drag-app-not-opened');
  await slot.click(); // tried again
  assert.equal(await p.page.getByText(said).count(), 0);
  assert.equal(await banner.isHidden(), true);
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

// Clearing the questions is never shown done when it was not: the bar says why and keeps
// the list where it was, with the focus on Clear, until the user tries again.
test('command bar: a history that was not cleared says why and keeps its list, the focus and the scroll', async () => {
  const p = await openCmd();
  const base = fixture('ask-history.json');
  const history = Array.from({ length: 30 }, (_, i) =>
    Object.assign({}, base[i % base.length], {
      question: 'Question ' + (i + 1),
      asked_at: new Date(Date.parse('2026-12-14T14:59:00Z') - i * 60000).toISOString(),
    }),
  );
  await p.call('askHistory', history);
  await p.page.getByRole('button', { name: 'Clear' }).click();
  await p.whenPosted('clearAskHistory');
  const view = p.page.locator('#historyView');
  await view.evaluate((v) => {
    v.scrollTop = 100;
  });
  const said =
    'Your questions were not cleared: cannot write /home/ana/.local/share/Tidewell/ask-history.json: File too large';
  await p.call('notDone', said);
  assert.equal(await p.page.getByRole('alert').textContent(), said);
  assert.equal(await p.page.locator('.past').count(), 30, 'every question stays');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'clearBtn');
  assert.equal(await view.evaluate((v) => v.scrollTop), 100);
  await view.evaluate((v) => {
    v.scrollTop = 0;
  });
  await p.shot('cmd-history-not-cleared');
  await p.page.getByRole('button', { name: 'Clear' }).click(); // tried again
  assert.equal(await p.page.getByRole('alert').count(), 0);
  await p.call('askHistory', []);
  assert.equal(await p.page.locator('.past').count(), 0);
  assert.deepEqual(
    (await p.posted()).filter((m) => m.type === 'clearAskHistory'),
    [{ type: 'clearAskHistory' }, { type: 'clearAskHistory' }],
  );
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

test('drag page: a card that leaves the open list moves no other card and keeps the focus where it is', async () => {
  const p = await openDrag();
  const stop = (await card(p, 'it-bug')).getByRole('button', { name: 'Stop' });
  await stop.focus();
  await p.page.evaluate(() => {
    window.__cardsAdded = 0;
    window.__blurs = 0;
    document.activeElement.addEventListener('blur', () => window.__blurs++);
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes) if (n.classList && n.classList.contains('card')) window.__cardsAdded++;
    }).observe(document.getElementById('list'), { childList: true });
  });
  // The newest card is done: it goes to "Done today", every other card stays put.
  const day = fixture('today.json');
  day.items.find((i) => i.id === 'it-reply-ana').status = 'shipped';
  await p.call('setData', day);
  await p.page.evaluate(() => new Promise(requestAnimationFrame));
  assert.equal(await p.page.locator('#list > .card[data-id="it-reply-ana"]').count(), 0);
  assert.equal(await p.page.evaluate(() => window.__cardsAdded), 0, 'no card is inserted again');
  assert.equal(await p.page.evaluate(() => window.__blurs), 0, 'the focus never leaves Stop');
  assert.deepEqual(await focused(p), ['BUTTON', 'stop', 'it-bug']);
  await p.close();
});

test('command bar: the focus on Stop and a selection in the run view survive pushes every 0.25 s', async () => {
  const p = await openCmd();
  await p.call('show', { mode: 'compact', id: 'it-bug', run: true });
  const say = p.page.locator('#runBody .say');
  await say.evaluate((el) => getSelection().selectAllChildren(el));
  await p.page.getByRole('button', { name: 'Stop' }).focus();
  await startPushes(p, fixture('today.json'));
  await pushesPass(p, 4);
  assert.deepEqual(await focused(p), ['BUTTON', 'stop', 'it-bug']);
  assert.equal(await p.page.evaluate(() => String(getSelection())), await say.textContent());
  assert.match(await p.page.locator('#runBody .timeline li').last().textContent(), /Step \d+/);
  await p.clearPosted();
  await p.page.keyboard.press('Enter');
  assert.deepEqual(last(await p.posted(), 'stop'), { type: 'stop', id: 'it-bug' });
  await p.close();
});

// ---- the pull where a real tray puts the dot ----

// A 1280 x 800 screen with a 28-point top bar: the panel is 1220 x 772 and reaches
// the screen's edge on the dot's side (at its right end, the panel's left edge is 60).
const EDGES = [
  { name: 'right', lineX: 1200, x: 1198 },
  { name: 'left', lineX: 20, x: 24 },
];

for (const edge of EDGES) {
  test('drag page: pulled from a dot at the ' + edge.name + ' edge, the time and the hint stay in view', async () => {
    const p = await open(browser, { page: 'drag', width: 1220, height: 772 });
    await p.call('setData', fixture('today.json'));
    await p.call('drag', {
      phase: 'start',
      x: edge.lineX,
      y: -14,
      inset: 0,
      lineX: edge.lineX,
      lineY: -14,
      hint: true,
    });
    const seen = [];
    for (let y = 20; y <= 770; y += 50) {
      await p.call('drag', { phase: 'move', x: edge.x, y, inset: 0 });
      const hintPosted = (await p.posted()).some((m) => m.type === 'pullHintSeen');
      const labels = await p.page.evaluate(() =>
        ['scrub', 'hint']
          .map((id) => document.getElementById(id))
          .filter((el) => !el.hidden)
          .map((el) => {
            const r = el.getBoundingClientRect();
            el.style.pointerEvents = 'auto'; // the labels let clicks through; find whether they are on top
            const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            el.style.pointerEvents = '';
            return { id: el.id, r: [r.left, r.top, r.right, r.bottom], onTop: el.contains(top) };
          }),
      );
      for (const l of labels) {
        const [left, top, right, bottom] = l.r;
        assert.ok(left >= 0 && top >= 0 && right <= 1220 && bottom <= 772, l.id + ' in view at y ' + y + ': ' + l.r);
        assert.ok(l.onTop, l.id + ' is not under the sheet at y ' + y);
      }
      if (hintPosted && !seen.length) seen.push(labels.find((l) => l.id === 'hint'));
    }
    assert.equal((await p.posted()).filter((m) => m.type === 'pullHintSeen').length, 1);
    assert.ok(seen[0], 'the hint was in view when it was marked seen');
    await p.shot('drag-pull-' + edge.name + '-edge');
    await p.close();
  });
}

test('drag page: when the page learns the panel’s size after the pull began, it lays the pull out again', async () => {
  // The web view is 400 x 400 until the panel's first resize reaches it.
  const p = await open(browser, { page: 'drag', width: 400, height: 400 });
  await p.call('setData', fixture('today.json'));
  await p.call('drag', { phase: 'start', x: 1200, y: -14, inset: 0, lineX: 1200, lineY: -14, hint: true });
  await p.call('drag', { phase: 'move', x: 1198, y: 300, inset: 0 });
  await p.page.setViewportSize({ width: 1220, height: 772 });
  await p.page.waitForFunction(() => innerWidth === 1220);
  const hint = await p.page.locator('#hint').boundingBox();
  assert.ok(hint.x > 400 && hint.x + hint.width <= 1220, 'the hint beside the pointer: ' + hint.x);
  const sheet = await p.page.locator('#sheet').boundingBox();
  assert.deepEqual(last(await p.posted(), 'glass'), { type: 'glass', x: sheet.x, y: 8, w: 740, h: 292, a: 1 });
  await p.close();
});

test('drag page: a hint that never came into view is not marked seen', async () => {
  const p = await open(browser, { page: 'drag', width: 1220, height: 772 });
  await p.call('setData', fixture('today.json'));
  await p.call('drag', { phase: 'start', x: 600, y: -14, inset: 0, lineX: 600, lineY: -14, hint: true });
  // A panel too narrow for the hint on either side of the pointer.
  await p.page.setViewportSize({ width: 160, height: 772 });
  for (const y of [100, 200, 300]) await p.call('drag', { phase: 'move', x: 80, y, inset: 0 });
  assert.equal((await p.posted()).filter((m) => m.type === 'pullHintSeen').length, 0);
  await p.close();
});

// ---- the time strip ----

// A day seen at `now`, pulled past midnight so that the day before is drawn too.
async function stripAt(now, todayStrip, opts) {
  const p = await open(browser, Object.assign({}, DRAG, opts || {}, { now: new Date(now) }));
  const day = fixture('nothing.json');
  await p.call('setData', day);
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
  await p.call('drag', { phase: 'move', x: 890, y: 760, inset: 0 });
  const today = new Date(now).toISOString().slice(0, 10);
  const yesterday = new Date(new Date(now).getTime() - 86400000).toISOString().slice(0, 10);
  await p.call('setDay', Object.assign({ day: today, status: 'ok', moments: [], agents: [] }, todayStrip || {}));
  await p.call('setDay', { day: yesterday, status: 'ok', moments: [], agents: [] });
  await p.call('drag', { phase: 'end', x: 890, y: 760, inset: 0 });
  return p;
}

test('drag page: on the day the clocks go forward, a pin at 10:00 sits on the 10:00 hour', async () => {
  const now = '2026-03-29T12:30:00+02:00';
  const p = await open(browser, Object.assign({}, DRAG, { now: new Date(now), timezone: 'Europe/Berlin' }));
  const day = fixture('today.json');
  day.items = [Object.assign(day.items[0], { span: ['10:00', '10:30'], first_seen: null, last_seen: null })];
  await p.call('setData', day);
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
  await p.call('setDay', { day: '2026-03-29', status: 'ok', moments: [], agents: [] });
  await p.call('drag', { phase: 'end', x: 890, y: 760, inset: 0 });
  const pin = await p.page.locator('.pin').boundingBox();
  const hour = await p.page.locator('.hour').filter({ has: p.page.locator('.h', { hasText: /^10:00$/ }) });
  const row = await hour.boundingBox();
  // An hour's row runs up from its start: the pin's centre is on the row's lower edge.
  assert.ok(Math.abs(pin.y + pin.height / 2 - (row.y + row.height)) < 1, JSON.stringify([pin, row]));
  await p.close();
});

const STRIPS = [
  { name: 'at 23:10', now: '2026-12-14T23:10:00Z' },
  { name: 'at 00:10', now: '2026-12-15T00:10:00Z', before: true },
  { name: 'at 14:30 with the recorder unread', now: '2026-12-14T14:30:00Z', strip: { status: 'error' } },
];

for (const strip of STRIPS) {
  test('drag page: the time strip draws no label over another, ' + strip.name, async () => {
    const p = await stripAt(strip.now, strip.strip);
    if (strip.before) assert.ok(await p.page.locator('.daysep').first().isVisible(), 'the day before is drawn');
    assert.deepEqual(await p.overlaps('#chartInner', ['.nowmark']), []);
    await p.page.locator('#chart').evaluate((el) => (el.scrollTop = 0));
    await p.shot('drag-strip-' + strip.name.replace(/[^a-z0-9]+/g, '-'));
    await p.close();
  });
}

// The recorder is not asked while the settings file cannot be read: the chart names the
// file, on today and on the day before, where a recorder that failed is named as before;
// each reads whole.
test('drag page: a day the recorder was not asked for names the settings file, not the recorder', async () => {
  const cases = [
    {
      message: 'settings',
      note: 'The recorder was not asked: Tidewell can’t read its settings file.',
      label: 'Yesterday · settings file unreadable',
    },
    {
      message: 'screenpipe',
      note: 'The recorder could not be read for this day.',
      label: 'Yesterday · could not be read',
    },
  ];
  for (const c of cases) {
    const p = await open(browser, Object.assign({}, DRAG, { now: new Date('2026-12-15T00:10:00Z') }));
    await p.call('setData', fixture('nothing.json'));
    await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
    await p.call('drag', { phase: 'move', x: 890, y: 760, inset: 0 });
    for (const day of ['2026-12-15', '2026-12-14'])
      await p.call('setDay', { day, status: 'error', moments: [], agents: [], message: c.message });
    await p.call('drag', { phase: 'end', x: 890, y: 760, inset: 0 });
    assert.equal(await p.page.locator('.chart-note').textContent(), c.note);
    assert.equal(await p.page.locator('.daysep', { hasText: 'Yesterday' }).textContent(), c.label);
    const cut = await p.page.evaluate(() =>
      [...document.querySelectorAll('.chart-note, .daysep')]
        .filter((el) => el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1)
        .map((el) => el.textContent),
    );
    assert.deepEqual(cut, [], 'nothing is cut off');
    assert.deepEqual(await p.overlaps('#chartInner', ['.nowmark']), []);
    await p.page.locator('#chart').evaluate((el) => (el.scrollTop = 0));
    await p.shot('drag-strip-unread-' + c.message);
    assert.deepEqual(realProblems(p), []);
    await p.close();
  }
});

test('drag page: the time under the pointer names the day on either side of midnight', async () => {
  const p = await open(browser, Object.assign({}, DRAG, { now: new Date('2026-12-15T00:10:00Z') }));
  await p.call('setData', fixture('nothing.json'));
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
  const under = async (y) => {
    await p.call('drag', { phase: 'move', x: 890, y, inset: 0 });
    return (await p.page.locator('#scrub').textContent()).replace(/\s+/g, ' ');
  };
  await p.call('drag', { phase: 'move', x: 890, y: 300, inset: 0 });
  const chartTop = await p.page.locator('#chartInner').evaluate((el) => el.getBoundingClientRect().top);
  // Today's one hour, the gap with the day before's label, then its last hour.
  assert.match(await under(chartTop + 36), /^00:0\dToday$/);
  assert.equal(await under(chartTop + 40 + 10), '23:59Yesterday');
  assert.match(await under(chartTop + 40 + 26 + 20), /^23:[23]\dYesterday$/);
  await p.close();
});

// ---- the days the clocks change ----

// A northern and a southern zone, each on its two changes of 2026: on each the clock
// skips 02:00 (forward) or reads it twice (back).
const CLOCK_CHANGES = [
  { zone: 'Europe/Paris', day: '2026-03-29', next: '2026-03-30', before: '+01:00', after: '+02:00', forward: true },
  { zone: 'Europe/Paris', day: '2026-10-25', next: '2026-10-26', before: '+02:00', after: '+01:00' },
  { zone: 'Australia/Sydney', day: '2026-10-04', next: '2026-10-05', before: '+10:00', after: '+11:00', forward: true },
  { zone: 'Australia/Sydney', day: '2026-04-05', next: '2026-04-06', before: '+11:00', after: '+10:00' },
];

// The whole hours the clock reads on such a day, in order.
function clockHours(change) {
  const out = [];
  for (let h = 0; h < 24; h++) {
    const hh = String(h).padStart(2, '0') + ':00';
    if (hh !== '02:00' || !change.forward) out.push(hh);
    if (hh === '02:00' && !change.forward) out.push(hh);
  }
  return out;
}

const zoneClock = (zone, ms) =>
  new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(ms);
const zoneDay = (zone, ms) => new Intl.DateTimeFormat('en-CA', { timeZone: zone }).format(ms);

// The strip pulled past midnight and released at half past ten on the day the clocks
// change (past false) or on the day after (past true). The day holds a moment at 25
// past every hour, an agent session from 01:30 to 03:30 and open items at 01:10 and 03:10.
async function clockChangeStrip(change, past) {
  const midnight = Date.parse(change.day + 'T00:00:00' + change.before);
  const end = Date.parse(change.next + 'T00:00:00' + change.after);
  const now = Date.parse((past ? change.next : change.day) + 'T10:30:00' + change.after);
  const moments = [];
  for (let t = midnight + 25 * 60000; t < Math.min(end, now); t += 3600000)
    moments.push({ ts: new Date(t).toISOString(), t: zoneClock(change.zone, t), app: 'Code' });
  const day = fixture('nothing.json');
  day.items = ['01:10', '03:10'].map((hm) =>
    Object.assign(fixture('today.json').items[0], {
      id: 'at-' + hm,
      title: 'Open since ' + hm,
      span: [hm, hm],
      day: change.day,
      first_seen: null,
      last_seen: null,
    }),
  );
  const p = await open(browser, Object.assign({}, DRAG, { now: new Date(now), timezone: change.zone }));
  await p.call('setData', day);
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
  await p.call('drag', { phase: 'move', x: 890, y: 760, inset: 0 });
  const strip = { status: 'ok', moments, agents: [{ name: 'Export', agent: 'claude', start: '01:30', end: '03:30' }] };
  const other = { status: 'ok', moments: [], agents: [] };
  const today = zoneDay(change.zone, now);
  const yesterday = zoneDay(change.zone, Date.parse(today + 'T00:00:00Z') - 43200000);
  await p.call('setDay', Object.assign({ day: today }, past ? other : strip));
  await p.call('setDay', Object.assign({ day: yesterday }, past ? strip : other));
  await p.call('drag', { phase: 'end', x: 890, y: 760, inset: 0 });
  return p;
}

// The strip's hour rows and day labels top down, with the y of the now line, the bands
// and the pins.
function readStrip(page) {
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom };
    };
    const all = (sel) => Array.from(document.querySelectorAll(sel));
    const marks = all('#chartInner > .hour, #chartInner > .daysep').map((el) =>
      Object.assign(box(el), {
        label: el.classList.contains('hour') ? el.querySelector('.h').textContent : 'day',
        slots: all('[data-key="' + el.dataset.key + '"] .slot:not(.empty)').map((s) => s.title),
      }),
    );
    marks.sort((a, b) => a.top - b.top);
    return {
      marks,
      now: box(document.querySelector('.nowmark')),
      bands: all('.band').map(box),
      pins: all('.pin').map((el) => Object.assign(box(el), { title: el.title })),
    };
  });
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1, what + ': ' + a + ' vs ' + b);

for (const change of CLOCK_CHANGES) {
  for (const past of [false, true]) {
    const name = change.zone + ' ' + change.day + (change.forward ? ' (forward)' : ' (back)');
    test('drag page: the strip of ' + name + (past ? ', the day after' : ', that day at 10:30'), async () => {
      const p = await clockChangeStrip(change, past);
      const s = await readStrip(p.page);
      const seps = s.marks.map((m, i) => (m.label === 'day' ? i : -1)).filter((i) => i >= 0);
      const rows = past ? s.marks.slice(seps[0] + 1, seps[1]) : s.marks.slice(0, seps[0]);
      const row = (hh) => rows.find((r) => r.label === hh);
      // The changed hours in view: the rows up to 05:00 of the day.
      const five = row('05:00');
      if (five)
        await p.page
          .locator('#chart')
          .evaluate((el, y) => (el.scrollTop += y - el.getBoundingClientRect().top), five.top);
      await p.shot(
        'drag-clocks-' +
          change.zone.split('/')[1].toLowerCase() +
          '-' +
          (change.forward ? 'forward' : 'back') +
          (past ? '-day-after' : '-1030'),
      );
      for (let i = 1; i < s.marks.length; i++)
        near(s.marks[i].top, s.marks[i - 1].bottom, 'row ' + s.marks[i].label + ' follows ' + s.marks[i - 1].label);
      const hours = clockHours(change).filter((h) => past || h <= '10:00');
      assert.deepEqual(
        rows.map((r) => r.label),
        hours.reverse(),
        'the hours of the day, top down',
      );
      // Each part of a moment's label is an isolate of its own.
      const label = (hh) => '\u2068' + hh + '25\u2069 · \u2068Code\u2069';
      for (const r of rows) assert.deepEqual(r.slots, [label(r.label.slice(0, 3))], 'the moment of ' + r.label);
      if (!past) {
        assert.equal(s.marks[0].label, '10:00');
        near(s.now.top, s.marks[0].top + 20, 'the now line is half way down the 10:00 row');
      }
      assert.equal(s.bands.length, 1);
      near(s.bands[0].top, row('03:00').top + 20, 'the session ends at 03:30');
      near(s.bands[0].bottom, row('01:00').top + 20, 'the session starts at 01:30');
      for (const hh of ['01', '03']) {
        const pin = s.pins.find((x) => x.title === 'Open since ' + hh + ':10');
        near((pin.top + pin.bottom) / 2, row(hh + ':00').bottom - 40 / 6, 'the pin at ' + hh + ':10');
      }
      assert.deepEqual(await p.overlaps('#chartInner', ['.nowmark']), []);
      assert.deepEqual(realProblems(p), []);
      await p.close();
    });
  }
}

// ---- the items' labels while pulling ----

test('drag page: while pulling, the items’ labels keep apart, in the order of their pins, below the header', async () => {
  const p = await open(browser, Object.assign({}, DRAG, { now: new Date('2026-12-14T15:58:00Z') }));
  const day = fixture('today.json');
  const base = day.items[0];
  const item = (id, hm, more) =>
    Object.assign({}, base, { id, title: 'Open at ' + hm, span: [hm, hm], first_seen: null, last_seen: null }, more);
  day.items = [
    // At the top of the chart, the last minutes of the hour.
    item('top', '15:57'),
    // Five minutes apart.
    ...['14:00', '14:05', '14:10', '14:15'].map((hm) => item('at' + hm, hm)),
    // A time the clock has not reached (the sample day seen early in the day).
    item('later', '16:30'),
    // Left open yesterday evening.
    item('yesterday', '23:10', { day: '2026-12-13', title: 'Open yesterday at 23:10' }),
  ];
  await p.call('setData', day);
  await p.call('drag', { phase: 'start', x: 1200, y: -14, inset: 0, lineX: 1200, lineY: -14 });
  await p.call('drag', { phase: 'move', x: 1198, y: 770, inset: 0 });
  await p.call('setDay', { day: '2026-12-14', status: 'ok', moments: [], agents: [] });
  await p.call('setDay', { day: '2026-12-13', status: 'ok', moments: [], agents: [] });
  const seen = await p.page.evaluate(() => {
    const head = document.getElementById('head').getBoundingClientRect().bottom;
    const mid = (el) => {
      const r = el.getBoundingClientRect();
      return (r.top + r.bottom) / 2;
    };
    const byY = (sel) =>
      Array.from(document.querySelectorAll(sel))
        .map((el) => ({ text: el.title || el.textContent, y: mid(el), top: el.getBoundingClientRect().top }))
        .sort((a, b) => a.y - b.y);
    const sep = document.querySelector('.daysep');
    return { head, pins: byY('.pin'), labels: byY('.pinlabel'), yesterday: sep ? sep.getBoundingClientRect().top : 0 };
  });
  await p.shot('drag-pull-labels');
  assert.deepEqual(
    seen.labels.map((l) => l.text),
    seen.pins.map((x) => x.text),
    'labels in the order of the pins',
  );
  const faults = (await p.overlaps('#sheet', ['.pinlabel'])).map((pair) => pair.join(' over '));
  for (const x of [...seen.pins, ...seen.labels])
    if (x.top < seen.head) faults.push(x.text + ' over the header at ' + (x.top - seen.head));
  const late = seen.pins.find((x) => x.text === 'Open yesterday at 23:10');
  if (!(seen.yesterday > 0 && late.top > seen.yesterday)) faults.push('yesterday’s item pinned today');
  assert.deepEqual(faults, []);
  assert.deepEqual(realProblems(p), []);
  await p.close();
});

// ---- a day of thousands of items ----

// Today's fixture day with `count` more open items, each of its own title, the first of
// them (the newest of the day) holding `longText` as what was left open.
function crowdedDay(count, longText) {
  const day = fixture('today.json');
  const base = day.items.find((i) => i.id === 'it-reply-ana');
  for (let n = 0; n < count; n++) {
    const at = n === 0 ? '15:09' : '13:' + String(n % 60).padStart(2, '0');
    day.items.push(
      Object.assign({}, base, {
        id: 'crowd-' + n,
        title: 'Crowded item ' + n,
        say: n === 0 && longText ? longText : 'Left open ' + n,
        span: [at, at],
        first_seen: null,
        last_seen: null,
      }),
    );
  }
  return day;
}

test('drag page and run view: a day of thousands of items lists, pins and shows a bounded part, and counts the rest', async () => {
  const longText = 'word '.repeat(400000); // 2 MB
  const day = crowdedDay(3000, longText);
  const open = day.items.filter((i) => i.status !== 'shipped').length;
  const p = await pulled('today.json');
  await p.call('drag', { phase: 'move', x: 890, y: 640, inset: 0 });
  const pinnable = 3000 + (await p.page.locator('.pin').count()); // the fixture's own pins too
  await p.call('setData', day);
  const pins = await p.page.evaluate(() => ({
    pins: document.querySelectorAll('.pin').length,
    labels: Array.from(document.querySelectorAll('.pinlabel')).map((l) => l.textContent),
  }));
  assert.equal(pins.pins, 50, 'pins');
  assert.equal(pins.labels.length, 51, 'labels');
  assert.equal(pins.labels[50], '+' + (pinnable - 50) + ' more');
  await p.shot('drag-crowded-pull');
  await p.call('drag', { phase: 'end', x: 890, y: 640, inset: 0 });
  const cards = () => p.page.locator('#list > .card').count();
  assert.equal(await cards(), 50);
  const more = p.page.locator('#list > .more button');
  assert.equal(await more.textContent(), 'Show 50 more (' + (open - 50) + ' not shown)');
  const say = await (await card(p, 'crowd-0')).locator('.say').textContent();
  assert.equal(say, longText.slice(0, 4000) + '…', 'the long text is shown cut');
  await more.click();
  assert.equal(await cards(), 100);
  assert.equal(await more.textContent(), 'Show 50 more (' + (open - 100) + ' not shown)');
  await p.shot('drag-crowded');
  const warned = p.problems.filter((x) => x.includes('shown cut'));
  assert.deepEqual(warned, ['1 texts of the day are shown cut to 4000 characters']);
  await p.close();

  const q = await openCmd();
  await q.call('setData', day);
  await q.call('show', { mode: 'compact', id: 'crowd-0', run: true });
  assert.equal(await q.page.locator('#runBody .say').textContent(), longText.slice(0, 4000) + '…');
  await q.close();
});

// `n` user-perceived characters, taken in turn from `list`.
const characters = (list, n) => Array.from({ length: n }, (_, i) => list[i % list.length]).join('');

test('drag page and run view: a text is shown cut, and counted, only when it has more than 4,000 characters', async () => {
  const family = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u200D\u{1F466}'; // a ZWJ sequence, 11 code units
  const flag = '\u{1F1EB}\u{1F1F7}';
  const accented = 'e\u0301\u0323'; // a letter and two combining marks
  const mixed = ['a', '\u{1F44D}\u{1F3FD}', flag, accented, family, ' ', 'ß'];
  const cases = [
    { name: 'emoji-rich, 2,200 characters', list: mixed, n: 2200 },
    { name: 'emoji-rich, 4,000 characters', list: mixed, n: 4000 },
    { name: 'emoji-rich, 4,001 characters', list: mixed, n: 4001 },
    { name: '4,000 flags', list: [flag], n: 4000 },
    { name: '4,001 flags', list: [flag], n: 4001 },
    { name: '4,000 letters with combining marks', list: [accented], n: 4000 },
    { name: '4,001 ZWJ families', list: [family], n: 4001 },
    { name: '4,001 plain letters', list: ['x'], n: 4001 },
    // Not laid out whole (nor segmented whole): no writing has such a character.
    { name: 'a letter and 200,000 combining marks', list: ['e' + '\u0301'.repeat(200000)], n: 1, shown: '…' },
  ];
  for (const c of cases) {
    c.text = characters(c.list, c.n);
    c.shown = c.shown || (c.n > 4000 ? characters(c.list, 4000) + '…' : c.text);
  }
  const day = fixture('today.json');
  const base = day.items.find((i) => i.id === 'it-reply-ana');
  cases.forEach((c, n) => day.items.push(Object.assign({}, base, { id: 'clip-' + n, title: c.name, say: c.text })));

  const p = await openDrag();
  await p.call('setData', day);
  // Compared by case, so that a failure names the cases rather than printing megabytes.
  const wrong = [];
  for (const [n, c] of cases.entries()) {
    const say = await (await card(p, 'clip-' + n)).locator('.say').textContent();
    if (say !== c.shown) wrong.push(c.name + ' on the drag page');
  }
  const said = (problems) => problems.filter((x) => x.includes('shown cut'));
  const warned = said(p.problems);
  await p.close();

  const q = await openCmd();
  await q.call('setData', day);
  for (const [n, c] of cases.entries()) {
    await q.call('show', { mode: 'compact', id: 'clip-' + n, run: true });
    const say = await q.page.locator('#runBody .say').textContent();
    if (say !== c.shown) wrong.push(c.name + ' in the run view');
  }
  warned.push(...said(q.problems));
  await q.close();
  const line = cases.filter((c) => c.shown !== c.text).length + ' texts of the day are shown cut to 4000 characters';
  assert.deepEqual({ wrong, warned }, { wrong: [], warned: [line, line] });
});

// ---- cards ----

test('drag page: cards are spaced, finished ones say no next step, previews end on a whole line', async () => {
  const day = fixture('today.json');
  day.items.find((i) => i.id === 'it-shipped').deliverable.preview =
    'Sehr geehrte Frau Weber,\n\nanbei die drei fehlenden Belege: die Bahnfahrkarten vom Oktober, die Rechnung des Druckers und der Coworking-Ausweis. Bitte geben Sie mir Bescheid, falls noch etwas fehlt.\n\nMit freundlichen Grüßen';
  const p = await openDrag();
  await p.call('setData', day);
  await p.page.locator('details.done-group summary').click();
  const tops = await p.page
    .locator('details.done-group > .card')
    .evaluateAll((cards) => cards.map((c) => [c.getBoundingClientRect().top, c.getBoundingClientRect().bottom]));
  for (let i = 1; i < tops.length; i++) assert.ok(tops[i][0] - tops[i - 1][1] >= 8, 'done cards ' + i + ' apart');
  assert.equal(await p.page.locator('details.done-group .step').count(), 0, 'no next step on a finished item');
  const preview = await p.page.locator('.card[data-id="it-shipped"] .deliv').evaluate((el) => {
    const cs = getComputedStyle(el);
    const inner = el.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
    return { lines: inner / parseFloat(cs.lineHeight), clipped: el.scrollHeight > el.clientHeight };
  });
  assert.ok(preview.clipped, 'the long preview is shortened');
  assert.ok(Math.abs(preview.lines - Math.round(preview.lines)) < 0.05, 'whole lines: ' + preview.lines);
  await p.close();
});

test('drag page: a card keeps no room for actions it does not show', async () => {
  const p = await openDrag();
  await p.page.mouse.move(5, 5);
  await p.page.locator('#closeBtn').focus();
  const blank = await p.page.locator('#list > .card').evaluateAll((cards) =>
    cards.map((c) => {
      const shown = Array.from(c.children).filter((k) => {
        const cs = getComputedStyle(k);
        return k.offsetHeight > 0 && cs.visibility !== 'hidden' && +cs.opacity > 0;
      });
      const end = Math.max(...shown.map((k) => k.getBoundingClientRect().bottom));
      return [c.dataset.id, Math.round(c.getBoundingClientRect().bottom - end)];
    }),
  );
  for (const [id, gap] of blank) assert.ok(gap <= 14, id + ' ends ' + gap + ' px below its content');
  await p.close();
});

test('drag page and run view: at most one primary action a card or run, and no empty bar beside a finished run', async () => {
  const p = await openDrag();
  for (const id of await p.page.locator('#list > .card').evaluateAll((c) => c.map((x) => x.dataset.id))) {
    const c = await card(p, id);
    await c.hover();
    assert.ok((await c.locator('.btn.primary:visible').count()) <= 1, id);
  }
  await p.close();
  const q = await openCmd();
  for (const item of fixture('today.json').items) {
    await q.call('show', { mode: 'compact', id: item.id, run: true });
    assert.ok((await q.page.locator('#runBody .btn.primary:visible').count()) <= 1, item.id);
    // A finished run says so without an empty bar beside it.
    if (item.status === 'shipped')
      assert.equal(await q.page.locator('#runBody [role=progressbar]').count(), 0, item.id);
  }
  await q.close();
});

test('drag page: the empty day says each thing once, and the list pane is never blank', async () => {
  const p = await openDrag();
  for (const name of ['nothing', 'loading', 'analyzing', 'warming', 'error-apikey', 'error-screenpipe']) {
    await p.call('setData', fixture(name + '.json'));
    const said = await p.page.locator('#sheet').evaluate((el) => el.innerText);
    assert.ok(said.split('Nothing left open in this window.').length <= 2, name + ': said once');
    assert.ok((await p.page.locator('#list').innerText()).trim().length > 0, name + ': the list pane says something');
  }
  for (const code of ['apikey', 'invite']) {
    await p.call('setData', Object.assign(fixture('error-apikey.json'), { error: code }));
    const error = await p.page.locator('#banner .error-text').textContent();
    assert.ok(!error.includes('`'), error);
    assert.match(error, /invite code/, code);
    assert.match(await p.page.locator('#list').innerText(), /once Tidewell can reach Claude/, code);
  }
  await p.shot('drag-empty-invite');
  await p.close();
});

test('drag page and run view: while the day file is read they say the day loads, then show the day', async () => {
  const p = await openDrag();
  await p.call('setData', fixture('loading.json'));
  const said = await p.page.locator('#sheet').innerText();
  assert.match(said, /Loading your day…/);
  assert.match(await p.page.locator('#list').innerText(), /still loading/);
  for (const empty of ['Nothing left open', 'can’t reach', 'Can’t reach', 'once'])
    assert.ok(!said.includes(empty), 'says nothing of an empty day: ' + empty);
  await p.shot('drag-loading');
  await p.call('setData', fixture('today.json'));
  assert.ok((await p.page.locator('.card').count()) > 5);
  assert.ok(!(await p.page.locator('#sheet').innerText()).includes('loading'));
  await p.close();

  const q = await open(browser, CMD);
  await q.call('setData', fixture('loading.json'));
  await q.call('show', { mode: 'compact', id: 'it-bug', run: true });
  assert.equal(await q.page.locator('#runTitle').textContent(), 'Today’s list is still loading…');
  await q.shot('cmd-run-loading');
  await q.call('setData', fixture('today.json'));
  assert.equal(await q.page.locator('#runTitle').textContent(), 'Fix the flaky retry test in the sync worker');
  await q.close();
});

test('drag page and run view: "Filed in Obsidian:" stands on the note name’s baseline', async () => {
  const baselines = (page, scope) =>
    page
      .locator(scope + ' .filed')
      .first()
      .evaluate((row) =>
        ['.meta', '.note-name'].map((s) => {
          const probe = document.createElement('span');
          probe.style.display = 'inline-block';
          row.querySelector(s).appendChild(probe);
          const y = probe.getBoundingClientRect().bottom;
          probe.remove();
          return y;
        }),
      );
  const p = await openDrag();
  await p.page.locator('details.done-group summary').click();
  const [label, name] = await baselines(p.page, '.card[data-id="it-shipped"]');
  assert.ok(Math.abs(label - name) < 0.05, label + ' vs ' + name);
  await p.close();
  const q = await openCmd();
  await q.call('show', { mode: 'compact', id: 'it-shipped', run: true });
  const [l2, n2] = await baselines(q.page, '#runBody');
  assert.ok(Math.abs(l2 - n2) < 0.05, l2 + ' vs ' + n2);
  await q.close();
});

test('drag page: released, the sheet and its glass are as tall as what the day holds', async () => {
  const p = await open(browser, Object.assign({}, DRAG, { now: new Date('2026-12-15T02:10:00Z') }));
  await p.call('setData', fixture('nothing.json'));
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13 });
  await p.call('drag', { phase: 'move', x: 890, y: 330, inset: 0 });
  await p.call('drag', { phase: 'end', x: 890, y: 330, inset: 0 });
  await nextFrame(p.page);
  await settled(p.page);
  const sheet = await p.page.locator('#sheet').boundingBox();
  const content = await p.page.evaluate(() =>
    Math.max(
      document.getElementById('chartInner').getBoundingClientRect().bottom,
      ...Array.from(document.querySelectorAll('#list > *')).map((n) => n.getBoundingClientRect().bottom),
    ),
  );
  const glass = last(await p.posted(), 'glass');
  assert.equal(glass.h, Math.round(sheet.height));
  assert.ok(
    sheet.y + sheet.height - content <= 24,
    'no blank below what it holds: ' + (sheet.y + sheet.height - content),
  );
  await p.shot('drag-short-day');
  await p.close();
});

// ---- the command bar ----

test('command bar: an answer without progress steps leaves no waiting line', async () => {
  const p = await openCmd();
  await p.page.locator('#q').fill('what did I promise?');
  await p.page.locator('#q').press('Enter');
  assert.equal(await p.page.locator('#steps li').count(), 1, 'waiting before the answer');
  await p.call('askResult', fixture('ask-answer.json'), last(await p.posted(), 'ask').rid);
  assert.equal(await p.page.getByText('Looking through your history…').count(), 0);
  assert.equal(await p.page.locator('#steps li').count(), 0);
  await p.shot('cmd-answer-no-steps');
  await p.close();
});

test('command bar: the same question is not sent again while it runs', async () => {
  const p = await openCmd();
  await p.page.locator('#q').fill('what did I promise?');
  for (let i = 0; i < 15; i++) await p.page.locator('#q').press('Enter');
  let asks = (await p.posted()).filter((m) => m.type === 'ask');
  assert.equal(asks.length, 1);
  // Closed and opened again, the question still runs: its view comes back.
  await p.call('hidden');
  await p.call('show', { mode: 'compact' });
  await p.page.locator('#q').press('Enter');
  assert.equal((await p.posted()).filter((m) => m.type === 'ask').length, 1);
  await p.call('askResult', fixture('ask-answer.json'), asks[0].rid);
  assert.match(await p.page.locator('#answer').textContent(), /before Thursday/);
  // Answered, it may be asked again; another question is sent at once.
  await p.page.locator('#q').press('Enter');
  await p.page.locator('#q').fill('who called me?');
  await p.page.locator('#q').press('Enter');
  asks = (await p.posted()).filter((m) => m.type === 'ask');
  assert.deepEqual(
    asks.map((m) => m.q),
    ['what did I promise?', 'what did I promise?', 'who called me?'],
  );
  await p.close();
});

test('command bar: back to a running question after a past answer, its progress is live again', async () => {
  for (const typed of ['searched', 'at once']) {
    const p = await openCmd();
    const q = 'what did I promise?';
    await p.page.locator('#q').fill(q);
    await p.page.locator('#q').press('Enter');
    const rid = last(await p.posted(), 'ask').rid;
    await p.page.locator('#q').fill('');
    await p.call('askHistory', fixture('ask-history.json'));
    await p.page.locator('.past').first().click();
    assert.match(await p.page.locator('#answer').textContent(), /before Thursday/);
    // Typed again, the question shows the search first, or is asked before its search runs.
    if (typed === 'searched') await typeAndAnswer(p, q);
    else await p.page.locator('#q').fill(q);
    await p.page.locator('#q').press('Enter');
    assert.equal((await p.posted()).filter((m) => m.type === 'ask').length, 1, typed);
    assert.deepEqual(await p.page.locator('#steps li.active').allTextContents(), ['Looking through your history…']);
    assert.equal(await p.page.locator('#answer').textContent(), '', typed);
    const steps = fixture('ask-steps.json');
    await p.call('askProgress', steps[0], rid);
    await p.call('askProgress', steps[1], rid);
    assert.equal(await p.page.locator('#steps li').count(), 2, typed);
    assert.equal(await p.page.locator('#steps li.active').count(), 1, typed);
    assert.match(await p.page.locator('#steps li.active').textContent(), /^Found 20 moments/, typed);
    await p.shot('cmd-running-again-' + typed.replace(' ', '-'));
    await p.close();
  }
});

test('command bar: the size toggle is a labelled button', async () => {
  const p = await openCmd();
  const toggle = p.page.locator('#modeBtn');
  const box = await toggle.boundingBox();
  assert.ok(box.width >= 24 && box.height >= 24, box.width + ' x ' + box.height);
  assert.match(await toggle.innerText(), /Expand/);
  await toggle.click();
  assert.match(await toggle.innerText(), /Compact/);
  assert.deepEqual(last(await p.posted(), 'setMode'), { type: 'setMode', mode: 'expanded' });
  await p.close();
});

// Today's fixture day with long titles, steps and tool names in French and German.
function longDay() {
  const day = fixture('today.json');
  const by = (id) => day.items.find((i) => i.id === id);
  by('it-reply-ana').title =
    'Répondre à Anaïs au sujet de la nouvelle grille tarifaire et du texte de la page d’accueil';
  by('it-reply-ana').step =
    'Envoyer à Anaïs les deux accroches rédigées et lui demander laquelle elle préfère avant jeudi';
  by('it-bug').title = 'Den unzuverlässigen Wiederholungstest im Synchronisierungsdienst endgültig reparieren';
  by('it-plan').title = 'Die Auswahlliste der Veranstaltungsorte für das Quartalstreffen an Marc schicken';
  by('it-plan').run.plan.steps[0].tool = 'search_spreadsheets_by_title_and_owner';
  by('it-plan').run.plan.steps[1].tool = 'create_draft_with_attachments_for_every_recipient';
  by('it-plan').run.plan.steps[1].what =
    'Den Entwurf an Marc mit drei Veranstaltungsorten, Preisen und Verfügbarkeiten verfassen';
  by('it-shipped').title = 'Der Steuerberaterin wegen der fehlenden Umsatzsteuerbelege antworten';
  by('it-shipped').obsidian = '2026-12-14 Der Steuerberaterin wegen der fehlenden Umsatzsteuerbelege antworten';
  return day;
}

test('command bar and drag page: long French and German texts and tool names draw nothing over each other', async () => {
  const day = longDay();
  const q = await openCmd();
  await q.call('setData', day);
  for (const id of ['it-plan', 'it-bug', 'it-shipped', 'it-reply-ana']) {
    await q.call('show', { mode: 'compact', id, run: true });
    assert.deepEqual(await q.overlaps('#runView', ['.icon', '.thumb', '.bar', '.btn']), [], id);
  }
  await q.call('show', { mode: 'compact' });
  const rid = await typeAndAnswer(q, 'prix');
  await q.call('searchResult', fixture('search.json'), rid);
  assert.deepEqual(await q.overlaps('#searchView', ['.icon', '.thumb']), []);
  const when = await q.page
    .locator('#results .when')
    .evaluateAll((els) => els.map((e) => e.scrollWidth - e.clientWidth));
  assert.deepEqual(
    when,
    when.map(() => 0),
    'each time fits its column',
  );
  await q.close();
  const p = await openDrag();
  await p.call('setData', day);
  await p.page.locator('details.done-group summary').click();
  for (const id of ['it-plan', 'it-reply-ana', 'it-shipped']) {
    await (await card(p, id)).hover();
    assert.deepEqual(await p.overlaps('.card[data-id="' + id + '"]', ['.icon', '.btn', '.badge']), [], id);
  }
  await p.close();
});

// Today's fixture day whose titles, summaries, next steps and places hold one long word
// each: an address or an identifier, as titles drawn from browsers and editors do.
function longWordDay() {
  const day = fixture('today.json');
  const url = 'https://docs.example.com/spreadsheets/d/1A2b3C4d5E6f7G8h9I0jKlMnOpQrStUvWxYz/edit#gid=0&range=A1:Z999';
  const id = 'SyncWorkerRetryPolicyIntegrationTest_RetriesAfterTransientBusyErrorWithExponentialBackoff';
  for (const item of day.items.filter((i) => i.id === 'it-reply-ana' || i.id === 'it-bug')) {
    item.title = 'Review ' + url;
    item.say = 'Failing: ' + id + id;
    item.step = 'Open ' + url + '&view=' + id;
    item.where = id + '.cpp';
  }
  return day;
}

// Runs in the page: what sticks out of each element matched by `selector` (its boxes and
// every line of its texts), as "what: by how much" lines, sideways only when `sideways`
// (a list that scrolls); also an element whose content is wider than its box (cut or
// scrolled sideways). A text shortened on purpose (a note's name, a title of two lines at
// most) is its box.
function outside([selector, sideways]) {
  const faults = [];
  // Shortened on purpose, or within what is (a field of a shortened text).
  const shortened = (el) => {
    for (let n = el; n; n = n.parentElement) {
      const cs = getComputedStyle(n);
      if (cs.textOverflow === 'ellipsis' || cs.webkitLineClamp !== 'none') return true;
    }
    return false;
  };
  for (const root of document.querySelectorAll(selector)) {
    const box = root.getBoundingClientRect();
    const check = (label, r) => {
      if (r.width === 0 && r.height === 0) return;
      const across = Math.max(box.left - r.left, r.right - box.right);
      const by = sideways ? across : Math.max(across, box.top - r.top, r.bottom - box.bottom);
      if (by > 0.5) faults.push(label.slice(0, 40) + ': ' + Math.round(by) + ' px');
    };
    for (const el of root.querySelectorAll('*')) {
      if (el.parentElement && shortened(el.parentElement)) continue; // within that box
      check(el.className || el.tagName, el.getBoundingClientRect());
      if (shortened(el)) continue;
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX !== 'visible')
        faults.push((el.className || el.tagName) + ': content ' + (el.scrollWidth - el.clientWidth) + ' px wider');
    }
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      if (shortened(t.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const r of range.getClientRects()) check(t.data, r);
    }
  }
  return faults;
}

for (const screen of [
  { name: '1280x800', height: 800, scale: 1 },
  { name: '2560x1440 x2', height: 720, scale: 2 },
]) {
  test(
    'drag page and run view: long words wrap inside the card and the badge stays in view, ' + screen.name,
    async () => {
      const day = longWordDay();
      const p = await openDrag({ height: screen.height, scale: screen.scale });
      await p.call('setData', day);
      const tag = screen.scale + 'x';
      for (const id of ['it-reply-ana', 'it-bug']) {
        const c = await card(p, id);
        await c.scrollIntoViewIfNeeded();
        assert.deepEqual(await p.page.evaluate(outside, ['.card[data-id="' + id + '"]']), [], id);
        const badge = await c.locator('.badge').boundingBox();
        const list = await p.page.locator('#list').boundingBox();
        assert.ok(badge && badge.width > 0, id + ': a badge');
        assert.ok(badge.x >= list.x && badge.x + badge.width <= list.x + list.width, id + ': the badge is in view');
        await p.shotOf(c, 'drag-long-word-' + id + '-' + tag);
      }
      assert.deepEqual(await p.page.evaluate(outside, ['#list', true]), [], 'the list');
      await p.close();
      const q = await openCmd({ scale: screen.scale });
      await q.call('setData', day);
      for (const id of ['it-reply-ana', 'it-bug']) {
        await q.call('show', { mode: 'compact', id, run: true });
        assert.deepEqual(await q.page.evaluate(outside, ['#runView']), [], 'run view of ' + id);
        assert.deepEqual(await q.page.evaluate(outside, ['#runHead']), [], 'run head of ' + id);
      }
      await q.shot('cmd-run-long-word-' + tag);
      await q.close();
    },
  );
}

// ---- direction controls in captured and model text ----

// Runs in the page: the characters of `selector` drawn out of the order they are read
// in. Within one paragraph (the nearest block around a text) and on one line, each
// visible character (not a space nor a format control) must be drawn right of the one
// read before it there: the pages run left to right, and so do these tests' texts. Each
// title and label of an element is drawn the same way, on a line of its own, as a tool
// tip draws it. Each fault names the two characters and the text of the second.
function outOfOrder(selector) {
  const homes = new Map(); // element -> its paragraph
  const paragraph = (el) => {
    if (!homes.has(el)) {
      const d = el ? getComputedStyle(el).display : '';
      homes.set(el, !el || (!d.startsWith('inline') && d !== 'contents') ? el : paragraph(el.parentElement));
    }
    return homes.get(el);
  };
  const check = (root, label) => {
    const faults = [];
    const last = new Map(); // paragraph -> its character read last
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const home = paragraph(t.parentElement);
      for (let i = 0; i < t.data.length;) {
        const c = String.fromCodePoint(t.data.codePointAt(i));
        const range = document.createRange();
        range.setStart(t, i);
        range.setEnd(t, (i += c.length));
        if (/[\s\p{Cf}]/u.test(c)) continue;
        const r = range.getBoundingClientRect();
        if (!r.width || !r.height) continue;
        const prev = last.get(home);
        last.set(home, { c, r });
        if (!prev) continue;
        const shared = Math.min(prev.r.bottom, r.bottom) - Math.max(prev.r.top, r.top);
        const sameLine = shared > Math.min(prev.r.height, r.height) / 2;
        if (sameLine && r.left + r.width / 2 < prev.r.left + prev.r.width / 2)
          faults.push(label + prev.c + c + ': ' + t.data.trim().slice(0, 60));
      }
    }
    return faults;
  };
  const faults = [];
  for (const root of document.querySelectorAll(selector)) {
    faults.push(...check(root, ''));
    for (const el of root.querySelectorAll('[title], [aria-label]')) {
      for (const name of ['title', 'aria-label']) {
        const text = el.getAttribute(name);
        if (!text || !/[\u200E\u200F\u202A-\u202E\u2066-\u2069]/.test(text)) continue;
        const line = document.createElement('div');
        line.textContent = text;
        Object.assign(line.style, { position: 'fixed', left: '0', top: '0', whiteSpace: 'nowrap' });
        document.body.appendChild(line);
        faults.push(...check(line, name + ' '));
        line.remove();
      }
    }
  }
  return faults;
}

// The keys whose texts come from the capture or a model, times of moments and steps
// included; ids, states, codes and the dates and times items and sessions are placed by
// stay as they are.
const CAPTURED = new Set(
  (
    'title say step app where window quote name why note summary what server tool out label preview ' +
    'question answer text term obsidian obsidian_error message error t started ended agent'
  ).split(' '),
);

// `value` with `control` after each of its captured texts (a day's own "error" is a code).
function spoiled(value, control, key, top = true) {
  if (Array.isArray(value)) return value.map((v) => spoiled(v, control, key, false));
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = k === 'error' && top ? v : spoiled(v, control, k, false);
    return out;
  }
  return typeof value === 'string' && value && CAPTURED.has(key) ? value + control : value;
}

// Each text an isolate whose own controls close within it: what it leaves open is closed
// at its end (and before a line break, where the direction starts again), a closing that
// matches nothing of its own is left out, a mark stays.
test('pages: a text of the application’s in a longer one is an isolate closed within itself', async () => {
  const cases = [
    ['invoice\u202Efdp.exe', 'invoice\u202Efdp.exe\u202C'],
    ['Bidi \u2067end', 'Bidi \u2067end\u2069'],
    ['Bidi \u200Fend', 'Bidi \u200Fend'],
    ['a\u2069\u202Eb', 'a\u202Eb\u202C'],
    ['a\u202C\u2069b', 'ab'],
    ['\u202B\u2066a\u202Cb\u2069c', '\u202B\u2066ab\u2069c\u202C'],
    ['\u2067\u202Ea\u2069b', '\u2067\u202Ea\u2069b'],
    ['\u202Ea\nb\u2068c\u2029d', '\u202Ea\u202C\nb\u2068c\u2069\u2029d'],
    ['plain é 🇫🇷', 'plain é 🇫🇷'],
    ['', ''],
  ];
  const p = await open(browser, CMD);
  const shown = await p.page.evaluate(
    (texts) => texts.map((t) => window.TW.fieldText(t)),
    cases.map((c) => c[0]),
  );
  assert.deepEqual(
    shown,
    cases.map((c) => '\u2068' + c[1] + '\u2069'),
  );
  await p.close();
});

const CONTROLS = [
  ['a right-to-left override', '\u202E'],
  ['a right-to-left isolate left open', '\u2067'],
  ['a right-to-left mark', '\u200F'],
  ['an isolate closed that it never opened, then an override', '\u2069\u202E'],
];

test('drag page and command bar: a direction control in a captured or model text changes how no other text reads', async () => {
  const p = await pulled('today.json', false);
  await p.call('drag', { phase: 'end', x: 900, y: 400, inset: 0 });
  const q = await openCmd();
  for (const [i, [name, control]] of CONTROLS.entries()) {
    const day = (f) => spoiled(fixture(f), control);
    await p.call('setData', day('today.json'));
    await p.call('setDay', day('day-strip.json'));
    await p.page.evaluate(() => {
      const done = document.querySelector('details.done-group');
      if (!done.open) done.querySelector('summary').click();
      for (const b of document.querySelectorAll('button[data-action="evidence"][aria-expanded="false"]')) b.click();
    });
    assert.deepEqual(await p.page.evaluate(outOfOrder, 'body'), [], name + ': the day');
    if (!i) await p.shot('drag-bidi-control');
    for (const f of ['warming.json', 'error-screenpipe.json']) {
      await p.call('setData', day(f)); // what changes is the banner's
      assert.deepEqual(await p.page.evaluate(outOfOrder, '#head'), [], name + ': ' + f);
    }

    await q.call('show', { mode: 'compact' });
    await q.call('setData', day('today.json'));
    await q.call('searchResult', day('search.json'), await typeAndAnswer(q, 'pricing'));
    assert.deepEqual(await q.page.evaluate(outOfOrder, 'body'), [], name + ': search');
    if (!i) await q.shot('cmd-bidi-search');
    await q.page.locator('#q').press('Enter');
    const rid = last(await q.posted(), 'ask').rid;
    for (const s of day('ask-steps.json')) await q.call('askProgress', s, rid);
    assert.deepEqual(await q.page.evaluate(outOfOrder, 'body'), [], name + ': asking');
    await q.call('askResult', day('ask-answer.json'), rid);
    assert.deepEqual(await q.page.evaluate(outOfOrder, 'body'), [], name + ': answer');
    if (!i) await q.shot('cmd-bidi-answer');
    await q.call('askHistory', day('ask-history.json'));
    await q.page.keyboard.press('Escape');
    await q.page.locator('#q').fill('');
    assert.deepEqual(await q.page.evaluate(outOfOrder, 'body'), [], name + ': history');
    for (const id of ['it-session', 'it-plan', 'it-shipped', 'it-bug']) {
      await q.call('show', { mode: 'compact', id, run: true });
      assert.deepEqual(await q.page.evaluate(outOfOrder, 'body'), [], name + ': run of ' + id);
      if (!i) await q.shot('cmd-bidi-run-' + id);
    }
  }
  assert.deepEqual(realProblems(p), []);
  assert.deepEqual(realProblems(q), []);
  await p.close();
  await q.close();
});

// ---- screenshots of every state, light and dark, 1x and 2x ----
//
// Each state is also checked for things drawn over each other.

const DAY_STATES = ['today', 'loading', 'analyzing', 'warming', 'error-apikey', 'error-screenpipe', 'nothing'];
const SHEET_BOXES = ['.nowmark', '.icon', '.badge', '.btn', '.bar'];
const CMD_BOXES = ['.icon', '.thumb', '.bar', '.btn', '.badge', '.chip'];

for (const scheme of ['light', 'dark']) {
  for (const scale of [1, 2]) {
    const tag = scheme + '-' + scale + 'x';
    test('screenshots: drag panel, ' + tag, async () => {
      const p = await pulled('today.json', true, { scheme, scale });
      await p.call('setDay', fixture('day-strip.json'));
      for (const depth of [120, 320, 640]) {
        await p.call('drag', { phase: 'move', x: 890, y: depth, inset: 0 });
        await p.shot('drag-pull-' + depth + '-' + tag);
      }
      await p.call('drag', { phase: 'end', x: 890, y: 640, inset: 0 });
      for (const name of DAY_STATES) {
        await p.call('setData', fixture(name + '.json'));
        await p.shot('drag-' + name + '-' + tag);
        assert.deepEqual(await p.overlaps('#sheet', SHEET_BOXES), [], name);
      }
      await p.call('setData', longDay());
      await p.page.locator('details.done-group summary').click();
      await p.page.locator('#list').evaluate((el) => (el.scrollTop = 0));
      await p.shot('drag-long-' + tag);
      assert.deepEqual(await p.overlaps('#sheet', SHEET_BOXES), [], 'long texts');
      await p.call('setData', fixture('today.json'));
      await p.page.locator('#list').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await p.shot('drag-done-' + tag);
      assert.deepEqual(realProblems(p), []);
      await p.close();
    });

    test('screenshots: drag panel pulled from either edge and past midnight, ' + tag, async () => {
      for (const edge of EDGES) {
        const p = await open(browser, { page: 'drag', width: 1220, height: 772, scheme, scale });
        await p.call('setData', fixture('today.json'));
        await p.call('drag', {
          phase: 'start',
          x: edge.lineX,
          y: -14,
          lineX: edge.lineX,
          lineY: -14,
          inset: 0,
          hint: true,
        });
        await p.call('setDay', fixture('day-strip.json'));
        for (const depth of [120, 420, 760]) {
          await p.call('drag', { phase: 'move', x: edge.x, y: depth, inset: 0 });
          await p.shot('drag-' + edge.name + '-edge-' + depth + '-' + tag);
        }
        await p.close();
      }
      const p = await stripAt('2026-12-15T00:10:00Z', null, { scheme, scale });
      await p.shot('drag-midnight-' + tag);
      assert.deepEqual(await p.overlaps('#sheet', SHEET_BOXES), []);
      await p.close();
    });

    test('screenshots: command bar, ' + tag, async () => {
      const p = await openCmd({ scheme, scale });
      await p.call('askHistory', fixture('ask-history.json'));
      await p.shot('cmd-history-' + tag);
      const rid = await typeAndAnswer(p, 'pricing');
      await p.call('searchResult', fixture('search.json'), rid);
      await p.shot('cmd-compact-' + tag);
      assert.deepEqual(await p.overlaps('body', CMD_BOXES), [], 'compact search');
      await p.page.setViewportSize({ width: 1000, height: 600 });
      await p.call('show', { mode: 'expanded' });
      await p.shot('cmd-expanded-' + tag);
      await p.page.locator('#q').press('Enter');
      const arid = last(await p.posted(), 'ask').rid;
      for (const s of fixture('ask-steps.json')) await p.call('askProgress', s, arid);
      await p.shot('cmd-asking-' + tag);
      await p.call('askResult', fixture('ask-answer.json'), arid);
      await p.shot('cmd-answer-' + tag);
      assert.deepEqual(await p.overlaps('body', CMD_BOXES), [], 'answer');
      await p.page.locator('#q').fill('who called me on Monday?');
      await p.page.locator('#q').press('Enter');
      await p.call('askResult', fixture('ask-answer.json'), last(await p.posted(), 'ask').rid);
      await p.shot('cmd-answer-no-steps-' + tag);
      await p.page.setViewportSize({ width: 760, height: 620 });
      for (const [day, suffix] of [
        [fixture('today.json'), ''],
        [longDay(), '-long'],
      ]) {
        await p.call('setData', day);
        for (const [id, name] of [
          ['it-session', 'run'],
          ['it-plan', 'run-plan'],
          ['it-shipped', 'run-filed'],
        ]) {
          await p.call('show', { mode: 'expanded', id, run: true });
          await p.shot('cmd-' + name + suffix + '-' + tag);
          assert.deepEqual(await p.overlaps('body', CMD_BOXES), [], name + suffix);
        }
      }
      assert.deepEqual(realProblems(p), []);
      await p.close();
    });
  }
}
