// The two panels in headless chromium with a fake bridge: the messages each control
// posts, the answers a page accepts or drops, safe rendering of captured text, the
// keyboard, and screenshots of every state (written to TIDEWELL_SHOTS).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, open, fixture, root } from './harness.mjs';

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser.close(); });

const DRAG = { page: 'drag', width: 1220, height: 800 };
const CMD = { page: 'cmd', width: 760, height: 420 };
const last = (posted, type) => posted.filter((m) => m.type === type).pop();
const types = (posted) => posted.map((m) => m.type);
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

// A drag page on `day`, pulled from the dot (a pull starts at the dot, 13 points above the panel).
async function pulled(day, hint, opts) {
  const p = await open(browser, Object.assign({}, DRAG, opts || {}));
  await p.call('setData', fixture(day));
  await p.call('drag', { phase: 'start', x: 900, y: -10, inset: 0, lineX: 900, lineY: -13, hint: !!hint });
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
  assert.deepEqual([g.x, g.y, g.w, g.h, g.a], [Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height), 1]);
  for (const m of posted.filter((x) => x.type === 'loadDay')) assert.match(m.date, /^\d{4}-\d{2}-\d{2}$/);
  assert.deepEqual(realProblems(p), []);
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
  assert.deepEqual(posted.filter((m) => m.type !== 'appIcons' && m.type !== 'glass'), [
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
  ]);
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
  await p.page.waitForTimeout(400);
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
  assert.deepEqual(await p.posted(), [{ type: 'setApiKey', key: 'sk-ant-test-key' }, { type: 'openSettings' }, { type: 'refresh' }]);
  await p.close();
});

test('drag page: setData(null) keeps the day; captured text is text; only frame thumbnails load', async () => {
  const p = await openDrag();
  await p.call('setData', null);
  assert.equal(await p.page.locator('.card').count() > 5, true);
  await p.thumbs();
  const day = fixture('today.json');
  day.items[0].title = 'Hostile <img src=x onerror="window.__pwned=1"> title';
  day.items[0].evidence[0].thumb = 'https://evil.example/track.jpg';
  day.items[0].evidence[1].thumb = 'frames/../../etc/passwd.jpg';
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
  assert.equal(await p.page.getByRole('button', { name: 'File in Obsidian' }).count(), 1, 'only a draft that is not filed offers it');
  await (await card(p, 'it-shipped')).getByRole('button', { name: 'File in Obsidian' }).click();
  await p.call('setData', fixture('today.json'));
  const shipped = await card(p, 'it-shipped');
  assert.equal(await shipped.locator('.filed .note-name').textContent(), '2026-12-14 Answer the accountant about the VAT receipts');
  await shipped.getByRole('button', { name: 'Open in Obsidian' }).click();
  await shipped.getByRole('button', { name: 'File again' }).click();
  const recap = await card(p, 'it-recap');
  assert.equal(await recap.locator('.filed .error-text').textContent(), 'Couldn’t write to Obsidian: Not found: Obsidian vault');
  assert.equal(await recap.getByRole('button', { name: /File/ }).count(), 0, 'the failure carries its own retry');
  await recap.getByRole('button', { name: 'Try again' }).click();
  const file = 'Tidewell/2026-12-14 Answer the accountant about the VAT receipts';
  assert.deepEqual((await p.posted()).filter((m) => m.type !== 'appIcons'), [
    { type: 'apply', id: 'it-shipped' },
    { type: 'askAction', action: { kind: 'open_url', url: 'obsidian://open?vault=Work&file=' + encodeURIComponent(file) } },
    { type: 'apply', id: 'it-shipped' },
    { type: 'apply', id: 'it-recap' },
  ]);
  assert.equal((await p.posted())[1].action.url, 'obsidian://open?vault=Work&file=Tidewell%2F2026-12-14%20Answer%20the%20accountant%20about%20the%20VAT%20receipts');
  await p.close();

  const q = await openCmd();
  await q.call('show', { mode: 'compact', id: 'it-shipped', run: true });
  assert.equal(await q.page.locator('#runBody .filed .note-name').textContent(), '2026-12-14 Answer the accountant about the VAT receipts');
  await q.clearPosted();
  await q.page.getByRole('button', { name: 'File again' }).click();
  await q.call('show', { mode: 'compact', id: 'it-recap', run: true });
  assert.equal(await q.page.locator('#runBody .filed .error-text').textContent(), 'Couldn’t write to Obsidian: Not found: Obsidian vault');
  await q.page.getByRole('button', { name: 'Try again' }).click();
  assert.deepEqual((await q.posted()).filter((m) => m.type === 'apply'), [{ type: 'apply', id: 'it-shipped' }, { type: 'apply', id: 'it-recap' }]);
  await q.close();
});

