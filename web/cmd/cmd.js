// The command bar: search as you type, ask on Enter, the history of questions, and the
// run view of one item. Answers carry the request id they answer; older ones are dropped.
// What the application pushes is patched into what is shown (TW.patch).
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
    asking: null, // the question still running: {q, rid}, until its answer comes
    app: '', // the app facet narrowing the search
    runId: '',
    history: [],
    answer: null,
    steps: [], // progress lines of the question being asked
    facets: { people: [], apps: [] },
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
    const compact = state.mode === 'compact';
    TW.setText($('modeGlyph'), compact ? '⤢' : '⤡');
    TW.setText($('modeLabel'), compact ? 'Expand' : 'Compact');
    $('modeBtn').title = compact ? 'Make the bar larger' : 'Make the bar smaller';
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
      TW.setText($('corner'), '');
      setView('search');
    }
  }

  T.searchResult = function (result, rid) {
    if (rid !== state.searchRid || state.view !== 'search') return; // an older keystroke's answer
    const r = TW.obj(result);
    if (!r) return;
    TW.mergeIcons(r.icons);
    state.facets = {
      people: TW.arr(r.people).filter(TW.obj).slice(0, 4),
      apps: TW.arr(r.apps).filter(TW.obj).slice(0, 6),
    };
    TW.patch($('facets'), facetNodes());
    const moments = TW.arr(r.moments).filter(TW.obj);
    TW.patch(
      $('results'),
      moments.length
        ? moments.map((m, i) => hitRow(m, 'm' + TW.num(m.id, 'i' + i)))
        : [
            TW.el('div', {
              class: 'empty-note',
              key: 'none',
              text: 'Nothing in your history matches. Press Enter to ask instead.',
            }),
          ],
    );
    const total = TW.num(r.total, moments.length);
    const corner = [total + (total === 1 ? ' match' : ' matches')];
    if (r.fuzzy === true) corner.push('close spellings');
    corner.push(TW.num(r.ms, 0) + ' ms');
    TW.setText($('corner'), corner.join(' · '));
    TW.wantIcons(moments.map((m) => TW.str(m.app)));
  };

  function facetNodes() {
    const key = TW.keys();
    const nodes = state.facets.people.map((p, i) =>
      TW.el(
        'button',
        {
          class: 'chip',
          key: key('p' + TW.str(p.name)),
          attrs: {
            type: 'button',
            title: 'Search for ' + TW.fieldText(p.name),
            'data-action': 'person',
            'data-index': i,
          },
        },
        TW.field(p.name),
        TW.el('span', { class: 'n', text: String(TW.num(p.n, 0)) }),
      ),
    );
    state.facets.apps.forEach((a, i) => {
      const name = TW.str(a.name);
      const on = state.app === name;
      nodes.push(
        TW.el(
          'button',
          {
            class: 'chip',
            key: key('a' + name),
            attrs: {
              type: 'button',
              'aria-pressed': String(on),
              title: on ? 'Show every app' : 'Only ' + TW.fieldText(name),
              'data-action': 'appFacet',
              'data-index': i,
            },
          },
          TW.icon(TW.icons, name, 14),
          TW.field(name),
          TW.el('span', { class: 'n', text: String(TW.num(a.n, 0)) }),
        ),
      );
    });
    return nodes;
  }

  TW.actions.person = (d) => {
    const name = TW.str((state.facets.people[+d.index] || {}).name);
    $('q').value = name;
    state.app = '';
    search(name);
  };

  TW.actions.appFacet = (d) => {
    const name = TW.str((state.facets.apps[+d.index] || {}).name);
    state.app = state.app === name ? '' : name;
    search($('q').value.trim());
  };

  function hitRow(m, key, ref) {
    const app = TW.str(m.app);
    const row = TW.el('div', { class: 'hit', key: key, attrs: { role: 'option', tabindex: '-1', 'data-app': app } });
    if (ref !== undefined) row.appendChild(TW.el('span', { class: 'ref', text: String(ref) }));
    row.appendChild(TW.el('span', { class: 'when' }, TW.field(m.t)));
    const where = TW.el('div', { class: 'where' }, TW.icon(TW.icons, app), TW.joined([app, m.window], ' — '));
    const quote = TW.el('div', { class: 'quote' }, TW.highlight(m.quote, m.hit));
    row.appendChild(TW.el('div', { class: 'what' }, where, quote));
    row.appendChild(TW.thumbImg(m.thumb));
    return row;
  }

  // ---- ask ----

  // Asks the question, unless the same question is still running: then its view comes
  // back. While it runs, an answer on show is a past one (TW.actions.past).
  function ask(q) {
    clearTimeout(searchTimer); // a search still waiting for the last keystroke would take the view
    if (state.asking && state.asking.q === q) {
      state.askRid = state.asking.rid;
      if (state.view !== 'ask' || state.answer) showAsking(q);
      return;
    }
    state.askRid = nextRid('a');
    state.asking = { q: q, rid: state.askRid };
    state.steps = [];
    TW.post('ask', { q: TW.cut(q, 500), rid: state.askRid });
    showAsking(q);
  }

  // The question being asked, with no answer yet.
  function showAsking(q) {
    state.answer = null;
    setView('ask');
    TW.patch($('question'), [TW.field(q)]);
    TW.clear($('answer')).className = 'answer';
    TW.clear($('actions'));
    TW.clear($('cited'));
    renderSteps();
  }

  T.askProgress = function (step, rid) {
    if (rid !== state.askRid || state.view !== 'ask') return;
    const s = TW.obj(step);
    if (!s) return;
    TW.mergeIcons(s.icons);
    if (s.phase === 'reconstruct' && TW.str(s.text)) {
      const a = $('answer');
      a.className = 'answer streaming';
      TW.patch(a, [TW.field(s.text)]);
    }
    state.steps[phaseIndex(s.phase)] = s;
    renderSteps();
  };

  // The question's progress: a waiting line until the first step, then each step, the
  // last one active until the answer; with the answer and no step, nothing.
  function renderSteps() {
    const shown = state.steps.filter(Boolean);
    const list = $('steps');
    if (!shown.length) {
      TW.patch(
        list,
        state.answer ? [] : [TW.el('li', { class: 'active', key: 'wait', text: 'Looking through your history…' })],
      );
      return;
    }
    const last = state.steps.length - 1;
    TW.patch(
      list,
      state.steps.map((st, i) => (st ? stepLine(st, i, i === last && !state.answer ? 'active' : 'done') : null)),
    );
  }

  function stepLine(st, i, cls) {
    const li = TW.el('li', { class: cls, key: 'step' + i });
    if (i === 0) {
      li.appendChild(
        st.via === 'screenpipe'
          ? TW.el('span', { text: 'Reading screenpipe' })
          : TW.el('span', {}, 'Searching your history', ...(TW.str(st.term) ? [' for “', TW.field(st.term), '”'] : [])),
      );
      for (const src of TW.arr(st.sources).filter(TW.obj).slice(0, 6))
        li.appendChild(TW.el('span', { class: 'chip' }, TW.icon(TW.icons, TW.str(src.app), 14), TW.field(src.app)));
    } else if (i === 1) {
      const n = TW.num(st.count, 0);
      li.appendChild(TW.el('span', { text: 'Found ' + n + (n === 1 ? ' moment' : ' moments') }));
      for (const src of TW.arr(st.sources).filter(TW.obj).slice(0, 6))
        li.appendChild(
          TW.el(
            'span',
            { class: 'chip' },
            TW.icon(TW.icons, TW.str(src.app), 14),
            TW.field(src.app),
            TW.el('span', { class: 'n', text: String(TW.num(src.n, 0)) }),
          ),
        );
      for (const m of TW.arr(st.matches).filter(TW.obj).slice(0, 4)) {
        li.appendChild(
          TW.el(
            'div',
            { class: 'match' },
            TW.thumbImg(m.thumb),
            TW.el('span', {}, TW.field(m.t)),
            TW.icon(TW.icons, TW.str(m.app), 14),
            TW.el('span', { class: 'q' }, TW.highlight(m.quote, m.hit)),
          ),
        );
      }
    } else {
      li.appendChild(TW.el('span', { text: 'Writing the answer' }));
    }
    return li;
  }

  function phaseIndex(p) {
    return p === 'sources' ? 0 : p === 'found' ? 1 : 2;
  }

  T.askResult = function (answer, rid) {
    if (state.asking && rid === state.asking.rid) state.asking = null;
    if (rid !== state.askRid || state.view !== 'ask') return;
    const a = TW.obj(answer);
    if (!a) return;
    state.answer = a;
    renderSteps();
    renderAnswer(a);
  };

  function renderAnswer(a) {
    setView('ask');
    TW.patch($('question'), [TW.field(a.question)]);
    const box = TW.clear($('answer'));
    box.className = 'answer';
    const status = TW.str(a.status);
    if (status === 'error') {
      box.appendChild(
        TW.el(
          'span',
          { class: 'error-text' },
          TW.str(a.error) ? TW.field(a.error) : 'The question could not be answered.',
        ),
      );
    } else if (!TW.str(a.answer)) {
      box.appendChild(TW.el('span', { class: 'muted', text: 'Nothing in your history answers this.' }));
    } else {
      citedText(box, a.answer);
    }
    const acts = TW.clear($('actions'));
    TW.arr(a.actions)
      .filter(TW.obj)
      .slice(0, 3)
      .forEach((act, i) => {
        const label = TW.str(act.label) ? TW.field(TW.cut(act.label, 48)) : actionLabel(act);
        acts.appendChild(TW.button(label, 'answerAction', { index: i }, i ? '' : 'primary'));
      });
    const moments = TW.arr(a.moments).filter(TW.obj);
    TW.patch(
      $('cited'),
      moments.map((m, i) => {
        const row = hitRow(m, 'ref' + TW.num(m.ref, 'i' + i), TW.num(m.ref, ''));
        row.dataset.ref = String(TW.num(m.ref, ''));
        return row;
      }),
    );
    TW.wantIcons(moments.map((m) => TW.str(m.app)));
  }

  TW.actions.answerAction = (d) => {
    const act = TW.obj(state.answer) && TW.arr(state.answer.actions).filter(TW.obj)[+d.index];
    if (act) TW.post('askAction', { action: act });
  };

  function actionLabel(act) {
    return act.kind === 'open_url'
      ? 'Open page'
      : act.kind === 'copy'
        ? 'Copy'
        : act.kind === 'draft_email'
          ? 'Draft e-mail'
          : 'Do it';
  }

  // The answer's text, a field, with its [n] references as buttons that point at their
  // moment.
  function citedText(box, answer) {
    const text = TW.closed(answer);
    const field = box.appendChild(TW.el('bdi'));
    const re = /\[(\d{1,2})\]/g;
    let at = 0;
    let m;
    while ((m = re.exec(text))) {
      field.appendChild(document.createTextNode(text.slice(at, m.index)));
      const ref = m[1];
      field.appendChild(
        TW.el('button', {
          class: 'cite',
          text: ref,
          attrs: { type: 'button', 'aria-label': 'Moment ' + ref, 'data-action': 'cite', 'data-ref': ref },
        }),
      );
      at = re.lastIndex;
    }
    field.appendChild(document.createTextNode(text.slice(at)));
  }

  TW.actions.cite = (d) => {
    const row = document.querySelector('#cited .hit[data-ref="' + CSS.escape(d.ref) + '"]');
    if (!row) return;
    row.scrollIntoView({ block: 'nearest' });
    row.classList.add('flash');
    row.focus();
    setTimeout(() => row.classList.remove('flash'), 900);
  };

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
    const shown = state.history.slice(0, 40);
    const key = TW.keys();
    TW.patch(
      $('history'),
      shown.map((a, i) => {
        const when = Date.parse(TW.str(a.asked_at));
        const label = isNaN(when) ? '' : TW.dayLabel(new Date(when), new Date()) + ' ' + TW.hhmm(new Date(when));
        return TW.el(
          'button',
          {
            class: 'past',
            key: key('q' + (TW.str(a.asked_at) || TW.str(a.question))),
            attrs: { type: 'button', role: 'listitem', 'data-action': 'past', 'data-index': i },
          },
          TW.el('span', { class: 'pq' }, TW.field(a.question)),
          TW.el('span', { class: 'meta', text: label }),
        );
      }),
    );
    $('clearBtn').hidden = !state.history.length;
    $('historyEmpty').hidden = !!state.history.length;
  }

  TW.actions.past = (d) => {
    const a = state.history[+d.index];
    if (!a) return;
    state.askRid = '';
    state.answer = a;
    state.steps = [];
    renderSteps();
    renderAnswer(a);
  };

  TW.actions.clearHistory = () => TW.post('clearAskHistory');

  // ---- run view ----

  function item(id) {
    return TW.arr(state.data.items).find((i) => TW.obj(i) && i.id === id) || null;
  }

  function openRunView(id) {
    clearTimeout(searchTimer); // a search still waiting for the last keystroke would take the view
    state.runId = id;
    setView('run');
    TW.post('runView', { open: true });
    renderRun();
  }

  // Back to the field, which has the caret: the bar shows again at once, so the focus
  // lands there.
  function closeRunView() {
    if (state.view !== 'run') return;
    state.runId = '';
    TW.post('runView', { open: false });
    backToField();
    $('q').focus();
  }

  TW.actions.back = closeRunView;

  function renderRun() {
    const it = item(state.runId);
    if (!it) {
      const loading = TW.str(state.data.status) === 'loading'; // the day is not known yet
      TW.setText($('runTitle'), loading ? 'Today’s list is still loading…' : 'This item is no longer in today’s list.');
      $('runTitle').title = '';
      TW.setText($('runMeta'), '');
      $('runMeta').title = '';
      TW.patch($('runIcon'), []);
      TW.patch($('runBody'), []);
      return;
    }
    const run = TW.obj(it.run) || {};
    TW.patch($('runTitle'), [TW.field(it.title)]);
    $('runTitle').title = TW.str(it.title);
    // Where and since when: each a field after its own words.
    const parts = [
      ['', it.app],
      ['', it.where],
      ['started ', run.started],
    ].filter((p) => TW.str(p[1]));
    const meta = parts.flatMap(([words, x], i) => [i ? ' · ' + words : words, TW.field(x)]);
    TW.patch($('runMeta'), [TW.el('span', {}, ...meta)]);
    $('runMeta').title = parts.map(([words, x]) => words + TW.fieldText(x)).join(' · ');
    TW.patch($('runIcon'), [TW.icon(TW.icons, TW.str(it.app), 20)]);
    TW.patch($('runBody'), runNodes(it, run));
    TW.wantIcons([TW.str(it.app)].concat(TW.str(it.obsidian) ? ['Obsidian'] : []));
  }

  function runNodes(it, run) {
    const id = it.id;
    const running = it.status === 'running';
    const deliv = TW.obj(it.deliverable);
    const plan = TW.proposedPlan(it);
    const steps = TW.arr(run.steps).filter(TW.obj);
    return [
      TW.str(it.say) ? TW.el('div', { class: 'say', key: 'say' }, TW.field(it.say)) : null,
      runProgress(it, run),
      TW.str(run.error) && !running ? TW.el('div', { class: 'error-text', key: 'error' }, TW.field(run.error)) : null,
      plan ? TW.planBlock(id, plan) : null,
      steps.length ? timeline(steps) : null,
      deliv ? TW.el('div', { class: 'deliv', key: 'deliv' }, TW.field(deliv.preview)) : null,
      TW.filing(it, state.data.items),
      runActions(it, run, deliv, plan),
      TW.notDoneLine(it.id),
    ];
  }

  // Where the run stands: a bar while it runs or once it made progress, and a word.
  function runProgress(it, run) {
    const running = it.status === 'running';
    const shipped = it.status === 'shipped';
    const progress = Math.min(1, Math.max(0, TW.num(run.progress, running ? 0.04 : 0)));
    const left = TW.num(run.left_min, null);
    const word = running
      ? left !== null && left > 0
        ? 'about ' + Math.ceil(left) + ' min left'
        : 'working'
      : shipped
        ? 'Done'
        : run.stopped === true
          ? 'Stopped'
          : TW.str(run.error)
            ? 'Failed'
            : 'Not running';
    const box = TW.el('div', { class: 'run-progress', key: 'progress' });
    if (running || (!shipped && progress > 0)) {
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
      box.appendChild(bar);
    }
    const cls = shipped ? 'badge done' : running ? 'badge run' : 'meta';
    box.appendChild(TW.el('span', { class: cls, key: 'word', text: word }));
    return box;
  }

  function timeline(steps) {
    const list = TW.el('ol', { class: 'timeline', key: 'steps', attrs: { 'aria-label': 'Steps' } });
    for (const s of steps) {
      const st = ['active', 'done', 'error'].includes(s.state) ? s.state : 'done';
      list.appendChild(
        TW.el(
          'li',
          { class: st },
          TW.el('span', { class: 'dot' }),
          TW.el('span', { class: 't' }, TW.field(s.t)),
          TW.el(
            'div',
            {},
            TW.el('div', { class: 'lbl' }, TW.field(s.label)),
            TW.str(s.detail) ? TW.el('div', { class: 'detail' }, TW.field(s.detail)) : null,
            TW.str(s.out) ? TW.el('div', { class: 'out' }, TW.field(s.out)) : null,
          ),
        ),
      );
    }
    return list;
  }

  // The item's actions; one primary: Stop while it runs, else running the plan when
  // one awaits approval, else Launch.
  function runActions(it, run, deliv, plan) {
    const id = it.id;
    const running = it.status === 'running';
    const row = TW.el('div', { class: 'run-actions', key: 'actions' });
    if (running) row.appendChild(TW.button('Stop', 'stop', { id: id }, 'primary'));
    if (!running && it.status === 'unfinished' && !TW.obj(it.usecase))
      row.appendChild(
        TW.button(TW.str(run.error) ? 'Try again' : 'Launch', 'launch', { id: id }, plan ? '' : 'primary'),
      );
    if (deliv) {
      row.appendChild(TW.button('Open', 'openDeliverable', { id: id }));
      row.appendChild(TW.button('Copy', 'copyDeliverable', { id: id }));
      if (it.kind === 'email' || it.kind === 'message')
        row.appendChild(TW.button('Open e-mail draft', 'openDraft', { id: id }));
      const file = TW.fileButton(it);
      if (file) row.appendChild(file);
    }
    if (!TW.obj(it.usecase)) row.appendChild(TW.button('Open in Claude Code', 'openInClaudeCode', { id: id }));
    if (TW.obj(run.terminal)) row.appendChild(TW.button('Show terminal', 'focusTerminal', { id: id }, 'quiet'));
    return row;
  }

  // ---- calls from the application ----

  T.setData = function (data) {
    const d = TW.obj(data);
    if (!d) return; // a payload that could not be made keeps what is shown
    TW.clipItems(d);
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

  // The search of the field's words, or the history when it has none.
  function backToField() {
    const q = $('q').value.trim();
    if (q) search(q);
    else showHistory();
  }

  // Back from an answer to the search it came from, or to the history.
  function leaveAnswer() {
    state.askRid = '';
    backToField();
  }

  TW.actions.mode = () => {
    const next = state.mode === 'compact' ? 'expanded' : 'compact';
    setMode(next);
    TW.post('setMode', { mode: next });
  };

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
      TW.openApp(document.activeElement.dataset.app);
      return;
    }
    if (e.key === 'Enter' && e.target === $('q')) {
      e.preventDefault();
      const q = $('q').value.trim();
      if (q) ask(q);
    }
  });

  document.addEventListener('dblclick', (e) => {
    const row = e.target.closest ? e.target.closest('.hit') : null;
    if (row) TW.openApp(row.dataset.app);
  });

  function init() {
    TW.redraw = () => {
      const note = TW.patch($('notDone'), [TW.notDoneLine()]);
      note.hidden = !note.firstChild;
      if (state.view === 'run') renderRun();
    };
    $('q').addEventListener('input', onInput);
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
