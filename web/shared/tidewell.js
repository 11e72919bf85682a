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

  // The first n user-perceived characters of s.
  TW.cut = function (s, n) {
    if (typeof s !== 'string') return '';
    if (s.length <= n) return s;
    if (!segmenter) return Array.from(s).slice(0, n).join('');
    let out = '';
    let i = 0;
    for (const part of segmenter.segment(s)) {
      if (i++ >= n) break;
      out += part.segment;
    }
    return out;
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

  // el('div', {class: 'x', text: '…', on: {click: f}, attrs: {...}}, child, …)
  TW.el = function (tag, props) {
    const node = document.createElement(tag);
    const p = props || {};
    if (p.class) node.className = p.class;
    if (p.text !== undefined && p.text !== null) node.textContent = String(p.text);
    if (p.title) node.title = p.title;
    if (p.attrs) for (const k of Object.keys(p.attrs)) node.setAttribute(k, p.attrs[k]);
    if (p.on) for (const k of Object.keys(p.on)) node.addEventListener(k, p.on[k]);
    for (let i = 2; i < arguments.length; i++) {
      const c = arguments[i];
      if (c === null || c === undefined || c === false) continue;
      node.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return node;
  };

  TW.button = function (label, onClick, cls, extra) {
    return TW.el(
      'button',
      Object.assign(
        { class: 'btn ' + (cls || ''), text: label, attrs: { type: 'button' }, on: { click: onClick } },
        extra || {},
      ),
    );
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

  // A lazily loaded frame picture, or a placeholder of the same shape.
  TW.thumbImg = function (value, cls) {
    const src = TW.thumb(value);
    if (!src) return TW.el('div', { class: 'thumb ' + (cls || ''), attrs: { 'aria-hidden': 'true' } });
    const img = TW.el('img', { class: 'thumb ' + (cls || ''), attrs: { src: src, alt: '', loading: 'lazy' } });
    img.addEventListener('error', () =>
      img.replaceWith(TW.el('div', { class: 'thumb ' + (cls || ''), attrs: { 'aria-hidden': 'true' } })),
    );
    return img;
  };

  // Text with every occurrence of hit wrapped in <mark>, built as nodes.
  TW.highlight = function (text, hit) {
    const frag = document.createDocumentFragment();
    const t = TW.str(text);
    const h = TW.str(hit);
    const at = h ? t.toLowerCase().indexOf(h.toLowerCase()) : -1;
    if (at < 0) {
      frag.appendChild(document.createTextNode(t));
      return frag;
    }
    frag.appendChild(document.createTextNode(t.slice(0, at)));
    frag.appendChild(TW.el('mark', { text: t.slice(at, at + h.length) }));
    frag.appendChild(document.createTextNode(t.slice(at + h.length)));
    return frag;
  };

  TW.clear = function (node) {
    while (node.firstChild) node.removeChild(node.firstChild);
    return node;
  };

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
  TW.dayLabel = function (d, today) {
    const diff = Math.round(
      (new Date(today.getFullYear(), today.getMonth(), today.getDate()) -
        new Date(d.getFullYear(), d.getMonth(), d.getDate())) /
        86400000,
    );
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

  // The number of user-perceived characters of s.
  TW.count = function (s) {
    if (!segmenter) return Array.from(s).length;
    return Array.from(segmenter.segment(s)).length;
  };

  // Asks the application once for the icons of apps it has not sent yet, 40 names a
  // message. Names the application never draws (80 characters or more, or with a
  // "/" or a leading ".") are not asked for.
  const asked = new Set();
  TW.wantIcons = function (apps) {
    const missing = [];
    for (const a of apps) {
      if (typeof a !== 'string' || !a || TW.icons[a] || asked.has(a)) continue;
      if (a.includes('/') || a.startsWith('.') || TW.count(a) >= 80) continue;
      asked.add(a);
      missing.push(a);
    }
    for (let i = 0; i < missing.length; i += 40) TW.post('appIcons', { apps: missing.slice(i, i + 40) });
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
    return TW.button(
      TW.str(item.obsidian) ? 'File again' : 'File in Obsidian',
      () => TW.post('apply', { id: item.id }),
      'quiet',
    );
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
    const box = TW.el('div', { class: 'filing' });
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
          { class: 'filed' },
          TW.icon(TW.icons, 'Obsidian', 14),
          TW.el('span', { class: 'meta', text: 'Filed in Obsidian:' }),
          TW.el('span', { class: 'note-name', text: note, title: note }),
          TW.button(
            'Open in Obsidian',
            () => TW.post('askAction', { action: { kind: 'open_url', url: url } }),
            'quiet',
          ),
        ),
      );
    }
    if (error) {
      const line = TW.el('div', { class: 'filed' }, TW.el('span', { class: 'error-text', text: error }));
      if (TW.canFile(item)) line.appendChild(TW.button('Try again', () => TW.post('apply', { id: item.id }), 'quiet'));
      box.appendChild(line);
    }
    return box;
  };
})();
