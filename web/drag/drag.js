// The drag panel: pulled down from the dot, it unrolls the day as a tide chart
// (hours down the left, one moment per 20 minutes, agent sessions as bands, open
// items pinned at their time); released, it lists the day's items with their actions.
(function () {
  'use strict';
  const TW = window.TW;
  const T = window.Tidewell;
  const $ = (id) => document.getElementById(id);

  const PX_PER_HOUR = 40; // chart scale: 1.5 minutes a point
  const SHEET_W = 740;
  const HINT_DEPTH = 140; // a pull this deep has taught the gesture

  const state = {
    data: { items: [] },
    days: {}, // day text -> day strip result
    asked: {}, // day text -> true once loadDay was posted
    pulling: false,
    open: false,
    hint: false,
    hintSent: false,
    line: { x: 0, y: 0 },
    top: 8,
    depth: 0,
    pointer: { x: 0, y: 0 },
    expanded: {}, // item id -> evidence shown
    notes: {}, // item id -> note field shown
    doneOpen: false, // the "Done today" group is open
  };

  // ---- the day's items ----

  function items() {
    return TW.arr(state.data.items).filter((i) => TW.obj(i) && typeof i.id === 'string');
  }

  function itemTime(item) {
    const seen = Date.parse(TW.str(item.last_seen) || TW.str(item.first_seen));
    if (!isNaN(seen)) return seen;
    const span = TW.arr(item.span);
    return clockToday(TW.str(span[span.length - 1]) || TW.str(span[0]));
  }

  function startTime(item) {
    const span = TW.arr(item.span);
    const t = clockToday(TW.str(span[0]));
    if (!isNaN(t)) return t;
    return Date.parse(TW.str(item.first_seen));
  }

  function clockToday(hhmm) {
    const m = /^(\d{2}):(\d{2})$/.exec(hhmm);
    if (!m) return NaN;
    const d = new Date();
    d.setHours(+m[1], +m[2], 0, 0);
    return d.getTime();
  }

  // ---- the status of the day ----

  function renderSummary() {
    const all = items();
    const open = all.filter((i) => i.status !== 'shipped').length;
    const done = all.length - open;
    const parts = [];
    if (all.length) parts.push(open + ' open');
    if (done) parts.push(done + ' done today');
    if (TW.str(state.data.now)) parts.push('updated ' + state.data.now);
    $('summary').textContent = parts.join(' · ');
    renderBanner(all.length);
  }

  function renderBanner(count) {
    const banner = TW.clear($('banner'));
    const d = state.data;
    const status = TW.str(d.status);
    const message = TW.str(d.message);
    const add = (node) => banner.appendChild(node);
    if (status === 'analyzing') {
      const bar = TW.el(
        'div',
        { class: 'bar', attrs: { role: 'progressbar', 'aria-label': 'Reading the day' } },
        TW.el('i'),
      );
      bar.firstChild.style.width = Math.round(Math.min(1, Math.max(0, TW.num(d.progress, 0.05))) * 100) + '%';
      add(TW.el('div', { class: 'line' }, TW.el('span', { text: message || 'Reading your day…' }), bar));
    } else if (status === 'error') {
      add(
        TW.el(
          'div',
          { class: 'line' },
          TW.el('span', { class: 'error-text', text: message || errorText(TW.str(d.error)) }),
        ),
      );
      add(errorFix(TW.str(d.error)));
    } else if (status === 'warming_up' || (!count && TW.obj(d.first_look))) {
      add(
        TW.el(
          'div',
          { class: 'line' },
          TW.el('span', { text: message || (count ? '' : 'Nothing left open in this window.') }),
        ),
      );
      const look = firstLook(d.first_look);
      if (look) add(look);
    } else if (!count && status) {
      add(
        TW.el(
          'div',
          { class: 'line' },
          TW.el('span', { class: 'muted', text: message || 'Nothing left open in this window.' }),
        ),
      );
    }
    banner.hidden = !banner.firstChild;
  }

  function errorText(code) {
    if (code === 'screenpipe') return 'Can’t reach screenpipe. Open screenpipe, then refresh.';
    if (code === 'apikey') return 'Tidewell needs a way to reach Claude.';
    return 'Something went wrong while reading your day.';
  }

  function errorFix(code) {
    const row = TW.el('div', { class: 'line' });
    if (code === 'apikey' || code === 'invite') {
      const input = TW.el('input', {
        attrs: {
          type: 'password',
          autocomplete: 'off',
          spellcheck: 'false',
          'aria-label': 'Anthropic API key or invite code',
          placeholder: 'Anthropic API key or invite code',
        },
      });
      const form = TW.el(
        'form',
        {},
        input,
        TW.el('button', { class: 'btn primary', text: 'Save', attrs: { type: 'submit' } }),
      );
      form.addEventListener('submit', (e) => {
        e.preventDefault();
        const key = input.value.trim();
        if (!key) return;
        TW.post('setApiKey', { key: key });
        input.value = '';
      });
      row.appendChild(form);
    } else {
      row.appendChild(TW.button('Try again', () => TW.post('refresh'), 'primary'));
    }
    row.appendChild(TW.button('Settings…', () => TW.post('openSettings'), 'quiet'));
    return row;
  }

  function firstLook(value) {
    const look = TW.obj(value);
    if (!look) return null;
    const box = TW.el('div', { class: 'line' });
    const apps = TW.arr(look.apps)
      .filter((a) => typeof a === 'string')
      .slice(0, 8);
    if (apps.length) {
      box.appendChild(TW.el('span', { class: 'meta', text: 'Seen so far:' }));
      const list = TW.el('span', { class: 'look-apps' });
      for (const a of apps) list.appendChild(TW.el('span', { class: 'look-app' }, TW.icon(TW.icons, a), a));
      box.appendChild(list);
    }
    const last = TW.obj(look.last);
    if (last && TW.str(last.app)) {
      const text =
        'Last moment: ' + TW.str(last.t) + ' in ' + last.app + (TW.str(last.window) ? ' — ' + last.window : '');
      box.appendChild(TW.el('span', { class: 'meta', text: text }));
    }
    return box.firstChild ? box : null;
  }

  // ---- item cards ----

  function renderList() {
    const list = TW.clear($('list'));
    const all = items();
    // A use-case card stays in view whatever its status: its next action is the user's.
    const isDone = (i) => i.status === 'shipped' && !TW.obj(i.usecase);
    const open = all.filter((i) => !isDone(i)).sort((a, b) => itemTime(b) - itemTime(a));
    const done = all.filter(isDone).sort((a, b) => itemTime(b) - itemTime(a));
    if (!open.length && !done.length) {
      // The banner already says why the day is empty; the list only fills the space.
      const status = TW.str(state.data.status);
      if (status === 'ok' || !status)
        list.appendChild(TW.el('div', { class: 'empty-note', text: 'Nothing left open in this window.' }));
      return;
    }
    for (const item of open) list.appendChild(card(item));
    if (done.length) {
      // Open stays open across pushes of the day.
      const group = TW.el(
        'details',
        { class: 'done-group', on: { toggle: () => (state.doneOpen = group.open) } },
        TW.el('summary', { text: 'Done today (' + done.length + ')' }),
      );
      group.open = state.doneOpen;
      for (const item of done) group.appendChild(card(item));
      list.appendChild(group);
    }
  }

  function card(item) {
    const id = item.id;
    const node = TW.el('article', {
      class: 'card',
      attrs: { tabindex: '0', 'data-id': id, 'aria-label': TW.str(item.title) },
    });
    const top = TW.el(
      'div',
      { class: 'top' },
      TW.icon(TW.icons, TW.str(item.app), 18),
      TW.el('div', { class: 'title', text: TW.str(item.title) }),
    );
    const badge = statusBadge(item);
    if (badge) top.appendChild(badge);
    node.appendChild(top);
    if (TW.str(item.say)) node.appendChild(TW.el('div', { class: 'say', text: item.say }));
    if (TW.str(item.step)) node.appendChild(TW.el('div', { class: 'step' }, TW.el('b', { text: 'Next: ' }), item.step));
    node.appendChild(whereLine(item));
    const uc = TW.obj(item.usecase);
    if (uc) node.appendChild(useCase(item, uc));
    const run = TW.obj(item.run);
    if (run) {
      const r = runBlock(item, run);
      if (r) node.appendChild(r);
    }
    const deliv = TW.obj(item.deliverable);
    if (deliv) node.appendChild(deliverable(item, deliv));
    const filing = TW.filing(item, state.data.items);
    if (filing) node.appendChild(filing);
    const ev = evidence(item);
    if (ev) node.appendChild(ev);
    if (!uc && item.status === 'unfinished') node.appendChild(actions(item));
    if (state.notes[id]) node.appendChild(noteField(id));
    return node;
  }

  function statusBadge(item) {
    if (item.status === 'running') return TW.el('span', { class: 'badge run', text: 'Running' });
    if (TW.obj(item.usecase)) return null; // its note says where it stands
    if (item.status === 'shipped')
      return TW.el('span', { class: 'badge done', text: TW.str(item.who) === 'me' ? 'Done by you' : 'Drafted' });
    const due = TW.parseDay(item.due);
    if (due) {
      const days = Math.round((due - TW.parseDay(TW.dayText(new Date()))) / 86400000);
      const label =
        days < 0
          ? 'Overdue'
          : days === 0
            ? 'Due today'
            : days === 1
              ? 'Due tomorrow'
              : 'Due ' + due.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric' });
      return TW.el('span', { class: 'badge due', text: label });
    }
    return null;
  }

  function whereLine(item) {
    const parts = [];
    const app = TW.str(item.app);
    const where = TW.str(item.where);
    const span = TW.arr(item.span).filter((s) => typeof s === 'string');
    if (app) parts.push(app);
    if (where && where !== app) parts.push(where);
    if (span.length) parts.push(span[0] === span[span.length - 1] ? span[0] : span[0] + '–' + span[span.length - 1]);
    return TW.el('div', { class: 'where meta', text: parts.join(' · ') });
  }

  function runBlock(item, run) {
    const id = item.id;
    const box = TW.el('div', { class: 'run' });
    const plan = TW.obj(run.plan);
    if (item.status === 'running') {
      const bar = TW.el('div', { class: 'bar', attrs: { role: 'progressbar', 'aria-label': 'Progress' } }, TW.el('i'));
      bar.firstChild.style.width = Math.round(Math.min(1, Math.max(0.02, TW.num(run.progress, 0.04))) * 100) + '%';
      box.appendChild(bar);
      const steps = TW.arr(run.steps).filter(TW.obj);
      const last = steps[steps.length - 1];
      const left = TW.num(run.left_min, null);
      const line = [last ? TW.str(last.label) : 'Starting…'];
      if (left !== null && left > 0) line.push('about ' + Math.ceil(left) + ' min left');
      box.appendChild(TW.el('div', { class: 'meta', text: line.join(' · ') }));
    }
    if (plan && TW.str(plan.state) === 'proposed') box.appendChild(planBlock(id, plan));
    if (item.status !== 'running' && TW.str(run.error))
      box.appendChild(TW.el('div', { class: 'error-text', text: run.error }));
    if (item.status !== 'running' && run.stopped === true)
      box.appendChild(TW.el('div', { class: 'meta', text: 'Stopped' + (TW.str(run.ended) ? ' at ' + run.ended : '') }));
    const row = TW.el('div', { class: 'actions' });
    if (item.status === 'running') {
      row.appendChild(TW.button('Watch', () => TW.post('openRun', { id: id })));
      row.appendChild(TW.button('Stop', () => TW.post('stop', { id: id }), 'quiet'));
    }
    if (TW.obj(run.terminal))
      row.appendChild(TW.button('Show terminal', () => TW.post('focusTerminal', { id: id }), 'quiet'));
    if (row.firstChild) box.appendChild(row);
    return box.firstChild ? box : null;
  }

  function planBlock(id, plan) {
    const box = TW.el(
      'div',
      { class: 'run' },
      TW.el('div', { class: 'meta', text: TW.str(plan.summary) || 'A plan is ready for your approval.' }),
    );
    const list = TW.el('ol', { class: 'steps' });
    for (const s of TW.arr(plan.steps).filter(TW.obj)) {
      list.appendChild(
        TW.el(
          'li',
          { class: 'plan-step' },
          TW.el(
            'div',
            {},
            TW.el('div', { text: TW.str(s.what) }),
            TW.el('div', { class: 'tool', text: TW.str(s.server) + ' · ' + TW.str(s.tool) }),
            TW.str(s.why) ? TW.el('div', { class: 'meta', text: s.why }) : null,
          ),
        ),
      );
    }
    box.appendChild(list);
    box.appendChild(
      TW.el(
        'div',
        { class: 'actions' },
        TW.button('Run this plan', () => TW.post('agentRun', { id: id }), 'primary'),
        TW.button('Dismiss', () => TW.post('stop', { id: id }), 'quiet'),
      ),
    );
    return box;
  }

  function deliverable(item, deliv) {
    const id = item.id;
    const box = TW.el('div', { class: 'run' }, TW.el('div', { class: 'deliv', text: TW.str(deliv.preview) }));
    const row = TW.el(
      'div',
      { class: 'actions' },
      TW.button('Open', () => TW.post('openDeliverable', { id: id })),
      TW.button('Copy', () => TW.post('copyDeliverable', { id: id })),
    );
    if (item.kind === 'email' || item.kind === 'message')
      row.appendChild(TW.button('Open e-mail draft', () => TW.post('openDraft', { id: id })));
    const file = TW.fileButton(item);
    if (file) row.appendChild(file);
    box.appendChild(row);
    return box;
  }

  function useCase(item, uc) {
    const id = item.id;
    const s = TW.str(uc.state);
    const box = TW.el('div', { class: 'run' });
    if (TW.str(uc.note)) box.appendChild(TW.el('div', { class: 'meta', text: uc.note }));
    const groups = TW.arr(uc.groups).filter(TW.obj);
    if (s === 'planned' && groups.length) {
      const list = TW.el('ul', { class: 'groups' });
      for (const g of groups) {
        const n = TW.arr(g.files).length;
        list.appendChild(
          TW.el('li', {
            text:
              TW.str(g.name) + ' — ' + n + (n === 1 ? ' file' : ' files') + (TW.str(g.why) ? ' (' + g.why + ')' : ''),
          }),
        );
      }
      box.appendChild(list);
    }
    const row = TW.el('div', { class: 'actions' });
    const desktop = item.kind === 'desktop';
    if (s === 'found' || s === 'failed' || s === 'undone')
      row.appendChild(
        TW.button(desktop ? 'Propose folders' : 'Write loose ends', () => TW.post('launch', { id: id }), 'primary'),
      );
    if (s === 'planned')
      row.appendChild(TW.button(desktop ? 'Apply' : 'Write note', () => TW.post('apply', { id: id }), 'primary'));
    if (s === 'written') row.appendChild(TW.button('Update note', () => TW.post('apply', { id: id })));
    if (s === 'applied' && desktop) row.appendChild(TW.button('Undo', () => TW.post('undo', { id: id })));
    if (s === 'planning' || s === 'applying')
      row.appendChild(TW.el('span', { class: 'meta', text: s === 'planning' ? 'Working on it…' : 'Applying…' }));
    if (row.firstChild) box.appendChild(row);
    return box;
  }

  function evidence(item) {
    const list = TW.arr(item.evidence).filter(TW.obj);
    if (!list.length) return null;
    const id = item.id;
    const box = TW.el('div', { class: 'run' });
    const chips = TW.el('div', { class: 'ev' });
    for (const e of list)
      chips.appendChild(
        TW.el(
          'span',
          { class: 'chip', attrs: { 'aria-hidden': 'true' } },
          TW.icon(TW.icons, TW.str(e.app), 14),
          TW.str(e.t) + ' ' + TW.str(e.app),
        ),
      );
    const open = !!state.expanded[id];
    const toggle = TW.button(
      open ? 'Hide evidence' : 'Evidence',
      () => {
        state.expanded[id] = !open;
        rerenderCard(id);
      },
      'quiet',
      { attrs: { type: 'button', 'aria-expanded': String(open) } },
    );
    chips.appendChild(toggle);
    box.appendChild(chips);
    if (open) {
      const quotes = TW.el('div', { class: 'ev-list' });
      for (const e of list) {
        quotes.appendChild(
          TW.el(
            'div',
            { class: 'ev-item' },
            TW.thumbImg(e.thumb),
            TW.el(
              'div',
              {},
              TW.el('div', { class: 'meta', text: TW.str(e.t) + ' · ' + TW.str(e.app) }),
              TW.el('div', { class: 'q', text: '“' + TW.str(e.quote) + '”' }),
            ),
          ),
        );
      }
      box.appendChild(quotes);
    }
    return box;
  }

  function actions(item) {
    const id = item.id;
    return TW.el(
      'div',
      { class: 'actions hover-only' },
      TW.button('Launch', () => TW.post('launch', { id: id }), 'primary'),
      TW.button(state.notes[id] ? 'Hide note' : 'Add note', () => {
        state.notes[id] = !state.notes[id];
        rerenderCard(id);
        if (state.notes[id]) {
          const f = document.querySelector('.card[data-id="' + CSS.escape(id) + '"] .note-field');
          if (f) f.focus();
        }
      }),
      TW.button('Open in Claude Code', () => TW.post('openInClaudeCode', { id: id })),
      TW.button('Copy context', () => TW.post('copyContext', { id: id }), 'quiet'),
      TW.button('Ask', () => TW.post('openCommandBar', { id: id }), 'quiet'),
    );
  }

  const noteTexts = {};
  const noteTimers = {};
  function noteField(id) {
    const field = TW.el('textarea', {
      class: 'note-field',
      attrs: {
        'aria-label': 'A note for the draft',
        placeholder: 'A note for the draft (what to stress, who it is for)…',
        maxlength: '2000',
      },
    });
    field.value = noteTexts[id] || '';
    field.addEventListener('input', () => {
      noteTexts[id] = field.value;
      clearTimeout(noteTimers[id]);
      noteTimers[id] = setTimeout(() => TW.post('launchContext', { id: id, text: TW.cut(field.value, 2000) }), 300);
    });
    return field;
  }

  function rerenderCard(id) {
    const old = document.querySelector('.card[data-id="' + CSS.escape(id) + '"]');
    const item = items().find((i) => i.id === id);
    if (!old || !item) return;
    const fresh = card(item);
    old.replaceWith(fresh);
    fresh.focus({ preventScroll: true });
  }

  // ---- the tide chart ----

  function nowMs() {
    return Date.now();
  }

  // The chart's top edge is the end of the current hour, so hour rows never overlap.
  function chartRef(now) {
    const d = new Date(now);
    d.setMinutes(0, 0, 0);
    return d.getTime() + 3600000;
  }

  // Chart y of a moment: points below the chart's top edge.
  function yOf(t, now) {
    return ((chartRef(now) - t) / 3600000) * PX_PER_HOUR;
  }

  function startOfDay(d) {
    return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  }

  function renderChart() {
    const inner = TW.clear($('chartInner'));
    const now = nowMs();
    const today = new Date(now);
    const hourTop = new Date(now);
    hourTop.setMinutes(0, 0, 0);
    let bottom = 0;
    const days = loadedDays(today);
    for (const day of days) {
      const dayStart = startOfDay(day.date);
      const dayEnd = Math.min(now, dayStart + 86400000);
      if (TW.dayText(day.date) !== TW.dayText(today)) {
        const y = yOf(dayEnd, now);
        inner.appendChild(place(TW.el('div', { class: 'daysep', text: TW.dayLabel(day.date, today) }), y));
      }
      for (let h = new Date(dayEnd - 1).getHours(); h >= 0; h--) {
        const t = dayStart + h * 3600000;
        inner.appendChild(place(hourRow(day, t, now), yOf(t + 3600000, now)));
      }
      bottom = yOf(dayStart, now);
      for (const a of TW.arr(day.result && day.result.agents).filter(TW.obj)) inner.appendChild(band(a, day.date, now));
    }
    inner.appendChild(place(TW.el('div', { class: 'nowmark', attrs: { 'aria-hidden': 'true' } }), yOf(now, now)));
    for (const item of items()) {
      if (item.status === 'shipped') continue;
      const t = startTime(item);
      if (isNaN(t)) continue;
      const y = yOf(t, now);
      inner.appendChild(place(TW.el('div', { class: 'pin', title: TW.str(item.title) }), y - 5));
      inner.appendChild(place(TW.el('div', { class: 'pinlabel', text: TW.str(item.title) }), y - 11));
    }
    inner.style.height = Math.ceil(bottom + 24) + 'px';
    const todayResult = state.days[TW.dayText(today)];
    if (todayResult && TW.str(todayResult.status) === 'error') {
      inner.appendChild(TW.el('div', { class: 'chart-empty', text: 'The recorder could not be read for this day.' }));
    }
  }

  function loadedDays(today) {
    const out = [{ date: today, result: state.days[TW.dayText(today)] }];
    for (let i = 1; i < 8; i++) {
      const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
      const key = TW.dayText(d);
      if (!state.asked[key]) break;
      out.push({ date: d, result: state.days[key] });
    }
    return out;
  }

  function place(node, y) {
    node.style.top = Math.round(y) + 'px';
    return node;
  }

  function hourRow(day, t, now) {
    const row = TW.el('div', { class: 'hour' }, TW.el('span', { class: 'h', text: TW.hhmm(new Date(t)) }));
    const moments = TW.arr(day.result && day.result.moments).filter(TW.obj);
    for (let s = 0; s < 3; s++) {
      const from = t + s * 1200000;
      if (from > now) {
        row.appendChild(TW.el('span', { class: 'slot empty', attrs: { 'aria-hidden': 'true' } }));
        continue;
      }
      const m = moments.find((x) => {
        const at = Date.parse(TW.str(x.ts));
        return at >= from && at < from + 1200000;
      });
      row.appendChild(m ? slot(m) : TW.el('span', { class: 'slot empty', attrs: { 'aria-hidden': 'true' } }));
    }
    return row;
  }

  function slot(m) {
    const app = TW.str(m.app);
    const label = TW.str(m.t) + ' · ' + app + (TW.str(m.title) ? ' — ' + m.title : '');
    const b = TW.el('button', {
      class: 'slot',
      title: label,
      attrs: { type: 'button', 'aria-label': label },
      on: { click: () => app && TW.post('openApp', { app: TW.cut(app.trim(), 120) }) },
    });
    b.appendChild(TW.thumbImg(m.thumb));
    b.appendChild(TW.icon(TW.icons, app, 14));
    return b;
  }

  function band(a, date, now) {
    const base = startOfDay(date);
    const t0 = clockOn(base, TW.str(a.start));
    const t1 = clockOn(base, TW.str(a.end));
    const label = TW.str(a.name) + ' (' + TW.str(a.agent) + ', ' + TW.str(a.start) + '–' + TW.str(a.end) + ')';
    const node = TW.el('div', {
      class: 'band ' + (a.agent === 'claude' ? 'claude' : 'codex'),
      title: label,
      attrs: { role: 'img', 'aria-label': label },
    });
    if (isNaN(t0) || isNaN(t1)) return node;
    const y0 = yOf(Math.min(Math.max(t0, t1), now), now);
    const y1 = yOf(Math.min(t0, t1), now);
    node.style.height = Math.max(6, Math.round(y1 - y0)) + 'px';
    return place(node, y0);
  }

  function clockOn(base, hhmm) {
    const m = /^(\d{2}):(\d{2})$/.exec(hhmm);
    return m ? base + (+m[1] * 60 + +m[2]) * 60000 : NaN;
  }

  function requestDay(date) {
    const key = TW.dayText(date);
    if (state.asked[key]) return;
    state.asked[key] = true;
    TW.post('loadDay', { date: key });
  }

  // ---- the pull ----

  function layoutSheet() {
    const sheet = $('sheet');
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    const left = Math.round(Math.min(Math.max(state.line.x - SHEET_W + 180, 12), vw - SHEET_W - 12));
    const maxH = Math.max(0, vh - state.top - 12);
    const h = state.open ? Math.min(maxH, 760) : Math.min(maxH, Math.max(0, state.depth));
    sheet.style.left = left + 'px';
    sheet.style.top = state.top + 'px';
    sheet.style.height = h + 'px';
    sheet.hidden = h < 1;
    sendGlass(left, state.top, SHEET_W, h);
  }

  let lastGlass = '';
  function sendGlass(x, y, w, h) {
    const key = [x, y, w, h].join(',');
    if (key === lastGlass) return;
    lastGlass = key;
    TW.post('glass', { x: x, y: y, w: w, h: h, a: h > 1 ? 1 : 0 });
  }

  function drawLine(x, y) {
    const l = $('lineStroke');
    l.setAttribute('x1', state.line.x);
    l.setAttribute('y1', Math.max(state.line.y, 0));
    l.setAttribute('x2', x);
    l.setAttribute('y2', y);
    const k = $('lineKnob');
    k.setAttribute('cx', x);
    k.setAttribute('cy', y);
  }

  function scrubLabel(x, y) {
    const box = $('scrub');
    if (state.open || state.depth < 24) {
      box.hidden = true;
      return;
    }
    const now = nowMs();
    const t = new Date(Math.min(now, chartRef(now) - (Math.max(0, y - chartTop()) / PX_PER_HOUR) * 3600000));
    $('scrubTime').textContent = TW.hhmm(t);
    $('scrubDay').textContent = TW.dayLabel(t, new Date(now));
    box.hidden = false;
    box.style.left = Math.round(x + 14) + 'px';
    box.style.top = Math.round(y - 12) + 'px';
    if (TW.dayText(t) !== TW.dayText(new Date(now))) requestDay(t);
  }

  function chartTop() {
    return state.top + $('head').offsetHeight;
  }

  function showHint(x, y) {
    const hint = $('hint');
    if (!state.hint || state.open) {
      hint.hidden = true;
      return;
    }
    hint.hidden = false;
    hint.style.left = Math.round(x + 16) + 'px';
    hint.style.top = Math.round(y + 14) + 'px';
    if (state.depth >= HINT_DEPTH && !state.hintSent) {
      state.hintSent = true;
      TW.post('pullHintSeen');
    }
  }

  T.drag = function (e) {
    const ev = TW.obj(e);
    if (!ev) return;
    const x = TW.num(ev.x, 0);
    const y = TW.num(ev.y, 0);
    if (ev.phase === 'start') {
      state.pulling = true;
      state.open = false;
      document.body.classList.remove('open');
      state.line = { x: TW.num(ev.lineX, x), y: TW.num(ev.lineY, 0) };
      state.top = Math.max(0, TW.num(ev.inset, 0)) + 8;
      state.hint = ev.hint === true;
      requestDay(new Date());
      TW.post('pullOpened');
      render();
    }
    if (!state.pulling) return;
    state.pointer = { x: x, y: y };
    state.depth = y - state.top;
    if (ev.phase === 'end') {
      state.pulling = false;
      state.open = true;
      document.body.classList.add('open');
      $('hint').hidden = true;
      $('scrub').hidden = true;
      layoutSheet();
      const first = document.querySelector('.card');
      if (first) first.focus({ preventScroll: true });
      return;
    }
    drawLine(x, y);
    layoutSheet();
    scrubLabel(x, y);
    showHint(x, y);
  };

  T.hidden = function () {
    state.pulling = false;
    state.open = false;
    state.depth = 0;
    document.body.classList.remove('open');
    $('sheet').hidden = true;
    $('hint').hidden = true;
    $('scrub').hidden = true;
    drawLine(state.line.x, state.line.y);
    lastGlass = '';
  };

  // ---- calls from the application ----

  function render() {
    renderSummary();
    renderList();
    renderChart();
    $('dayLabel').textContent = 'Today';
    const apps = [];
    for (const i of items()) {
      apps.push(TW.str(i.app));
      for (const e of TW.arr(i.evidence)) if (TW.obj(e)) apps.push(TW.str(e.app));
      if (TW.str(i.obsidian)) apps.push('Obsidian');
    }
    const look = TW.obj(state.data.first_look);
    if (look) {
      apps.push(...TW.arr(look.apps));
      if (TW.obj(look.last)) apps.push(look.last.app);
    }
    TW.wantIcons(apps);
  }

  T.setData = function (data) {
    const d = TW.obj(data);
    if (!d) return; // a payload that could not be made keeps what is shown
    state.data = d;
    TW.mergeIcons(d.icons);
    render();
  };

  T.setDay = function (day) {
    const d = TW.obj(day);
    if (!d || !TW.parseDay(d.day)) return;
    state.days[d.day] = d;
    renderChart();
    const apps = TW.arr(d.moments)
      .filter(TW.obj)
      .map((m) => TW.str(m.app));
    TW.wantIcons(apps);
  };

  T.setIcons = function (map) {
    TW.mergeIcons(map);
    render();
  };

  // ---- keyboard and header ----

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      TW.post('close');
      return;
    }
    if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && e.target.classList && e.target.classList.contains('card')) {
      e.preventDefault();
      const cards = Array.from(document.querySelectorAll('.card')).filter((c) => c.offsetParent);
      const i = cards.indexOf(e.target) + (e.key === 'ArrowDown' ? 1 : -1);
      if (cards[i]) cards[i].focus();
    }
  });

  function init() {
    $('refreshBtn').addEventListener('click', () => TW.post('refresh'));
    $('closeBtn').addEventListener('click', () => TW.post('close'));
    $('askBtn').addEventListener('click', () => TW.post('openCommandBar'));
    const seed = TW.obj(window.__TIDEWELL_DATA__);
    if (seed) T.setData(seed);
    TW.post('ready');
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
