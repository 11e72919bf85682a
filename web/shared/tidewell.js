// Helpers shared by both panels: posting to the application, text limits, safe
// images, and building elements. Captured text only ever reaches the page through
// textContent; nothing here logs it.
(function () {
  'use strict';
  const TW = (window.TW = {});
  window.Tidewell = window.Tidewell || {};

  // Posts one message to the application; outside the application it goes nowhere.
  TW.post = function (type, fields) {
    const msg = Object.assign({ type: type }, fields || {});
    try {
      window.webkit.messageHandlers.tidewell.postMessage(msg);
    } catch {
      /* not inside the application */
    }
  };

  const segmenter =
    typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

  // Where each user-perceived character of s starts.
  function* starts(s) {
    if (segmenter) {
      for (const part of segmenter.segment(s)) yield part.index;
      return;
    }
    let at = 0;
    for (const c of s) {
      yield at;
      at += c.length;
    }
  }

  // The first n user-perceived characters of s: s itself when it has no more.
  TW.cut = function (s, n) {
    if (typeof s !== 'string') return '';
    if (s.length <= n) return s;
    // Only the start of a long text is read (segmenting megabytes would hold the page
    // for seconds): a part that holds the first n + 1 characters (where one ends
    // depends on the next), eight code units each at first (a character of several
    // code points is seldom longer), grown until it does, up to 32 units each (more
    // than any writing takes). A text of longer characters is cut where the last
    // character that starts within those units starts.
    for (let units = 8 * (n + 1); ; units *= 2) {
      const part = s.slice(0, units);
      let seen = 0;
      let last = 0;
      for (const at of starts(part)) {
        if (seen++ === n) return s.slice(0, at);
        last = at;
      }
      if (part.length === s.length) return s;
      if (units >= 32 * (n + 1)) return s.slice(0, last);
    }
  };

  // Whether s has more than n user-perceived characters.
  TW.longer = (s, n) => TW.cut(s, n).length < s.length;

  // A text of the day's items of more characters than this is shown cut, ending in an
  // ellipsis: a card cannot show megabytes, and laying them out would hold the page
  // for seconds.
  TW.ITEM_TEXT_MAX = 4000;
  let clipped = 0; // texts cut in the last day given, so that the same count is said once

  // Cuts in place every text of the day's items of more than TW.ITEM_TEXT_MAX
  // characters, all the way down; says in the application's log how many were cut when
  // that changes.
  TW.clipItems = function (day) {
    let count = 0;
    const clip = (v) => {
      if (typeof v === 'string') {
        const shown = TW.cut(v, TW.ITEM_TEXT_MAX);
        if (shown === v) return v;
        count++;
        return shown + '…';
      }
      if (v && typeof v === 'object') for (const k of Object.keys(v)) v[k] = clip(v[k]);
      return v;
    };
    clip(day.items);
    if (count !== clipped && count)
      console.warn(count + ' texts of the day are shown cut to ' + TW.ITEM_TEXT_MAX + ' characters');
    clipped = count;
  };

  TW.str = (v) => (typeof v === 'string' ? v : '');
  TW.num = (v, d) => (typeof v === 'number' && isFinite(v) ? v : d);
  TW.obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : null);
  TW.arr = (v) => (Array.isArray(v) ? v : []);

  // A thumbnail address: only the frames of the support folder, through the
  // application's own scheme. Anything else gives no picture.
  TW.thumb = function (v) {
    if (typeof v !== 'string') return null;
    if (/^frames\/[0-9]+\.jpg$/.test(v)) return 'tidewell://' + v;
    if (/^tidewell:\/\/frames\/[0-9]+\.jpg$/.test(v)) return v;
    return null;
  };

  // An application icon: PNG data only.
  TW.iconData = function (icons, app) {
    if (!icons || typeof app !== 'string') return null;
    const v = icons[app];
    return typeof v === 'string' && /^data:image\/png;base64,[A-Za-z0-9+/=]+$/.test(v) ? v : null;
  };

  // el('div', {class: 'x', text: '…', key: 'k', attrs: {...}}, child, …). A key names
  // the node among its siblings when the page is patched in place (TW.patch).
  TW.el = function (tag, props, ...children) {
    const node = document.createElement(tag);
    const p = props || {};
    if (p.class) node.className = p.class;
    if (p.text !== undefined && p.text !== null) node.textContent = String(p.text);
    if (p.title) node.title = p.title;
    if (p.key) node.setAttribute('data-key', p.key);
    if (p.attrs) for (const k of Object.keys(p.attrs)) node.setAttribute(k, p.attrs[k]);
    for (const c of children) {
      if (c === null || c === undefined || c === false) continue;
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  };

  // Keys for the entries of a list, made from what each shows so that a patch keeps an
  // entry's node when the list shifts: key(content) returns a key no earlier call gave,
  // the content alone unless it repeats.
  TW.keys = function () {
    const seen = new Set();
    return function (content) {
      let k = content;
      for (let n = 2; seen.has(k); n++) k = content + '#' + n;
      seen.add(k);
      return k;
    };
  };

  // A button that runs the action `action` (TW.actions) with `data` as its data-*
  // fields; it is keyed by its action, so a patch keeps the one the user is on. Its
  // label is a text or a node (a field).
  TW.button = function (label, action, data, cls) {
    const attrs = { type: 'button', 'data-action': action };
    for (const k of Object.keys(data || {})) attrs['data-' + k] = data[k];
    return TW.el('button', { class: 'btn ' + (cls || ''), key: action, attrs: attrs }, label);
  };

  // The icon of an application, or a neutral square of the same size.
  TW.icon = function (icons, app, size) {
    const src = TW.iconData(icons, app);
    const img = src
      ? TW.el('img', { class: 'icon', attrs: { src: src, alt: '' } })
      : TW.el('span', { class: 'icon ph', attrs: { 'aria-hidden': 'true' } });
    if (size) img.style.width = img.style.height = size + 'px';
    return img;
  };

  // A lazily loaded frame picture, or a placeholder of the same shape. A picture that
  // failed once stays a placeholder, so patching the page does not load it again. The
  // failure is the address the picture has when it fails: a patch may have changed it.
  const failedThumbs = new Set();
  TW.thumbImg = function (value, cls) {
    const src = TW.thumb(value);
    const placeholder = () => TW.el('div', { class: 'thumb ' + (cls || ''), attrs: { 'aria-hidden': 'true' } });
    if (!src || failedThumbs.has(src)) return placeholder();
    const img = TW.el('img', { class: 'thumb ' + (cls || ''), attrs: { src: src, alt: '', loading: 'lazy' } });
    img.addEventListener('error', () => {
      failedThumbs.add(img.getAttribute('src'));
      img.replaceWith(placeholder());
    });
    return img;
  };

  // ---- captured and model text ----
  //
  // A text of the application's (a title, an app's name, a quote, an answer, a label…)
  // is shown as an isolate of its own, so that no direction control in it (an override,
  // an isolate left open, a right-to-left mark) changes how the text around it reads:
  // as a <bdi> among nodes, between U+2068 and U+2069 in an attribute or a joined text.
  // An isolate ends at the first U+2069 that matches nothing inside it, and one left
  // open takes in what follows; so the text's own controls are closed within it first.

  const EMBEDDINGS = '\u202A\u202B\u202D\u202E'; // LRE RLE LRO RLO, closed by U+202C
  const ISOLATES = '\u2066\u2067\u2068'; // LRI RLI FSI, closed by U+2069
  const PARAGRAPH = '\n\r\u001C\u001D\u001E\u0085\u2029'; // a paragraph's end closes them all
  const CONTROLS = new RegExp('[' + EMBEDDINGS + ISOLATES + '\u202C\u2069' + PARAGRAPH + ']', 'g');

  const closers = (open) =>
    open
      .map((c) => (ISOLATES.includes(c) ? '\u2069' : '\u202C'))
      .reverse()
      .join('');

  // `text` with each embedding, override and isolate it opens closed within it (before
  // each paragraph's end, and at its end), and the closings that match nothing left out.
  TW.closed = function (text) {
    const s = TW.str(text);
    if (!/[\u202A-\u202E\u2066-\u2069]/.test(s)) return s;
    let open = [];
    const out = s.replace(CONTROLS, (c) => {
      if (EMBEDDINGS.includes(c) || ISOLATES.includes(c)) {
        open.push(c);
        return c;
      }
      if (PARAGRAPH.includes(c)) {
        const close = closers(open);
        open = [];
        return close + c;
      }
      if (c === '\u202C') {
        if (!open.length || ISOLATES.includes(open[open.length - 1])) return '';
        open.pop();
        return c;
      }
      // U+2069 closes the last isolate and every embedding opened inside it.
      let at = open.length - 1;
      while (at >= 0 && !ISOLATES.includes(open[at])) at--;
      if (at < 0) return '';
      open.splice(at);
      return c;
    });
    return out + closers(open);
  };

  // A text of the application's as a node: an isolate (<bdi>), its controls closed.
  TW.field = (text) => TW.el('bdi', { text: TW.closed(text) });

  // A text of the application's within a longer text (an attribute, a label joined from
  // several): between U+2068 and U+2069, its controls closed.
  TW.fieldText = (text) => '\u2068' + TW.closed(text) + '\u2069';

  // The texts of the application's in `parts` (empty ones left out), each a field, with
  // `separator` between each two, in one <span>; null when all are empty.
  TW.joined = function (parts, separator) {
    const shown = parts.filter((x) => TW.str(x));
    if (!shown.length) return null;
    const line = TW.el('span');
    shown.forEach((p, i) => line.append(...(i ? [separator] : []), TW.field(p)));
    return line;
  };

  // Text of the application's with its first occurrence of hit wrapped in <mark>: a field.
  TW.highlight = function (text, hit) {
    const box = TW.el('bdi');
    const t = TW.closed(text);
    const h = TW.str(hit);
    const at = h ? t.toLowerCase().indexOf(h.toLowerCase()) : -1;
    if (at < 0) {
      box.textContent = t;
      return box;
    }
    box.appendChild(document.createTextNode(t.slice(0, at)));
    box.appendChild(TW.el('mark', { text: t.slice(at, at + h.length) }));
    box.appendChild(document.createTextNode(t.slice(at + h.length)));
    return box;
  };

  TW.clear = function (node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  };

  // Sets a node's text only when it differs, so a selection in it survives.
  TW.setText = function (node, text) {
    if (node.textContent !== text) node.textContent = text;
  };

  // ---- updating in place ----
  //
  // A page builds its content afresh from the data and patches it into the document:
  // nodes are matched by their key (data-key) among their siblings, or else by their
  // position and tag, and only what differs is changed. What the user holds (focus,
  // selection and caret, a typed text, an open <details>, scroll) stays where it is.

  const keyOf = (n) => (n.nodeType === 1 ? n.getAttribute('data-key') : null);
  const same = (a, b) => a.nodeType === b.nodeType && a.nodeName === b.nodeName && keyOf(a) === keyOf(b);

  function syncAttributes(old, fresh) {
    for (const { name } of Array.from(old.attributes)) if (!fresh.hasAttribute(name)) old.removeAttribute(name);
    for (const { name, value } of Array.from(fresh.attributes)) {
      // Inline styles go through the style object: the pages' policy refuses style attributes.
      if (name === 'style') {
        if (old.style.cssText !== fresh.style.cssText) old.style.cssText = fresh.style.cssText;
      } else if (old.getAttribute(name) !== value) {
        old.setAttribute(name, value);
      }
    }
  }

  function morph(old, fresh) {
    if (old.nodeType !== 1) {
      if (old.data !== fresh.data) old.data = fresh.data;
      return;
    }
    syncAttributes(old, fresh);
    // A text field's value is the user's: it is never rebuilt.
    if (old.nodeName !== 'TEXTAREA') morphChildren(old, fresh);
  }

  function morphChildren(parent, fresh) {
    // Keyed nodes that are no longer wanted go first: left in place they would stand
    // at the cursor, and every kept node after them would be moved to pass them.
    const wanted = new Set();
    for (const f of fresh.childNodes) if (keyOf(f)) wanted.add(keyOf(f));
    const keyed = new Map();
    for (const c of Array.from(parent.childNodes)) {
      if (!keyOf(c)) continue;
      if (wanted.has(keyOf(c))) keyed.set(keyOf(c), c);
      else parent.removeChild(c);
    }
    let cursor = parent.firstChild;
    for (const f of Array.from(fresh.childNodes)) {
      let match = null;
      if (keyOf(f)) {
        match = keyed.get(keyOf(f)) || null;
        keyed.delete(keyOf(f));
      } else {
        let c = cursor;
        while (c && keyOf(c)) c = c.nextSibling;
        match = c;
      }
      if (match && same(match, f)) {
        if (match === cursor) cursor = cursor.nextSibling;
        else parent.insertBefore(match, cursor);
        morph(match, f);
      } else {
        parent.insertBefore(f, cursor);
      }
    }
    while (cursor) {
      const next = cursor.nextSibling;
      parent.removeChild(cursor);
      cursor = next;
    }
  }

  // Makes `parent`'s children the given nodes (nulls skipped), patching in place. When
  // the focused element had to move it gets the focus back with its selection; when it
  // is gone, the nearest kept ancestor that takes focus gets it.
  TW.patch = function (parent, nodes) {
    const fresh = document.createDocumentFragment();
    for (const n of nodes) if (n) fresh.appendChild(n);
    const active = parent.contains(document.activeElement) ? document.activeElement : null;
    const range =
      active && typeof active.selectionStart === 'number' ? [active.selectionStart, active.selectionEnd] : null;
    const chain = [];
    for (let n = active; n && n !== parent; n = n.parentNode) chain.push(n);
    morphChildren(parent, fresh);
    if (!active || document.activeElement === active) return parent;
    const target = chain.find((n) => n.isConnected && (n === active || n.tabIndex >= 0));
    if (target) target.focus({ preventScroll: true });
    if (target === active && range) active.setSelectionRange(range[0], range[1]);
    return parent;
  };

  // ---- actions ----
  //
  // Each page has one click handler: a click on an element with data-action runs
  // TW.actions[action] with the element's data-* fields.
  TW.actions = {};
  document.addEventListener('click', (e) => {
    const node = e.target.closest ? e.target.closest('[data-action]') : null;
    if (!node || node.disabled) return;
    const run = TW.actions[node.dataset.action];
    if (!run) return;
    TW.tryingAgain(node.dataset.id);
    run(node.dataset, node, e);
  });

  // Actions that post the message of the same name, with the item's id when the
  // element names one.
  for (const type of [
    'launch',
    'stop',
    'agentRun',
    'openRun',
    'focusTerminal',
    'copyContext',
    'openDeliverable',
    'copyDeliverable',
    'openDraft',
    'openInClaudeCode',
    'apply',
    'undo',
    'openCommandBar',
    'refresh',
    'close',
    'openSettings',
  ]) {
    TW.actions[type] = (d) => TW.post(type, d.id !== undefined ? { id: d.id } : {});
  }

  TW.openApp = function (app) {
    const name = TW.cut(TW.str(app).trim(), 120);
    if (!name) return;
    TW.tryingAgain();
    TW.post('openApp', { app: name });
  };
  TW.actions.openApp = (d) => TW.openApp(d.app);
  TW.actions.openUrl = (d) => TW.post('askAction', { action: { kind: 'open_url', url: d.url } });

  // Local day of a date, "yyyy-MM-dd".
  TW.dayText = function (d) {
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
  };
  TW.hhmm = function (d) {
    const p = (n) => String(n).padStart(2, '0');
    return p(d.getHours()) + ':' + p(d.getMinutes());
  };
  TW.parseDay = function (s) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(TW.str(s));
    return m ? new Date(+m[1], +m[2] - 1, +m[3]) : null;
  };
  // Whole local days from a's day to b's day, negative when b's day comes first; a
  // day of 23 or 25 hours counts as one.
  TW.daysBetween = function (a, b) {
    const day = (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
    return Math.round((day(b) - day(a)) / 86400000);
  };
  TW.dayLabel = function (d, today) {
    const diff = TW.daysBetween(d, today);
    if (diff === 0) return 'Today';
    if (diff === 1) return 'Yesterday';
    return d.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'short' });
  };

  // The icons the application sent, merged as they arrive.
  TW.icons = {};
  TW.mergeIcons = function (map) {
    const m = TW.obj(map);
    if (!m) return;
    for (const k of Object.keys(m)) if (TW.iconData(m, k)) TW.icons[k] = m[k];
  };

  // Asks the application once for the icons of apps it has not sent yet, 40 names a
  // message. Names the application never draws (80 characters or more, or with a
  // "/" or a leading ".") are not asked for.
  const asked = new Set();
  TW.wantIcons = function (apps) {
    const missing = [];
    for (const a of apps) {
      if (typeof a !== 'string' || !a || TW.icons[a] || asked.has(a)) continue;
      if (a.includes('/') || a.startsWith('.') || TW.longer(a, 79)) continue;
      asked.add(a);
      missing.push(a);
    }
    for (let i = 0; i < missing.length; i += 40) TW.post('appIcons', { apps: missing.slice(i, i + 40) });
  };

  // ---- an item's run ----

  // The plan the tool agent proposes for the item, awaiting approval; null otherwise.
  TW.proposedPlan = function (item) {
    const plan = TW.obj(TW.obj(item.run) && item.run.plan);
    return plan && TW.str(plan.state) === 'proposed' ? plan : null;
  };

  // A proposed plan: what each step does, with which server and tool and why, and
  // one clear way to run it.
  TW.planBlock = function (id, plan) {
    const list = TW.el('ol', { class: 'plan-steps', attrs: { 'aria-label': 'Plan' } });
    for (const s of TW.arr(plan.steps).filter(TW.obj)) {
      const tool = TW.joined([s.server, s.tool], ' · ');
      list.appendChild(
        TW.el(
          'li',
          {},
          TW.el('div', { class: 'what' }, TW.field(s.what)),
          tool ? TW.el('div', { class: 'tool' }, tool) : null,
          TW.str(s.why) ? TW.el('div', { class: 'why meta' }, TW.field(s.why)) : null,
        ),
      );
    }
    return TW.el(
      'div',
      { class: 'plan', key: 'plan' },
      TW.el(
        'div',
        { class: 'meta' },
        TW.str(plan.summary) ? TW.field(plan.summary) : 'A plan is ready for your approval.',
      ),
      list,
      TW.el(
        'div',
        { class: 'actions' },
        TW.button('Run this plan', 'agentRun', { id: id }, 'primary'),
        TW.button('Dismiss', 'stop', { id: id }, 'quiet'),
      ),
    );
  };

  // ---- what did not happen ----
  //
  // Why the last thing asked of an item (or of the page as a whole) did not happen, as
  // the application said it, until the user asks something of it again. Each page sets
  // TW.redraw to draw what it shows of these again.

  const notDone = new Map(); // item id ('' for the page) → the sentence
  TW.redraw = () => {};
  window.Tidewell.notDone = function (said, id) {
    if (typeof said !== 'string' || (id !== undefined && typeof id !== 'string')) return;
    notDone.set(id || '', said);
    TW.redraw();
  };
  // Another try of the item (or of the page) lets go of what the last one said.
  TW.tryingAgain = function (id) {
    if (notDone.delete(typeof id === 'string' ? id : '')) TW.redraw();
  };
  // The line that says why; null when nothing is to be said.
  TW.notDoneLine = function (id) {
    const said = notDone.get(typeof id === 'string' ? id : '');
    if (!said) return null;
    return TW.el(
      'div',
      { class: 'filed', key: 'notDone', attrs: { role: 'alert' } },
      TW.el('span', { class: 'error-text' }, TW.field(said)),
    );
  };

  // ---- an item's draft in Obsidian ----

  // Whether the item's draft can be filed into Obsidian: an ordinary item with a deliverable.
  TW.canFile = function (item) {
    return !!TW.obj(item.deliverable) && !TW.obj(item.usecase) && item.kind !== 'desktop' && item.kind !== 'obsidian';
  };

  // The button that files the item's draft into Obsidian; null when it cannot be filed
  // or when a failed filing shows its own retry.
  TW.fileButton = function (item) {
    if (!TW.canFile(item) || TW.str(item.obsidian_error)) return null;
    return TW.button(TW.str(item.obsidian) ? 'File again' : 'File in Obsidian', 'apply', { id: item.id }, 'quiet');
  };

  // The vault the day's loose-ends card writes to, when the day has that card.
  function vaultOf(items) {
    for (const i of TW.arr(items)) {
      const uc = TW.obj(i) && i.kind === 'obsidian' ? TW.obj(i.usecase) : null;
      if (uc && TW.str(uc.vault)) return uc.vault;
    }
    return '';
  }

  // Where the item's draft went in Obsidian, or why filing it failed, with what to do
  // next; null when it was never filed.
  TW.filing = function (item, items) {
    const note = TW.str(item.obsidian);
    const error = TW.str(item.obsidian_error);
    if (!note && !error) return null;
    const box = TW.el('div', { class: 'filing', key: 'filing' });
    if (note) {
      const vault = vaultOf(items);
      const url =
        'obsidian://open?' +
        (vault ? 'vault=' + encodeURIComponent(vault) + '&' : '') +
        'file=' +
        encodeURIComponent('Tidewell/' + note);
      box.appendChild(
        TW.el(
          'div',
          { class: 'filed', key: 'filed' },
          TW.icon(TW.icons, 'Obsidian', 14),
          TW.el('span', { class: 'meta', text: 'Filed in Obsidian:' }),
          TW.el('span', { class: 'note-name', title: note }, TW.field(note)),
          TW.button('Open in Obsidian', 'openUrl', { url: url }, 'quiet'),
        ),
      );
    }
    if (error) {
      const line = TW.el(
        'div',
        { class: 'filed', key: 'failed' },
        TW.el('span', { class: 'error-text' }, TW.field(error)),
      );
      if (TW.canFile(item)) line.appendChild(TW.button('Try again', 'apply', { id: item.id }, 'quiet'));
      box.appendChild(line);
    }
    return box;
  };
})();