test('drag page: the icons of the apps the first look saw are asked for, within the limits', async () => {
  const day = fixture('warming.json');
  day.icons = {};
  day.first_look.apps = ['Code', 'Slack', 'Figma'];
  day.first_look.last.app = 'Zed';
  const p = await open(browser, DRAG);
  await p.call('setData', day);
  assert.deepEqual([...checkAppIcons((await p.posted()).filter((m) => m.type === 'appIcons'))].sort(), ['Code', 'Figma', 'Slack', 'Zed']);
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
    const text = (id, selector) => p.page.locator('.card[data-id="' + id + '"] ' + selector).first().textContent();
    const button = (id, name) => p.page.locator('.card[data-id="' + id + '"]').getByRole('button', { name, exact: true });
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
    for (const id of ['sample-reply-ana', 'sample-desktop-applied', 'sample-obsidian-written', 'sample-obsidian-planning', 'sample-stopped', 'sample-shipped', 'sample-recap']) {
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

async function typeAndAnswer(p, text) {
  await p.page.locator('#q').fill(text);
  await p.page.waitForTimeout(80);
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
  for (const name of ['Draft the reply to Ana', 'Open the pricing notes', 'Copy the hero line']) await p.page.getByRole('button', { name }).click();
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

// ---- screenshots of every state, light and dark, 1x and 2x ----

const DAY_STATES = ['today', 'analyzing', 'warming', 'error-apikey', 'error-screenpipe', 'nothing'];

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
        await p.page.waitForTimeout(200);
        await p.shot('drag-' + name + '-' + tag);
      }
      await p.call('setData', fixture('today.json'));
      await p.page.locator('details.done-group summary').click();
      await p.page.locator('#list').evaluate((el) => { el.scrollTop = el.scrollHeight; });
      await p.shot('drag-done-' + tag);
      assert.deepEqual(realProblems(p), []);
      await p.close();
    });

    test('screenshots: command bar, ' + tag, async () => {
      const p = await openCmd({ scheme, scale });
      await p.call('askHistory', fixture('ask-history.json'));
      await p.shot('cmd-history-' + tag);
      const rid = await typeAndAnswer(p, 'pricing');
      await p.call('searchResult', fixture('search.json'), rid);
      await p.shot('cmd-compact-' + tag);
      await p.page.setViewportSize({ width: 1000, height: 600 });
      await p.call('show', { mode: 'expanded' });
      await p.shot('cmd-expanded-' + tag);
      await p.page.locator('#q').press('Enter');
      const arid = last(await p.posted(), 'ask').rid;
      for (const s of fixture('ask-steps.json')) await p.call('askProgress', s, arid);
      await p.shot('cmd-asking-' + tag);
      await p.call('askResult', fixture('ask-answer.json'), arid);
      await p.shot('cmd-answer-' + tag);
      await p.page.setViewportSize({ width: 760, height: 620 });
      await p.call('show', { mode: 'expanded', id: 'it-session', run: true });
      await p.shot('cmd-run-' + tag);
      await p.call('show', { mode: 'expanded', id: 'it-plan', run: true });
      await p.shot('cmd-run-plan-' + tag);
      await p.call('show', { mode: 'expanded', id: 'it-shipped', run: true });
      await p.shot('cmd-run-filed-' + tag);
      assert.deepEqual(realProblems(p), []);
      await p.close();
    });
  }
}
