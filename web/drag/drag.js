// The drag panel: pulled down from the dot, it unrolls the day as a tide chart
// (hours down the left, one moment per 20 minutes, agent sessions as bands, open
// items pinned at their time); released, it lists the day's items with their actions.
// Every push of the day is patched into what is shown (TW.patch).
(function () {
  'use strict';
  const TW = window.TW;
  const T = window.Tidewell;
  const $ = (id) => document.getElementById(id);

  const PX_PER_HOUR = 40; // chart scale: 1.5 minutes a point
  const DAY_GAP = 26; // room for the label of an earlier day above its last hour
  const NOTE_H = 44; // room for a note of two lines at the top of the chart
  const HINT_DEPTH = 140; // a pull this deep, with the hint in view, has taught the gesture
  const BESIDE = 14; // the pointer's labels keep this far from it
  const EDGE = 8; // and this far inside the panel's edges
  const LABEL_H = 20; // an item's label beside its pin (drag.css gives it this height)
  const LABEL_GAP = 2; // between two labels stacked below each other
  // The cards a list shows at first, and shows more by; the labels the chart pins. A day
  // of thousands of items would otherwise hold the page for many seconds while it is
  // drawn and laid out; what is not shown is counted where it would be.
  const ITEMS_AT_ONCE = 50;
  const NOTHING_LEFT = 'Nothing left open in this window.';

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
    hold: 0, // the number of the application's hold this page last took, with a pull's start or end
    answered: 0, // the hold this page last answered
    size: { w: 0, h: 0, resized: false, from: { w: 0, h: 0 } }, // the panel's at the pull's start
    firstCardWanted: false, // opened before any card came: the first to come takes the keyboard
    expanded: {}, // item id -> evidence shown
    notes: {}, // item id -> note field shown
    noteTexts: {}, // item id -> the note typed so far
    doneOpen: false, // the "Done today" group is open
    shown: { open: ITEMS_AT_ONCE, done: ITEMS_AT_ONCE }, // cards listed of each group
    selected: '', // the card whose actions stay shown: the one last clicked or reached by keyboard
    keyNotSaved: '', // why the key or invite last sent was not saved
  };

  // ---- the day's items ----

  function items() {
    return TW.arr(state.data.items).filter((i) => TW.obj(i) && typeof i.id === 'string');
  }

  function itemTime(item) {
    const seen = Date.parse(TW.str(item.last_seen) || TW.str(item.first_seen));
    if (!isNaN(seen)) return seen;
    const span = TW.arr(item.span);
    return spanTime(item, TW.str(span[span.length - 1]) || TW.str(span[0]));
  }

  function startTime(item) {
    const span = TW.arr(item.span);
    const t = spanTime(item, TW.str(span[0]));
    if (!isNaN(t)) return t;
    return Date.parse(TW.str(item.first_seen));
  }

  // The moment a time of the item's span names: on the day the span belongs to, which
  // is today unless the item says otherwise (one left open yesterday evening).
  function spanTime(item, hhmm) {
    const day = TW.parseDay(item.day);
    return clockOn(day ? day.getTime() : startOfDay(new Date(nowMs())), hhmm);
  }

  // The moment the wall clock reads hh:mm on the day starting at `base`; on a day the
  // clocks change, not `base` plus so many minutes.
  function clockOn(base, hhmm) {
    const m = /^(\d{2}):(\d{2})$/.exec(hhmm);
    if (!m) return NaN;
    const d = new Date(base);
    d.setHours(+m[1], +m[2], 0, 0);
    return d.getTime();
  }

  // A use-case card stays in view whatever its status: its next action is the user's.
  const isDone = (i) => i.status === 'shipped' && !TW.obj(i.usecase);

  // ---- the status of the day ----

  function summaryText(all) {
    const open = all.filter((i) => i.status !== 'shipped').length;
    const done = all.length - open;
    const parts = [];
    if (all.length) parts.push(open + ' open');
    if (done) parts.push(done + ' done today');
    if (TW.str(state.data.now)) parts.push('updated ' + state.data.now);
    return parts.join(' · ');
  }

  const line = (key, ...children) => TW.el('div', { class: 'line', key: key }, ...children);

  // The words of the banner's status line, '' when it has none: the application's
  // message while it warms up or for a read day that holds no item, else that nothing
  // is left open. Loading, reading and errors have lines of their own.
  function statusWords(count) {
    const d = state.data;
    const status = TW.str(d.status);
    if (status === 'loading' || status === 'analyzing' || status === 'error') return '';
    if (count ? status !== 'warming_up' : !status && !TW.obj(d.first_look)) return '';
    return TW.str(d.message) || (count ? '' : NOTHING_LEFT);
  }

  // The status line of the whole day, above the chart and the list.
  function bannerNodes(count) {
    const d = state.data;
    const status = TW.str(d.status);
    const message = TW.str(d.message);
    // The application is still reading the day file: the day is not known yet.
    if (status === 'loading') return [line('loading', TW.el('span', { text: 'Loading your day…' }))];
    if (status === 'analyzing') {
      const bar = TW.el(
        'div',
        { class: 'bar', attrs: { role: 'progressbar', 'aria-label': 'Reading the day' } },
        TW.el('i'),
      );
      bar.firstChild.style.width = Math.round(Math.min(1, Math.max(0, TW.num(d.progress, 0.05))) * 100) + '%';
      return [line('analyzing', TW.el('span', {}, message ? TW.field(message) : 'Reading your day…'), bar)];
    }
    if (status === 'error') {
      const code = TW.str(d.error);
      return [
        line('error', TW.el('span', { class: 'error-text' }, errorText(code, message))),
        errorFix(code),
        needsClaude(code) && state.keyNotSaved
          ? line('notSaved', TW.el('span', { class: 'error-text' }, 'Not saved. ', TW.field(state.keyNotSaved), '.'))
          : null,
      ];
    }
    const text = statusWords(count);
    if (status === 'warming_up' || (!count && TW.obj(d.first_look))) {
      return [text ? line('status', TW.el('span', {}, TW.field(text))) : null, firstLook(d.first_look)];
    }
    if (!count && status) {
      return [line('status', TW.el('span', { class: 'muted' }, TW.field(text)))];
    }
    return [];
  }

  // The errors the user fixes by giving Tidewell a way to reach Claude.
  const needsClaude = (code) => code === 'apikey' || code === 'invite';

  // The day's error in plain words (a text or a field). The missing route to Claude is
  // said in the page's own words: it names both things the field below takes.
  function errorText(code, message) {
    if (needsClaude(code))
      return 'Tidewell can’t reach Claude yet. Paste an Anthropic API key or an invite code, or install Claude Code.';
    if (message) return TW.field(message);
    if (code === 'screenpipe') return 'Can’t reach screenpipe. Open screenpipe, then refresh.';
    return 'Something went wrong while reading your day.';
  }

  function errorFix(code) {
    const row = line('fix');
    if (needsClaude(code)) {
      const input = TW.el('input', {
        key: 'key',
        attrs: {
          name: 'key',
          type: 'password',
          autocomplete: 'off',
          spellcheck: 'false',
          'aria-label': 'Anthropic API key or invite code',
          placeholder: 'Anthropic API key or invite code',
        },
      });
      row.appendChild(
        TW.el(
          'form',
          { key: 'keyForm', attrs: { 'data-form': 'apiKey' } },
          input,
          TW.el('button', { class: 'btn primary', text: 'Save', attrs: { type: 'submit' } }),
        ),
      );
    } else {
      row.appendChild(TW.button('Try again', 'refresh', {}, 'primary'));
    }
    row.appendChild(TW.button('Settings…', 'openSettings', {}, 'quiet'));
    return row;
  }

  function firstLook(value) {
    const look = TW.obj(value);
    if (!look) return null;
    const box = line('look');
    const apps = TW.arr(look.apps)
      .filter((a) => typeof a === 'string')
      .slice(0, 8);
    if (apps.length) {
      box.appendChild(TW.el('span', { class: 'meta', text: 'Seen so far:' }));
      const list = TW.el('span', { class: 'look-apps' });
      for (const a of apps) list.appendChild(TW.el('span', { class: 'look-app' }, TW.icon(TW.icons, a), TW.field(a)));
      box.appendChild(list);
    }
    const last = TW.obj(look.last);
    if (last && TW.str(last.app)) {
      box.appendChild(
        TW.el(
          'span',
          { class: 'meta' },
          'Last moment: ',
          TW.field(last.t),
          ' in ',
          TW.joined([last.app, last.window], ' — '),
        ),
      );
    }
    return box.firstChild ? box : null;
  }

  // What the list pane says while the day has no items: what is going on and where
  // the items will appear. The banner above says the rest once.
  function emptyNote() {
    const status = TW.str(state.data.status);
    let text = '';
    if (status === 'loading') text = 'Your day is still loading. The things you left open will appear here.';
    else if (status === 'analyzing') text = 'Reading your day. The things you left open will appear here.';
    else if (status === 'error' && TW.str(state.data.error) === 'screenpipe')
      text = 'Your open items will appear here once screenpipe can be read.';
    else if (status === 'error' && needsClaude(TW.str(state.data.error)))
      text = 'Your open items will appear here once Tidewell can reach Claude.';
    else if (status === 'error') text = 'Your open items will appear here once the day can be read.';
    else if (status === 'warming_up') text = 'Your open items will appear here after the first read of your day.';
    else if (!statusWords(0).includes(NOTHING_LEFT)) text = NOTHING_LEFT;
    else text = 'The things you leave open will appear here.';
    return TW.el('div', { class: 'empty-note', key: 'empty', text: text });
  }

  // ---- item cards ----

  function listNodes() {
    const all = items();
    const open = all.filter((i) => !isDone(i)).sort((a, b) => itemTime(b) - itemTime(a));
    const done = all.filter(isDone).sort((a, b) => itemTime(b) - itemTime(a));
    if (!all.length) return [emptyNote()];
    const nodes = firstCards(open, 'open');
    if (done.length) {
      const group = TW.el(
        'details',
        { class: 'done-group', key: 'done' },
        TW.el('summary', { text: 'Done today (' + done.length + ')' }),
        ...firstCards(done, 'done'),
      );
      group.open = state.doneOpen;
      nodes.push(group);
    }
    return nodes;
  }

  // The cards of the group's first items, then a button that shows more when some are
  // left out, saying how many.
  function firstCards(list, group) {
    const shown = state.shown[group];
    const nodes = list.slice(0, shown).map(card);
    if (list.length > shown) {
      const more = Math.min(ITEMS_AT_ONCE, list.length - shown);
      const label = 'Show ' + more + ' more (' + (list.length - shown) + ' not shown)';
      nodes.push(
        TW.el('div', { class: 'more', key: 'more' }, TW.button(label, 'moreCards', { group: group }, 'quiet')),
      );
    }
    return nodes;
  }

  function card(item) {
    const id = item.id;
    const uc = TW.obj(item.usecase);
    const run = TW.obj(item.run);
    const deliv = TW.obj(item.deliverable);
    const top = TW.el(
      'div',
      { class: 'top', key: 'top' },
      TW.icon(TW.icons, TW.str(item.app), 18),
      TW.el('div', { class: 'title' }, TW.field(item.title)),
      statusBadge(item),
    );
    return TW.el(
      'article',
      {
        class: 'card' + (state.selected === id ? ' selected' : ''),
        key: id,
        attrs: { tabindex: '0', 'data-id': id, 'aria-label': TW.str(item.title) },
      },
      top,
      TW.str(item.say) ? TW.el('div', { class: 'say', key: 'say' }, TW.field(item.say)) : null,
      // A finished item's next step is behind it.
      TW.str(item.step) && !isDone(item)
        ? TW.el('div', { class: 'step', key: 'step' }, TW.el('b', { text: 'Next: ' }), TW.field(item.step))
        : null,
      whereLine(item),
      uc ? useCase(item, uc) : null,
      run ? runBlock(item, run) : null,
      deliv ? deliverable(item, deliv) : null,
      TW.filing(item, state.data.items),
      evidence(item),
      !uc && item.status === 'unfinished' ? actions(item) : null,
      TW.notDoneLine(id),
      state.notes[id] ? noteField(id) : null,
    );
  }

  function statusBadge(item) {
    if (item.status === 'running') return TW.el('span', { class: 'badge run', text: 'Running' });
    if (TW.obj(item.usecase)) return null; // its note says where it stands
    if (item.status === 'shipped')
      return TW.el('span', { class: 'badge done', text: TW.str(item.who) === 'me' ? 'Done by you' : 'Drafted' });
    const due = TW.parseDay(item.due);
    if (due) {
      const days = TW.daysBetween(new Date(), due);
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
    const app = TW.str(item.app);
    const where = TW.str(item.where);
    const span = TW.arr(item.span).filter((s) => typeof s === 'string');
    const end = span[span.length - 1];
    const times = TW.joined(span[0] === end ? [span[0]] : [span[0], end], '–');
    const line = TW.joined([app, where !== app ? where : ''], ' · ') || TW.el('span');
    if (times) line.append(...(line.firstChild ? [' · '] : []), times);
    return TW.el('div', { class: 'where meta', key: 'where' }, line);
  }

  function runBlock(item, run) {
    const id = item.id;
    const running = item.status === 'running';
    const box = TW.el('div', { class: 'run', key: 'run' });
    if (running) {
      const bar = TW.el(
        'div',
        { class: 'bar', key: 'bar', attrs: { role: 'progressbar', 'aria-label': 'Progress' } },
        TW.el('i'),
      );
      bar.firstChild.style.width = Math.round(Math.min(1, Math.max(0.02, TW.num(run.progress, 0.04))) * 100) + '%';
      box.appendChild(bar);
      const steps = TW.arr(run.steps).filter(TW.obj);
      const last = steps[steps.length - 1];
      const left = TW.num(run.left_min, null);
      box.appendChild(
        TW.el(
          'div',
          { class: 'meta', key: 'latest' },
          last ? TW.field(last.label) : 'Starting…',
          left !== null && left > 0 ? ' · about ' + Math.ceil(left) + ' min left' : null,
        ),
      );
    }
    const plan = TW.proposedPlan(item);
    if (plan) box.appendChild(TW.planBlock(id, plan));
    if (!running && TW.str(run.error))
      box.appendChild(TW.el('div', { class: 'error-text', key: 'error' }, TW.field(run.error)));
    if (!running && run.stopped === true)
      box.appendChild(
        TW.el(
          'div',
          { class: 'meta', key: 'stopped' },
          'Stopped',
          TW.str(run.ended) ? ' at ' : null,
          TW.str(run.ended) ? TW.field(run.ended) : null,
        ),
      );
    const row = TW.el('div', { class: 'actions', key: 'runActions' });
    if (running) {
      row.appendChild(TW.button('Watch', 'openRun', { id: id }));
      row.appendChild(TW.button('Stop', 'stop', { id: id }, 'quiet'));
    }
    if (TW.obj(run.terminal)) row.appendChild(TW.button('Show terminal', 'focusTerminal', { id: id }, 'quiet'));
    if (row.firstChild) box.appendChild(row);
    return box.firstChild ? box : null;
  }

  function deliverable(item, deliv) {
    const id = item.id;
    const row = TW.el(
      'div',
      { class: 'actions' },
      TW.button('Open', 'openDeliverable', { id: id }),
      TW.button('Copy', 'copyDeliverable', { id: id }),
    );
    if (item.kind === 'email' || item.kind === 'message')
      row.appendChild(TW.button('Open e-mail draft', 'openDraft', { id: id }));
    const file = TW.fileButton(item);
    if (file) row.appendChild(file);
    return TW.el(
      'div',
      { class: 'run', key: 'deliverable' },
      TW.el('div', { class: 'deliv' }, TW.field(deliv.preview)),
      row,
    );
  }

  function useCase(item, uc) {
    const id = item.id;
    const s = TW.str(uc.state);
    const box = TW.el('div', { class: 'run', key: 'usecase' });
    if (TW.str(uc.note)) box.appendChild(TW.el('div', { class: 'meta', key: 'note' }, TW.field(uc.note)));
    const groups = TW.arr(uc.groups).filter(TW.obj);
    if (s === 'planned' && groups.length) {
      const list = TW.el('ul', { class: 'groups', key: 'groups' });
      for (const g of groups) {
        const n = TW.arr(g.files).length;
        list.appendChild(
          TW.el(
            'li',
            {},
            TW.field(g.name),
            ' — ' + n + (n === 1 ? ' file' : ' files'),
            ...(TW.str(g.why) ? [' (', TW.field(g.why), ')'] : []),
          ),
        );
      }
      box.appendChild(list);
    }
    const row = TW.el('div', { class: 'actions', key: 'actions' });
    const desktop = item.kind === 'desktop';
    if (s === 'found' || s === 'failed' || s === 'undone')
      row.appendChild(TW.button(desktop ? 'Propose folders' : 'Write loose ends', 'launch', { id: id }, 'primary'));
    if (s === 'planned') row.appendChild(TW.button(desktop ? 'Apply' : 'Write note', 'apply', { id: id }, 'primary'));
    if (s === 'written') row.appendChild(TW.button('Update note', 'apply', { id: id }));
    if (s === 'applied' && desktop) row.appendChild(TW.button('Undo', 'undo', { id: id }));
    if (s === 'planning' || s === 'applying')
      row.appendChild(TW.el('span', { class: 'meta', text: s === 'planning' ? 'Working on it…' : 'Applying…' }));
    if (row.firstChild) box.appendChild(row);
    return box;
  }

  function evidence(item) {
    const list = TW.arr(item.evidence).filter(TW.obj);
    if (!list.length) return null;
    const id = item.id;
    const open = !!state.expanded[id];
    const chips = TW.el('div', { class: 'ev' });
    for (const e of list)
      chips.appendChild(
        TW.el(
          'span',
          { class: 'chip', attrs: { 'aria-hidden': 'true' } },
          TW.icon(TW.icons, TW.str(e.app), 14),
          TW.joined([e.t, e.app], ' '),
        ),
      );
    const toggle = TW.button(open ? 'Hide evidence' : 'Evidence', 'evidence', { id: id }, 'quiet');
    toggle.setAttribute('aria-expanded', String(open));
    chips.appendChild(toggle);
    const box = TW.el('div', { class: 'run', key: 'evidence' }, chips);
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
              TW.el('div', { class: 'meta' }, TW.joined([e.t, e.app], ' · ')),
              TW.el('div', { class: 'q' }, '“', TW.field(e.quote), '”'),
            ),
          ),
        );
      }
      box.appendChild(quotes);
    }
    return box;
  }

  // The card's own actions, shown while it has the pointer or is selected. With a plan
  // awaiting approval, running the plan is the card's one primary action.
  function actions(item) {
    const id = item.id;
    return TW.el(
      'div',
      { class: 'actions hover-only', key: 'actions' },
      TW.button('Launch', 'launch', { id: id }, TW.proposedPlan(item) ? '' : 'primary'),
      TW.button(state.notes[id] ? 'Hide note' : 'Add note', 'note', { id: id }),
      TW.button('Open in Claude Code', 'openInClaudeCode', { id: id }),
      TW.button('Copy context', 'copyContext', { id: id }, 'quiet'),
      TW.button('Ask', 'openCommandBar', { id: id }, 'quiet'),
    );
  }

  function noteField(id) {
    const field = TW.el('textarea', {
      class: 'note-field',
      key: 'note',
      attrs: {
        'data-id': id,
        'aria-label': 'A note for the draft',
        placeholder: 'A note for the draft (what to stress, who it is for)…',
        maxlength: '2000',
      },
    });
    field.value = state.noteTexts[id] || '';
    return field;
  }

  function noteFieldOf(id) {
    return document.querySelector('.card[data-id="' + CSS.escape(id) + '"] .note-field');
  }

  // ---- the tide chart ----
  //
  // Time runs down from the end of the current hour, PX_PER_HOUR a hour; each earlier
  // day starts below a gap that holds its label, and a note about today's strip pushes
  // everything down by NOTE_H.

  function nowMs() {
    return Date.now();
  }

  function chartRef(now) {
    const d = new Date(now);
    d.setMinutes(0, 0, 0);
    return d.getTime() + 3600000;
  }

  // Midnight at the start of d's day, or of the day `ahead` days later.
  function startOfDay(d, ahead) {
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() + (ahead || 0)).getTime();
  }

  // Midnight at the start of the day `back` days before today.
  function midnight(now, back) {
    return startOfDay(new Date(now), -back);
  }

  function daysBack(t, now) {
    return Math.max(0, TW.daysBetween(new Date(t), new Date(now)));
  }

  function chartLead() {
    return todayFailed() ? NOTE_H : 0;
  }

  function todayFailed() {
    return unread(state.days[TW.dayText(new Date(nowMs()))]);
  }

  // What the chart says of a day whose strip failed (a note on today, a label on an
  // earlier day), or null: the recorder is not asked while the settings file cannot be
  // read, so that, not the recorder, is named then.
  function unread(result) {
    if (!result || TW.str(result.status) !== 'error') return null;
    if (TW.str(result.message) === 'settings')
      return {
        note: 'The recorder was not asked: Tidewell can’t read its settings file.',
        label: 'settings file unreadable',
      };
    return { note: 'The recorder could not be read for this day.', label: 'could not be read' };
  }

  // Chart y of a moment: points below the chart's top edge. A moment at midnight
  // belongs to the day it ends.
  function yOf(t, now) {
    return ((chartRef(now) - t) / 3600000) * PX_PER_HOUR + daysBack(t - 1, now) * DAY_GAP + chartLead();
  }

  // The moment at chart y, the inverse of yOf; on a day's label, the last minute of that day.
  function timeAt(y, now) {
    let gaps = 0;
    for (let back = 0; back < 8; back++) {
      const m = midnight(now, back);
      const top = ((chartRef(now) - m) / 3600000) * PX_PER_HOUR + back * DAY_GAP + chartLead();
      if (y < top) break;
      if (y < top + DAY_GAP) return m - 60000;
      gaps = back + 1;
    }
    return Math.min(now, chartRef(now) - ((y - chartLead() - gaps * DAY_GAP) / PX_PER_HOUR) * 3600000);
  }

  function place(node, y) {
    node.style.top = Math.round(y) + 'px';
    return node;
  }

  function chartNodes() {
    const now = nowMs();
    const today = new Date(now);
    const nodes = [];
    let bottom = 0;
    const failed = todayFailed();
    if (failed) {
      const note = TW.el('div', { class: 'chart-note', key: 'note', text: failed.note });
      note.style.maxHeight = NOTE_H - 10 + 'px';
      nodes.push(place(note, 6));
    }
    for (const day of loadedDays(today)) {
      const key = TW.dayText(day.date);
      const dayStart = startOfDay(day.date);
      const nextDay = startOfDay(day.date, 1);
      if (key !== TW.dayText(today)) {
        const failed = unread(day.result);
        const label = TW.dayLabel(day.date, today) + (failed ? ' · ' + failed.label : '');
        const sep = TW.el('div', { class: 'daysep', key: 'sep' + key, text: label });
        sep.style.height = DAY_GAP + 'px';
        nodes.push(place(sep, yOf(nextDay, now) - DAY_GAP));
      }
      // A row for each hour the day lasts, from its midnight up to the hour now is in.
      // The chart runs at one pace, so on a day the clocks change the hour they skip
      // has no row and the hour they repeat has two.
      for (let k = Math.floor((Math.min(now, nextDay - 1) - dayStart) / 3600000); k >= 0; k--) {
        const t = dayStart + k * 3600000;
        nodes.push(place(hourRow(day, t, now), yOf(t + 3600000, now)));
      }
      bottom = yOf(dayStart, now);
      TW.arr(day.result && day.result.agents)
        .filter(TW.obj)
        .forEach((a, i) => nodes.push(band(a, day.date, now, key + '-' + i)));
    }
    nodes.push(place(TW.el('div', { class: 'nowmark', key: 'now', attrs: { 'aria-hidden': 'true' } }), yOf(now, now)));
    nodes.push(...pinNodes(now));
    return { nodes: nodes, height: Math.ceil(bottom + 24) };
  }

  // The open items pinned at their time, top down, each with its label beside it: a
  // label that would cover the one above moves down below it, and none rises above the
  // chart into the header. A time the clock has not reached (the sample day seen early
  // in the day) is pinned at now.
  function pinNodes(now) {
    const pinned = items()
      .filter((i) => i.status !== 'shipped')
      .map((i) => ({ item: i, t: Math.min(startTime(i), now) }))
      .filter((p) => !isNaN(p.t))
      .sort((a, b) => b.t - a.t);
    const nodes = [];
    let free = 0; // the highest a label may sit
    for (const { item, t } of pinned.slice(0, ITEMS_AT_ONCE)) {
      const y = yOf(t, now);
      const title = TW.str(item.title);
      nodes.push(place(TW.el('div', { class: 'pin', key: 'pin-' + item.id, title: title }), Math.max(0, y - 5)));
      const top = Math.max(free, y - LABEL_H / 2);
      nodes.push(place(TW.el('div', { class: 'pinlabel', key: 'label-' + item.id }, TW.field(title)), top));
      free = top + LABEL_H + LABEL_GAP;
    }
    if (pinned.length > ITEMS_AT_ONCE) {
      const more = TW.el('div', {
        class: 'pinlabel',
        key: 'label-more',
        text: '+' + (pinned.length - ITEMS_AT_ONCE) + ' more',
      });
      nodes.push(place(more, free));
    }
    return nodes;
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

  function hourRow(day, t, now) {
    const row = TW.el(
      'div',
      { class: 'hour', key: 'h' + t },
      TW.el('span', { class: 'h', text: TW.hhmm(new Date(t)) }),
    );
    const moments = TW.arr(day.result && day.result.moments).filter(TW.obj);
    for (let s = 0; s < 3; s++) {
      const from = t + s * 1200000;
      const m =
        from > now
          ? null
          : moments.find((x) => {
              const at = Date.parse(TW.str(x.ts));
              return at >= from && at < from + 1200000;
            });
      row.appendChild(m ? slot(m) : TW.el('span', { class: 'slot empty', attrs: { 'aria-hidden': 'true' } }));
    }
    return row;
  }

  function slot(m) {
    const app = TW.str(m.app);
    const label =
      TW.fieldText(m.t) + ' · ' + TW.fieldText(app) + (TW.str(m.title) ? ' — ' + TW.fieldText(m.title) : '');
    return TW.el(
      'button',
      {
        class: 'slot',
        title: label,
        attrs: { type: 'button', 'aria-label': label, 'data-action': 'openApp', 'data-app': app },
      },
      TW.thumbImg(m.thumb),
      TW.icon(TW.icons, app, 14),
    );
  }

  function band(a, date, now, key) {
    const base = startOfDay(date);
    const t0 = clockOn(base, TW.str(a.start));
    const t1 = clockOn(base, TW.str(a.end));
    const label =
      TW.fieldText(a.name) +
      ' (' +
      TW.fieldText(a.agent) +
      ', ' +
      TW.fieldText(a.start) +
      '–' +
      TW.fieldText(a.end) +
      ')';
    const node = TW.el('div', {
      class: 'band ' + (a.agent === 'claude' ? 'claude' : 'codex'),
      key: 'band' + key,
      title: label,
      attrs: { role: 'img', 'aria-label': label },
    });
    if (isNaN(t0) || isNaN(t1)) return node;
    const y0 = yOf(Math.min(Math.max(t0, t1), now), now);
    const y1 = yOf(Math.min(t0, t1), now);
    node.style.height = Math.max(6, Math.round(y1 - y0)) + 'px';
    return place(node, y0);
  }

  // An earlier day is asked for once; today at every pull, as it goes on (the engine
  // answers from its cache while that is fresh).
  function requestDay(date) {
    const key = TW.dayText(date);
    if (state.asked[key] && key !== TW.dayText(new Date(nowMs()))) return;
    state.asked[key] = true;
    TW.post('loadDay', { date: key });
  }

  // ---- the pull ----

  function sheetWidth() {
    return parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--sheet-w'));
  }

  // The sheet hangs below the dot, mostly to its left; released, it is as tall as what
  // it holds, up to the room below the bar.
  function layoutSheet() {
    const sheet = $('sheet');
    const w = sheetWidth();
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    const left = Math.round(Math.min(Math.max(state.line.x - w + 180, 12), vw - w - 12));
    const maxH = Math.max(0, vh - state.top - 12);
    if (state.open) sheet.hidden = false; // what it holds is measured while it is shown
    const h = Math.round(state.open ? Math.min(maxH, 760, contentHeight()) : Math.min(maxH, Math.max(0, state.depth)));
    sheet.style.left = left + 'px';
    sheet.style.top = state.top + 'px';
    sheet.style.height = h + 'px';
    sheet.hidden = h < 1;
    sendGlass(left, state.top, w, h);
  }

  // The height the open sheet needs: its header, and the taller of the chart and the list.
  function contentHeight() {
    const list = $('list');
    const cs = getComputedStyle(list);
    const kids = Array.from(list.children);
    const listH =
      kids.reduce((h, c) => h + c.offsetHeight, 0) +
      Math.max(0, kids.length - 1) * parseFloat(cs.rowGap) +
      parseFloat(cs.paddingTop) +
      parseFloat(cs.paddingBottom);
    const sheet = $('sheet');
    const borders = sheet.offsetHeight - sheet.clientHeight;
    return $('head').offsetHeight + Math.max($('chartInner').offsetHeight, listH) + borders;
  }

  let lastGlass = '';
  let glass = { x: 0, y: 0, w: 0, h: 0, a: 0 };
  function sendGlass(x, y, w, h) {
    const key = [x, y, w, h].join(',');
    if (key === lastGlass) return;
    lastGlass = key;
    glass = { x: x, y: y, w: w, h: h, a: h > 1 ? 1 : 0 };
    TW.post('glass', glass);
  }

  // From the start and from the end of a pull the application shows the sheet's glass
  // alone, not what this page may still show (of an earlier size, of the day opened
  // before, of the pull), until its window has a frame of this page that answers which
  // hold the page has laid out at the panel's size. The page answers as it takes the
  // hold, in the same task that lays out what it was told: it marks the frames from now
  // on with the hold's number, which the application reads off each frame that reaches
  // it, and says so in the glass ("drawn"). No frame is waited for: WebKit may take
  // seconds over its first composited frame on a busy machine.
  function answerHold() {
    const n = state.hold;
    if (n < 1 || n === state.answered || !atPanelSize()) return;
    state.answered = n;
    markFrame(n);
    TW.post('glass', Object.assign({ drawn: n }, glass));
  }

  // The mark of the frames from now on: two pixels at the page's top-left corner, hold
  // `n` (modulo 2^24) as a colour and that colour's complement.
  function markFrame(n) {
    const colour = n % 0x1000000;
    const hex = (c) => '#' + c.toString(16).padStart(6, '0');
    const [first, second] = $('mark').children;
    first.style.background = hex(colour);
    second.style.background = hex(0xffffff - colour);
  }

  // Whether the page has the panel's size: the one the pull's start gave when the panel
  // was resized for it, or any other the desktop gave the panel since.
  function atPanelSize() {
    const s = state.size;
    const w = window.innerWidth;
    const h = window.innerHeight;
    return !s.resized || (w === s.w && h === s.h) || w !== s.from.w || h !== s.from.h;
  }

  // The line from the dot to the pointer. Its drawing covers the line and its knob only
  // (in page coordinates through the viewBox): a move repaints that box, not the page.
  function drawLine(x, y) {
    const x1 = state.line.x;
    const y1 = Math.max(state.line.y, 0);
    const pad = 6; // the knob's radius and the stroke's width
    const left = Math.min(x1, x) - pad;
    const top = Math.min(y1, y) - pad;
    const w = Math.abs(x - x1) + 2 * pad;
    const h = Math.abs(y - y1) + 2 * pad;
    const svg = $('line');
    Object.assign(svg.style, { left: left + 'px', top: top + 'px', width: w + 'px', height: h + 'px' });
    svg.setAttribute('viewBox', [left, top, w, h].join(' '));
    const l = $('lineStroke');
    l.setAttribute('x1', x1);
    l.setAttribute('y1', y1);
    l.setAttribute('x2', x);
    l.setAttribute('y2', y);
    const k = $('lineKnob');
    k.setAttribute('cx', x);
    k.setAttribute('cy', y);
  }

  // The time under the pointer while the pull is deep enough to show the chart.
  function scrubLabel(y) {
    const box = $('scrub');
    box.hidden = state.open || state.depth < 24;
    if (box.hidden) return;
    const now = nowMs();
    const t = new Date(timeAt(Math.max(0, y - chartTop()), now));
    TW.setText($('scrubTime'), TW.hhmm(t));
    TW.setText($('scrubDay'), TW.dayLabel(t, new Date(now)));
    if (TW.dayText(t) !== TW.dayText(new Date(now))) requestDay(t);
  }

  function chartTop() {
    return state.top + $('head').offsetHeight;
  }

  // The readout and, on the first pulls, the hint below it: beside the pointer on the
  // side with room (right first), never past the panel's edges.
  function placePointerLabels(x, y) {
    const shown = [$('scrub'), $('hint')].filter((n) => !n.hidden);
    if (!shown.length) return;
    const w = Math.max(...shown.map((n) => n.offsetWidth));
    const h = shown.reduce((sum, n) => sum + n.offsetHeight, 0) + (shown.length - 1) * 6;
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    const right = x + BESIDE + w <= vw - EDGE || x - BESIDE - w < EDGE;
    let top = Math.min(Math.max(y - shown[0].offsetHeight / 2, EDGE), vh - EDGE - h);
    for (const n of shown) {
      const left = right ? x + BESIDE : x - BESIDE - n.offsetWidth;
      n.style.left = Math.round(Math.min(Math.max(left, EDGE), vw - EDGE - n.offsetWidth)) + 'px';
      n.style.top = Math.round(top) + 'px';
      top += n.offsetHeight + 6;
    }
  }

  function showHint() {
    const hint = $('hint');
    hint.hidden = !state.hint || state.open;
  }

  // The hint counts as seen once the pull went deep enough with all of it in view.
  function noteHintSeen() {
    const hint = $('hint');
    if (hint.hidden || state.hintSent || state.depth < HINT_DEPTH) return;
    const r = hint.getBoundingClientRect();
    if (r.left < 0 || r.top < 0 || r.right > window.innerWidth || r.bottom > window.innerHeight) return;
    state.hintSent = true;
    TW.post('pullHintSeen');
  }

  T.drag = function (e) {
    const ev = TW.obj(e);
    if (!ev) return;
    const x = TW.num(ev.x, 0);
    const y = TW.num(ev.y, 0);
    if (ev.phase === 'start') {
      state.pulling = true;
      state.firstCardWanted = false;
      state.open = false;
      document.body.classList.remove('open');
      state.line = { x: TW.num(ev.lineX, x), y: TW.num(ev.lineY, 0) };
      state.top = Math.max(0, TW.num(ev.inset, 0)) + 8;
      state.hint = ev.hint === true;
      state.size = {
        w: TW.num(ev.w, 0),
        h: TW.num(ev.h, 0),
        resized: ev.resized === true,
        from: { w: window.innerWidth, h: window.innerHeight },
      };
      state.hold = TW.num(ev.hold, 0);
      requestDay(new Date());
      TW.post('pullOpened');
      render();
    }
    if (!state.pulling) return;
    state.pointer = { x: x, y: y };
    state.depth = y - state.top;
    if (ev.phase === 'end') {
      state.hold = TW.num(ev.hold, 0);
      state.pulling = false;
      state.open = true;
      document.body.classList.add('open');
      $('hint').hidden = true;
      $('scrub').hidden = true;
      layoutSheet();
      state.firstCardWanted = !focusFirstCard();
    } else {
      follow();
    }
    answerHold();
  };

  // The sheet, the readout and the hint for the pointer where it is now.
  function follow() {
    const { x, y } = state.pointer;
    drawLine(x, y);
    layoutSheet();
    scrubLabel(y);
    showHint();
    placePointerLabels(x, y);
    noteHintSeen();
  }

  // The panel is resized when a pull begins, and the page may learn its new size only
  // after the first events of the pull.
  function onResize() {
    if (state.pulling) follow();
    else if (state.open) layoutSheet();
    answerHold();
  }

  T.hidden = function () {
    state.hold = 0;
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

  function renderChart() {
    const chart = chartNodes();
    TW.patch($('chartInner'), chart.nodes).style.height = chart.height + 'px';
  }

  // The first card takes the keyboard, when there is one; whether it did.
  function focusFirstCard() {
    const first = document.querySelector('.card');
    if (first) first.focus({ preventScroll: true });
    return !!first;
  }

  // The cards alone: what the user opens or selects in one changes nothing else. A sheet
  // opened before its day came gives the keyboard to the first card once one comes,
  // unless the user has put it somewhere meanwhile.
  function renderList() {
    TW.patch($('list'), listNodes());
    if (!state.open) return;
    layoutSheet();
    if (state.firstCardWanted && document.activeElement === document.body) state.firstCardWanted = !focusFirstCard();
  }

  // The day's status lines, then why the last thing asked of the page did not happen.
  function renderBanner(count) {
    const banner = TW.patch($('banner'), bannerNodes(count).concat(TW.notDoneLine()));
    banner.hidden = !banner.firstChild;
  }

  function render() {
    const all = items();
    TW.setText($('summary'), summaryText(all));
    renderBanner(all.length);
    renderChart();
    renderList();
    const apps = [];
    for (const i of all) {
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
    TW.clipItems(d);
    state.data = d;
    // A day that no longer asks for a key leaves no note about one.
    if (TW.str(d.status) !== 'error' || !needsClaude(TW.str(d.error))) state.keyNotSaved = '';
    TW.mergeIcons(d.icons);
    render();
  };

  T.setDay = function (day) {
    const d = TW.obj(day);
    if (!d || !TW.parseDay(d.day)) return;
    state.days[d.day] = d;
    renderChart();
    TW.wantIcons(
      TW.arr(d.moments)
        .filter(TW.obj)
        .map((m) => TW.str(m.app)),
    );
  };

  T.setIcons = function (map) {
    TW.mergeIcons(map);
    render();
  };

  // ---- what the user does ----

  TW.actions.moreCards = (d) => {
    if (!(d.group in state.shown)) return;
    state.shown[d.group] += ITEMS_AT_ONCE;
    renderList();
  };

  TW.actions.evidence = (d) => {
    state.expanded[d.id] = !state.expanded[d.id];
    renderList();
  };

  TW.actions.note = (d) => {
    state.notes[d.id] = !state.notes[d.id];
    renderList();
    const field = state.notes[d.id] && noteFieldOf(d.id);
    if (field) field.focus();
  };

  // A card is selected by a click in it (once the click is done), or when the keyboard
  // brings the focus to it. A pointer press only moves the focus: were the card it
  // leaves to fold its actions then, the card under the pointer would move before the
  // click lands.
  let pressing = false;
  function select(node) {
    const cardNode = node && node.closest ? node.closest('.card') : null;
    const id = cardNode ? cardNode.dataset.id : '';
    if (!id || id === state.selected) return;
    state.selected = id;
    renderList();
  }

  const noteTimers = {};
  function onInput(e) {
    const field = e.target;
    if (!field.classList || !field.classList.contains('note-field')) return;
    const id = field.dataset.id;
    state.noteTexts[id] = field.value;
    clearTimeout(noteTimers[id]);
    noteTimers[id] = setTimeout(() => TW.post('launchContext', { id: id, text: TW.cut(field.value, 2000) }), 300);
  }

  // The key stays in its field until the application says it was saved.
  function onSubmit(e) {
    const form = e.target;
    if (form.dataset.form !== 'apiKey') return;
    e.preventDefault();
    const key = form.elements.key.value.trim();
    if (key) TW.post('setApiKey', { key: key });
  }

  // The answer to a key or invite sent: null when it was saved, else why it was not.
  T.keySaved = function (why) {
    const form = document.querySelector('form[data-form="apiKey"]');
    if (why === null && form) form.elements.key.value = '';
    state.keyNotSaved = TW.str(why);
    render();
  };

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
    TW.redraw = () => {
      renderBanner(items().length);
      renderList();
    };
    document.addEventListener(
      'pointerdown',
      () => {
        pressing = true;
        state.firstCardWanted = false; // the user puts the keyboard where they press
      },
      true,
    );
    document.addEventListener(
      'pointerup',
      (e) =>
        setTimeout(() => {
          pressing = false;
          select(e.target);
        }),
      true,
    );
    document.addEventListener('focusin', (e) => pressing || select(e.target));
    window.addEventListener('resize', onResize);
    document.addEventListener('input', onInput);
    document.addEventListener('submit', onSubmit);
    // An open "Done today" stays open across pushes of the day.
    document.addEventListener(
      'toggle',
      (e) => {
        if (e.target.classList && e.target.classList.contains('done-group')) {
          state.doneOpen = e.target.open;
          if (state.open) layoutSheet();
        }
      },
      true,
    );
    const seed = TW.obj(window.__TIDEWELL_DATA__);
    if (seed) T.setData(seed);
    TW.post('ready');
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
