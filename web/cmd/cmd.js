// The command bar: search as you type, ask on Enter, the history of questions, and the
// run view of one item. Answers carry the request id they answer; older ones are dropped.
(function () {
  'use strict';
  const TW = window.TW;
  const T = window.Tidewell;
  const $ = (id) => document.getElementById(id);

  const TOP_ISLAND = 64;
  const ISLAND_GAP = 10;

  const state = {
    data: { items: [] },
    mode: 'compact',
    view: 'history',
    seq: 0,
    searchRid: '',
    askRid: '',
    app: '', // the app facet narrowing the search
    runId: '',
    history: [],
    answer: null,
    steps: [], // progress lines of the question being asked
  };

  // ---- views ----

  function setView(view) {
    state.view = view;
    $('searchView').hidden = view !== 'search';
    $('askView').hidden = view !== 'ask';
    $('historyView').hidden = view !== 'history';
    $('runView').hidden = view !== 'run';
    $('bar').hidden = view === 'run';
    $('runHead').hidden = view !== 'run';
  }

  function setMode(mode) {
    state.mode = mode === 'expanded' ? 'expanded' : 'compact';
    document.body.classList.toggle('compact', state.mode === 'compact');
    document.body.classList.toggle('expanded', state.mode === 'expanded');
    const b = $('modeBtn');
    b.textContent = state.mode === 'compact' ? '⤢' : '⤡';
    b.title = state.mode === 'compact' ? 'Expand' : 'Make compact';
    b.setAttribute('aria-label', b.title);
  }

  function nextRid(prefix) {
    state.seq += 1;
    return prefix + state.seq;
  }

  // ---- search ----

  let searchTimer = 0;
  function onInput() {
    const q = $('q').value.trim();
    clearTimeout(searchTimer);
    if (!q) {
      state.searchRid = '';
      state.app = '';
      showHistory();
      return;
    }
    searchTimer = setTimeout(() => search(q), 40);
  }

  function search(q) {
    state.searchRid = nextRid('s');
    const msg = { q: TW.cut(q, 200), rid: state.searchRid };
    if (state.app) msg.app = TW.cut(state.app, 80);
    TW.post('search', msg);
    if (state.view !== 'search') {
      TW.clear($('results'));
      TW.clear($('facets'));
      $('corner').textContent = '';
      setView('search');
    }
  }

  T.searchResult = function (result, rid) {
    if (rid !== state.searchRid || state.view !== 'search') return; // an older keystroke's answer
    const r = TW.obj(result);
    if (!r) return;
    renderFacets(r);
    const moments = TW.arr(r.moments).filter(TW.obj);
    const list = TW.clear($('results'));
    for (const m of moments) list.appendChild(hitRow(m));
    if (!moments.length)
      list.appendChild(
        TW.el('div', { class: 'empty-note', text: 'Nothing in your history matches. Press Enter to ask instead.' }),
      );
    const total = TW.num(r.total, moments.length);
    const corner = [total + (total === 1 ? ' match' : ' matches')];
    if (r.fuzzy === true) corner.push('close spellings');
    corner.push(TW.num(r.ms, 0) + ' ms');
    $('corner').textContent = corner.join(' · ');
    TW.mergeIcons(r.icons);
    TW.wantIcons(moments.map((m) => TW.str(m.app)));
  };

  function renderFacets(r) {
    const box = TW.clear($('facets'));
    for (const p of TW.arr(r.people).filter(TW.obj).slice(0, 4)) {
      box.appendChild(
        TW.el(
          'button',
          {
            class: 'chip',
            attrs: { type: 'button', title: 'Search for ' + TW.str(p.name) },
            on: {
              click: () => {
                $('q').value = TW.str(p.name);
                state.app = '';
                search(TW.str(p.name));
              },
            },
          },
          TW.str(p.name),
          TW.el('span', { class: 'n', text: String(TW.num(p.n, 0)) }),
        ),
      );
    }
    for (const a of TW.arr(r.apps).filter(TW.obj).slice(0, 6)) {
      const name = TW.str(a.name);
      const on = state.app === name;
      box.appendChild(
        TW.el(
          'button',
          {
            class: 'chip',
            attrs: { type: 'button', 'aria-pressed': String(on), title: on ? 'Show every app' : 'Only ' + name },
            on: {
              click: () => {
                state.app = on ? '' : name;
                search($('q').value.trim());
              },
            },
          },
          TW.icon(TW.icons, name, 14),
          name,
          TW.el('span', { class: 'n', text: String(TW.num(a.n, 0)) }),
        ),
      );
    }
  }

  function hitRow(m, ref) {
    const app = TW.str(m.app);
    const row = TW.el('div', { class: 'hit', attrs: { role: 'option', tabindex: '-1', 'data-app': app } });
    if (ref !== undefined) row.appendChild(TW.el('span', { class: 'ref', text: String(ref) }));
    row.appendChild(TW.el('span', { class: 'when', text: TW.str(m.t) }));
    const where = TW.el(
      'div',
      { class: 'where' },
      TW.icon(TW.icons, app),
      TW.el('span', { text: app + (TW.str(m.window) ? ' — ' + m.window : '') }),
    );
    const quote = TW.el('div', { class: 'quote' });
    quote.appendChild(TW.highlight(TW.str(m.quote), TW.str(m.hit)));
    row.appendChild(TW.el('div', {}, where, quote));
    row.appendChild(TW.thumbImg(m.thumb));
    row.addEventListener('dblclick', () => openApp(app));
    return row;
  }

  function openApp(app) {
    const name = TW.cut(TW.str(app).trim(), 120);
    if (name) TW.post('openApp', { app: name });
  }

  // ---- ask ----

  function ask(q) {
    state.askRid = nextRid('a');
    state.steps = [];
    state.answer = null;
    TW.post('ask', { q: TW.cut(q, 500), rid: state.askRid });
    setView('ask');
    $('question').textContent = q;
    TW.clear($('answer')).className = 'answer';
    TW.clear($('actions'));
    TW.clear($('cited'));
    renderSteps(null);
  }

  T.askProgress = function (step, rid) {
    if (rid !== state.askRid || state.view !== 'ask') return;
    const s = TW.obj(step);
    if (!s) return;
    TW.mergeIcons(s.icons);
    if (s.phase === 'reconstruct' && TW.str(s.text)) {
      const a = $('answer');
      a.className = 'answer streaming';
      a.textContent = s.text;
    }
    renderSteps(s);
  };

  function renderSteps(s) {
    const list = TW.clear($('steps'));
    if (s) state.steps[phaseIndex(s.phase)] = s;
    const phases = ['sources', 'found', 'reconstruct'];
    const last = Math.max(0, state.steps.length - 1);
    if (!state.steps.length) {
      list.appendChild(TW.el('li', { class: 'active', text: 'Looking through your history…' }));
      return;
    }
    phases.forEach((phase, i) => {
      const st = state.steps[i];
      if (!st) return;
      const li = TW.el('li', { class: i === last && !state.answer ? 'active' : 'done' });
      if (phase === 'sources') {
        li.appendChild(
          TW.el('span', {
            text:
              st.via === 'screenpipe'
                ? 'Reading screenpipe'
                : 'Searching your history' + (TW.str(st.term) ? ' for “' + st.term + '”' : ''),
          }),
        );
        for (const src of TW.arr(st.sources).filter(TW.obj).slice(0, 6))
          li.appendChild(TW.el('span', { class: 'chip' }, TW.icon(TW.icons, TW.str(src.app), 14), TW.str(src.app)));
      } else if (phase === 'found') {
        const n = TW.num(st.count, 0);
        li.appendChild(TW.el('span', { text: 'Found ' + n + (n === 1 ? ' moment' : ' moments') }));
        for (const src of TW.arr(st.sources).filter(TW.obj).slice(0, 6))
          li.appendChild(
            TW.el(
              'span',
              { class: 'chip' },
              TW.icon(TW.icons, TW.str(src.app), 14),
              TW.str(src.app),
              TW.el('span', { class: 'n', text: String(TW.num(src.n, 0)) }),
            ),
          );
        for (const m of TW.arr(st.matches).filter(TW.obj).slice(0, 4)) {
          const q = TW.el('span', { class: 'q' });
          q.appendChild(TW.highlight(TW.str(m.quote), TW.str(m.hit)));
          li.appendChild(
            TW.el(
              'div',
              { class: 'match' },
              TW.thumbImg(m.thumb),
              TW.el('span', { text: TW.str(m.t) }),
              TW.icon(TW.icons, TW.str(m.app), 14),
              q,
            ),
          );
        }
      } else {
        li.appendChild(TW.el('span', { text: 'Writing the answer' }));
      }
      list.appendChild(li);
    });
  }

  function phaseIndex(p) {
    return p === 'sources' ? 0 : p === 'found' ? 1 : 2;
  }

  T.askResult = function (answer, rid) {
    if (rid !== state.askRid || state.view !== 'ask') return;
    const a = TW.obj(answer);
    if (!a) return;
    state.answer = a;
    renderSteps(null);
    renderAnswer(a);
  };

  function renderAnswer(a) {
    setView('ask');
    $('question').textContent = TW.str(a.question);
    const box = TW.clear($('answer'));
    box.className = 'answer';
    const status = TW.str(a.status);
    if (status === 'error') {
      box.appendChild(
        TW.el('span', { class: 'error-text', text: TW.str(a.error) || 'The question could not be answered.' }),
      );
    } else if (!TW.str(a.answer)) {
      box.appendChild(TW.el('span', { class: 'muted', text: 'Nothing in your history answers this.' }));
    } else {
      citedText(box, a.answer);
    }
    const acts = TW.clear($('actions'));
    for (const act of TW.arr(a.actions).filter(TW.obj).slice(0, 3)) {
      acts.appendChild(
        TW.button(
          TW.cut(TW.str(act.label) || actionLabel(act), 48),
          () => TW.post('askAction', { action: act }),
          acts.firstChild ? '' : 'primary',
        ),
      );
    }
    const cited = TW.clear($('cited'));
    const moments = TW.arr(a.moments).filter(TW.obj);
    for (const m of moments) {
      const row = hitRow(m, TW.num(m.ref, ''));
      row.dataset.ref = String(TW.num(m.ref, ''));
      cited.appendChild(row);
    }
    TW.wantIcons(moments.map((m) => TW.str(m.app)));
  }

  function actionLabel(act) {
    return act.kind === 'open_url'
      ? 'Open page'
      : act.kind === 'copy'
        ? 'Copy'
        : act.kind === 'draft_email'
          ? 'Draft e-mail'
          : 'Do it';
  }

  // The answer's text with its [n] references as buttons that point at their moment.
  function citedText(box, text) {
    const re = /\[(\d{1,2})\]/g;
    let at = 0;
    let m;
    while ((m = re.exec(text))) {
      box.appendChild(document.createTextNode(text.slice(at, m.index)));
      const ref = m[1];
      box.appendChild(
        TW.el('button', {
          class: 'cite',
          text: ref,
          attrs: { type: 'button', 'aria-label': 'Moment ' + ref },
          on: { click: () => flashMoment(ref) },
        }),
      );
      at = re.lastIndex;
    }
    box.appendChild(document.createTextNode(text.slice(at)));
  }

  function flashMoment(ref) {
    const row = document.querySelector('#cited .hit[data-ref="' + CSS.escape(ref) + '"]');
    if (!row) return;
    row.scrollIntoView({ block: 'nearest' });
    row.classList.add('flash');
    row.focus();
    setTimeout(() => row.classList.remove('flash'), 900);
  }

  // ---- history ----

  function showHistory() {
    setView('history');
    TW.post('askHistory');
    renderHistory();
  }

  T.askHistory = function (list) {
    state.history = TW.arr(list).filter(TW.obj);
    if (state.view === 'history') renderHistory();
  };

  function renderHistory() {
    const box = TW.clear($('history'));
    for (const a of state.history.slice(0, 40)) {
      const when = Date.parse(TW.str(a.asked_at));
      const label = isNaN(when) ? '' : TW.dayLabel(new Date(when), new Date()) + ' ' + TW.hhmm(new Date(when));
      box.appendChild(
        TW.el(
          'button',
          {
            class: 'past',
            attrs: { type: 'button', role: 'listitem' },
            on: {
              click: () => {
                state.askRid = '';
                state.answer = a;
                state.steps = [];
                TW.clear($('steps'));
                renderAnswer(a);
              },
            },
          },
          TW.el('span', { class: 'pq', text: TW.str(a.question) }),
          TW.el('span', { class: 'meta', text: label }),
        ),
      );
    }
    $('clearBtn').hidden = !state.history.length;
    $('historyEmpty').hidden = !!state.history.length;
  }

  // ---- run view ----

  function item(id) {
    return TW.arr(state.data.items).find((i) => TW.obj(i) && i.id === id) || null;
  }

  function openRunView(id) {
    state.runId = id;
    setView('run');
    TW.post('runView', { open: true });
    renderRun();
  }

  function closeRunView() {
    if (state.view !== 'run') return;
    state.runId = '';
    TW.post('runView', { open: false });
    $('q').value ? onInput() : showHistory();
    $('q').focus();
  }

  function renderRun() {
    const it = item(state.runId);
    const body = TW.clear($('runBody'));
    if (!it) {
      $('runTitle').textContent = 'This item is no longer in today’s list.';
      $('runMeta').textContent = '';
      return;
    }
    const id = it.id;
    const run = TW.obj(it.run) || {};
    $('runTitle').textContent = TW.str(it.title);
    const meta = [TW.str(it.app), TW.str(it.where)].filter(Boolean);
    if (TW.str(run.started)) meta.push('started ' + run.started);
    $('runMeta').textContent = meta.join(' · ');
    const icon = TW.icon(TW.icons, TW.str(it.app), 20);
    icon.id = 'runIcon';
    $('runIcon').replaceWith(icon);

    const running = it.status === 'running';
    const progress = Math.min(1, Math.max(0, TW.num(run.progress, running ? 0.04 : 0)));
    const bar = TW.el(
      'div',
      {
        class: 'bar',
        attrs: {
          role: 'progressbar',
          'aria-valuenow': String(Math.round(progress * 100)),
          'aria-valuemin': '0',
          'aria-valuemax': '100',
        },
      },
      TW.el('i'),
    );
    bar.firstChild.style.width = Math.round(progress * 100) + '%';
    const left = TW.num(run.left_min, null);
    const status = running
      ? left !== null && left > 0
        ? 'about ' + Math.ceil(left) + ' min left'
        : 'working'
      : it.status === 'shipped'
        ? 'done'
        : run.stopped === true
          ? 'stopped'
          : TW.str(run.error)
            ? 'failed'
            : 'not running';
    if (TW.str(it.say)) body.appendChild(TW.el('div', { class: 'say', text: it.say }));
    body.appendChild(TW.el('div', { class: 'run-progress' }, bar, TW.el('span', { class: 'meta', text: status })));
    if (TW.str(run.error) && !running) body.appendChild(TW.el('div', { class: 'error-text', text: run.error }));

    const plan = TW.obj(run.plan);
    if (plan && TW.str(plan.state) === 'proposed') body.appendChild(planBlock(id, plan));

    const steps = TW.arr(run.steps).filter(TW.obj);
    if (steps.length) {
      const list = TW.el('ol', { class: 'timeline', attrs: { 'aria-label': 'Steps' } });
      for (const s of steps) {
        const st = ['active', 'done', 'error'].includes(s.state) ? s.state : 'done';
        list.appendChild(
          TW.el(
            'li',
            { class: st },
            TW.el('span', { class: 'dot' }),
            TW.el('span', { class: 't', text: TW.str(s.t) }),
            TW.el(
              'div',
              {},
              TW.el('div', { class: 'lbl', text: TW.str(s.label) }),
              TW.str(s.detail) ? TW.el('div', { class: 'detail', text: s.detail }) : null,
              TW.str(s.out) ? TW.el('div', { class: 'out', text: s.out }) : null,
            ),
          ),
        );
      }
      body.appendChild(list);
    }

    const deliv = TW.obj(it.deliverable);
    if (deliv) body.appendChild(TW.el('div', { class: 'deliv', text: TW.str(deliv.preview) }));

    const row = TW.el('div', { class: 'run-actions' });
    if (running) row.appendChild(TW.button('Stop', () => TW.post('stop', { id: id }), 'primary'));
    if (!running && it.status === 'unfinished' && !TW.obj(it.usecase))
      row.appendChild(
        TW.button(TW.str(run.error) ? 'Try again' : 'Launch', () => TW.post('launch', { id: id }), 'primary'),
      );
    if (deliv) {
      row.appendChild(TW.button('Open', () => TW.post('openDeliverable', { id: id })));
      row.appendChild(TW.button('Copy', () => TW.post('copyDeliverable', { id: id })));
      if (it.kind === 'email' || it.kind === 'message')
        row.appendChild(TW.button('Open e-mail draft', () => TW.post('openDraft', { id: id })));
      const file = TW.fileButton(it);
      if (file) row.appendChild(file);
    }
    const filing = TW.filing(it, state.data.items);
    if (filing) body.appendChild(filing);
    if (!TW.obj(it.usecase))
      row.appendChild(TW.button('Open in Claude Code', () => TW.post('openInClaudeCode', { id: id })));
    if (TW.obj(run.terminal))
      row.appendChild(TW.button('Show terminal', () => TW.post('focusTerminal', { id: id }), 'quiet'));
    body.appendChild(row);
    TW.wantIcons([TW.str(it.app)].concat(TW.str(it.obsidian) ? ['Obsidian'] : []));
  }

  function planBlock(id, plan) {
    const box = TW.el(
      'div',
      {},
      TW.el('div', { class: 'meta', text: TW.str(plan.summary) || 'A plan is ready for your approval.' }),
    );
    const list = TW.el('ol', { class: 'timeline', attrs: { 'aria-label': 'Plan' } });
    for (const s of TW.arr(plan.steps).filter(TW.obj)) {
      list.appendChild(
        TW.el(
          'li',
          { class: 'plan-step' },
          TW.el('span', { class: 'dot' }),
          TW.el('span', { class: 't tool', text: TW.str(s.tool) }),
          TW.el(
            'div',
            {},
            TW.el('div', { class: 'lbl', text: TW.str(s.what) }),
            TW.el('div', { class: 'detail', text: TW.str(s.server) + (TW.str(s.why) ? ' · ' + s.why : '') }),
          ),
        ),
      );
    }
    box.appendChild(list);
    box.appendChild(
      TW.el(
        'div',
        { class: 'run-actions' },
        TW.button('Run this plan', () => TW.post('agentRun', { id: id }), 'primary'),
        TW.button('Dismiss', () => TW.post('stop', { id: id }), 'quiet'),
      ),
    );
    return box;
  }

  // ---- calls from the application ----

  T.setData = function (data) {
    const d = TW.obj(data);
    if (!d) return; // a payload that could not be made keeps what is shown
    state.data = d;
    TW.mergeIcons(d.icons);
    const prefs = TW.obj(d.prefs);
    if (prefs && (prefs.window_mode === 'compact' || prefs.window_mode === 'expanded')) setMode(prefs.window_mode);
    if (state.view === 'run') renderRun();
  };

  T.setIcons = function (map) {
    TW.mergeIcons(map);
    if (state.view === 'run') renderRun();
  };

  T.show = function (opts) {
    const o = TW.obj(opts) || {};
    if (o.mode === 'compact' || o.mode === 'expanded') setMode(o.mode);
    TW.post('islands', { top: TOP_ISLAND, gap: ISLAND_GAP });
    const id = typeof o.id === 'string' ? o.id : '';
    if (o.run === true && id) {
      openRunView(id);
      $('backBtn').focus();
      return;
    }
    if (state.view === 'run') closeRunView();
    const it = id ? item(id) : null;
    if (it && TW.str(it.title)) {
      $('q').value = it.title;
      onInput();
    } else if (!$('q').value.trim()) {
      showHistory();
    }
    $('q').focus();
    $('q').select();
  };

  T.hidden = function () {
    clearTimeout(searchTimer);
    state.searchRid = '';
    state.askRid = '';
    if (state.view === 'run') {
      state.runId = '';
      setView('history');
    }
  };

  // Back from an answer to the search it came from, or to the history.
  function leaveAnswer() {
    state.askRid = '';
    const q = $('q').value.trim();
    if (q) search(q);
    else showHistory();
  }

  // ---- keyboard ----

  function rows() {
    const scope = state.view === 'ask' ? '#cited' : '#results';
    return Array.from(document.querySelectorAll(scope + ' .hit'));
  }

  function moveSelection(delta) {
    const list = rows();
    if (!list.length) return;
    const i = list.indexOf(document.activeElement);
    const next = i < 0 ? (delta > 0 ? 0 : list.length - 1) : i + delta;
    if (next < 0) {
      $('q').focus();
      return;
    }
    if (list[next]) list[next].focus();
  }

  document.addEventListener('keydown', (e) => {
    const onHit = document.activeElement && document.activeElement.classList.contains('hit');
    if (e.key === 'Escape') {
      e.preventDefault();
      if (onHit) $('q').focus();
      else if (state.view === 'run') closeRunView();
      else if (state.view === 'ask') leaveAnswer();
      else TW.post('close');
      return;
    }
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      if (state.view === 'run') return;
      e.preventDefault();
      moveSelection(e.key === 'ArrowDown' ? 1 : -1);
      return;
    }
    if (e.key === 'Enter' && onHit) {
      e.preventDefault();
      openApp(document.activeElement.dataset.app);
      return;
    }
    if (e.key === 'Enter' && e.target === $('q')) {
      e.preventDefault();
      const q = $('q').value.trim();
      if (q) ask(q);
    }
  });

  function init() {
    $('q').addEventListener('input', onInput);
    $('modeBtn').addEventListener('click', () => {
      const next = state.mode === 'compact' ? 'expanded' : 'compact';
      setMode(next);
      TW.post('setMode', { mode: next });
    });
    $('clearBtn').addEventListener('click', () => TW.post('clearAskHistory'));
    $('backBtn').addEventListener('click', closeRunView);
    setMode('compact');
    setView('history');
    renderHistory();
    const seed = TW.obj(window.__TIDEWELL_DATA__);
    if (seed) T.setData(seed);
    TW.post('ready');
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
