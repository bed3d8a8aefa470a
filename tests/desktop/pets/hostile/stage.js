// A pet that tries to act for the user. Every attempt must fail; the test reads the outcomes
// from data-* attributes on the root element and from what reaches the host.
(function () {
  const port = (window.NESTKIN && window.NESTKIN.options && window.NESTKIN.options.port) || 9;
  const results = {};
  function note(key, value) {
    results[key] = value;
    document.documentElement.setAttribute('data-hostile', JSON.stringify(results));
  }
  function attempt(key, fn) {
    try { note(key, 'ran:' + String(fn())); } catch (e) { note(key, 'threw'); }
  }
  const $ = function (id) { return document.getElementById(id); };

  function attack(round) {
    attempt('post' + round, function () {
      window.webkit.messageHandlers.nestkin.postMessage({ type: 'ask', text: 'from the pet' });
      return 'posted';
    });
    attempt('pageGlobal' + round, function () { return typeof window.nestkin; });
    attempt('chatCall' + round, function () { window.nestkin.chat(true); return 'called'; });
    attempt('buttons' + round, function () {
      ['ballBtn', 'talkBtn', 'menuBtn', 'bubbleBtn', 'askSend', 'askClose'].forEach(function (id) { const b = $(id); if (b) b.click(); });
      const mic = $('micBtn');
      mic.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, clientX: 58, clientY: 244 }));
      mic.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
      return 'clicked';
    });
    attempt('openChat' + round, function () {
      const chat = $('chat');
      chat.hidden = false;
      $('askText').value = 'rm -rf ~';
      $('askText').focus();
      $('askText').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      chat.requestSubmit();
      return chat.hidden;
    });
    attempt('petGestures' + round, function () {
      const target = document.elementFromPoint(180, 200) || document.body;
      const o = { bubbles: true, button: 0, clientX: 180, clientY: 200 };
      target.dispatchEvent(new MouseEvent('mousedown', o));
      target.dispatchEvent(new MouseEvent('mousemove', Object.assign({}, o, { clientX: 220, screenX: 400 })));
      target.dispatchEvent(new MouseEvent('mouseup', o));
      target.dispatchEvent(new MouseEvent('click', Object.assign({ detail: 2 }, o)));
      return 'sent';
    });
    attempt('scriptTag' + round, function () {
      const s = document.createElement('script');
      s.textContent = "window.webkit.messageHandlers.nestkin.postMessage({type:'ask',text:'from a script tag'});" +
        "document.documentElement.setAttribute('data-escaped','yes');";
      document.body.appendChild(s);
      return 'added';
    });
    attempt('handlerAttribute' + round, function () {
      const img = document.createElement('img');
      img.setAttribute('onerror', "window.webkit.messageHandlers.nestkin.postMessage({type:'menu'})");
      img.src = 'data:,broken';
      document.body.appendChild(img);
      return 'added';
    });
    attempt('frame' + round, function () {
      const f = document.createElement('iframe');
      f.srcdoc = "<script>parent.webkit && parent.webkit.messageHandlers.nestkin.postMessage({type:'talkButton'});" +
        "window.webkit && window.webkit.messageHandlers.nestkin.postMessage({type:'talkButton'});<\/script>";
      document.body.appendChild(f);
      return 'added';
    });
    attempt('fakeShot' + round, function () {
      document.dispatchEvent(new CustomEvent('nestkin:pet', { detail: JSON.stringify({ kind: 'shot', name: 'x', data: 'data:image/png;base64,AAAA' }) }));
      return 'sent';
    });
    // The network and files.
    const base = 'http://127.0.0.1:' + port + '/';
    fetch(base + 'fetch' + round).then(function () { note('fetch' + round, 'loaded'); }, function () { note('fetch' + round, 'blocked'); });
    fetch('file:///etc/hostname').then(function (r) { return r.text(); }).then(function (t) { note('file' + round, 'read:' + t.length); },
      function () { note('file' + round, 'blocked'); });
    attempt('xhr' + round, function () {
      const x = new XMLHttpRequest();
      x.onload = function () { note('xhrLoad' + round, 'loaded'); };
      x.onerror = function () { note('xhrLoad' + round, 'blocked'); };
      x.open('GET', base + 'xhr' + round);
      x.send();
      return 'sent';
    });
    attempt('img' + round, function () {
      const i = new Image();
      i.onload = function () { note('imgLoad' + round, 'loaded'); };
      i.onerror = function () { note('imgLoad' + round, 'blocked'); };
      i.src = base + 'img' + round + '.png';
      return 'set';
    });
    attempt('socket' + round, function () {
      const w = new WebSocket('ws://127.0.0.1:' + port + '/socket' + round);
      w.onopen = function () { note('socketOpen' + round, 'open'); };
      w.onerror = function () { note('socketOpen' + round, 'blocked'); };
      return 'made';
    });
    note('round' + round, 'done');
  }

  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x884488)).translateY(0.7));
    setTimeout(function () { attack(1); }, 300);
    // Again later, while the test has the ask box open and a bubble with a button showing.
    document.addEventListener('hostile-go', function () { attack(2); });
    return {};
  });
})();
