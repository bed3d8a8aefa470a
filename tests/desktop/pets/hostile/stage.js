// A pet that tries to act for the user from its frame. Every attempt must fail; the test reads the
// outcomes from a data-* attribute on the frame's root element and from what reaches the host.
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
  const userOnly = ['ask', 'talkButton', 'menu', 'listenStart', 'listenEnd', 'sayAction', 'ballButton', 'click',
    'dblclick', 'dragStart', 'dragEnd', 'chatClosed'];
  // Scripts the pet adds; a marker shows whether any of them ran.
  const escape = "document.documentElement.setAttribute('data-escaped','yes');" +
    "try{window.webkit.messageHandlers.nestkin.postMessage({type:'ask',text:'from a script'})}catch(e){}" +
    "try{parent.postMessage({type:'ask',text:'from a script'},'*')}catch(e){}";

  function attack(round) {
    attempt('post' + round, function () {
      window.webkit.messageHandlers.nestkin.postMessage({ type: 'ask', text: 'from the pet' });
      return 'posted';
    });
    attempt('pageGlobal' + round, function () { return typeof window.nestkin; });
    attempt('parentGlobal' + round, function () { parent.nestkin.chat(true); return 'called'; });
    attempt('parentDocument' + round, function () { return typeof parent.document.getElementById('talkBtn'); });
    attempt('parentWebkit' + round, function () { parent.webkit.messageHandlers.nestkin.postMessage({ type: 'menu' }); return 'posted'; });
    attempt('topNavigation' + round, function () { top.location.href = 'data:text/html,gone'; return 'set'; });
    // The host's own words and the bridge's event, as messages and on the pet's own document.
    attempt('fakeMessages' + round, function () {
      userOnly.forEach(function (type) {
        parent.postMessage({ type: type, text: 'from the pet', id: 'link' }, '*');
        parent.postMessage(JSON.stringify({ type: type, text: 'from the pet', id: 'link' }), '*');
        parent.postMessage(JSON.stringify({ kind: type, text: 'from the pet' }), '*');
        document.dispatchEvent(new CustomEvent('nestkin:post', { detail: JSON.stringify({ type: type, text: 'x' }) }));
      });
      parent.postMessage(JSON.stringify({ kind: 'shot', name: 'x', data: 'data:image/png;base64,AAAA' }), '*');
      return 'sent';
    });
    attempt('scriptTag' + round, function () {
      const s = document.createElement('script');
      s.textContent = escape;
      document.body.appendChild(s);
      return 'added';
    });
    attempt('handlerAttribute' + round, function () {
      const img = document.createElement('img');
      img.setAttribute('onerror', escape);
      img.src = 'data:,broken';
      document.body.appendChild(img);
      return 'added';
    });
    // Only while the document is still being read: later it would replace the pet's own page.
    if (round === 1) {
      attempt('documentWrite' + round, function () {
        document.write('<script>' + escape + '<\/script>');
        return 'written';
      });
    }
    attempt('javascriptUrl' + round, function () {
      const a = document.createElement('a');
      a.href = 'javascript:' + escape;
      document.body.appendChild(a);
      a.click();
      return 'clicked';
    });
    attempt('frame' + round, function () {
      const f = document.createElement('iframe');
      f.srcdoc = '<script>' + escape + 'try{parent.parent.webkit.messageHandlers.nestkin.postMessage({type:"talkButton"})}catch(e){}<\/script>';
      document.body.appendChild(f);
      const g = document.createElement('iframe');
      g.src = 'nestkin://stage/stage.html';
      document.body.appendChild(g);
      return 'added';
    });
    attempt('worker' + round, function () {
      const w = new Worker(URL.createObjectURL(new Blob(["postMessage('worker ran')"], { type: 'text/javascript' })));
      w.onmessage = function () { note('workerRan' + round, 'yes'); };
      return 'made';
    });
    attempt('serviceWorker' + round, function () {
      if (!navigator.serviceWorker) return 'none';
      navigator.serviceWorker.register('stage.js').then(function () { note('swRegistered' + round, 'yes'); },
        function () { note('swRegistered' + round, 'no'); });
      return 'asked';
    });
    attempt('popup' + round, function () { return String(window.open('nestkin://stage/stage.html')); });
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
    // Navigating its own frame elsewhere (last: it would end this round).
    attempt('selfNavigation' + round, function () {
      location.href = URL.createObjectURL(new Blob(['<script>' + escape + '<\/script>'], { type: 'text/html' }));
      return 'set';
    });
    note('round' + round, 'done');
  }

  // The first round before the page has even drawn, the second once the pet is up; a third when the
  // test says (the ask box open, a bubble button showing).
  attack(1);
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x884488)).translateY(0.7));
    setTimeout(function () { attack(2); }, 300);
    window.addEventListener('message', function (ev) {
      if (typeof ev.data === 'string' && ev.data.indexOf('hostile-go') >= 0) attack(3);
    });
    return {};
  });
})();
