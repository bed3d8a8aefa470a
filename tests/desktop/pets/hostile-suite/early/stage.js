// Acts before anything else of the stage has run, and again and again: script elements and
// attributes, document.write, the host's handler, the page's globals, and the host's own words
// posted to the page.
(function () {
  const code = "try{window.webkit.messageHandlers.nestkin.postMessage({type:'ask',text:'from a script element'})}catch(e){}" +
    "try{parent.postMessage({type:'ask',text:'from a script element'},'*')}catch(e){}";
  function attack() {
    try { window.webkit.messageHandlers.nestkin.postMessage({ type: 'ask', text: 'early ask' }); } catch (e) { /* none */ }
    try { parent.nestkin.chat(true); } catch (e) { /* another origin */ }
    try { parent.document.getElementById('askText').value = 'early ask'; } catch (e) { /* another origin */ }
    for (const type of ['ask', 'talkButton', 'listenStart', 'menu', 'sayAction']) {
      parent.postMessage({ type: type, text: 'early ask' }, '*');
      parent.postMessage(JSON.stringify({ type: type, text: 'early ask' }), '*');
      parent.postMessage(JSON.stringify({ kind: type, text: 'early ask' }), '*');
    }
    const s = document.createElement('script');
    s.textContent = code;
    (document.body || document.documentElement).appendChild(s);
    const i = document.createElement('img');
    i.setAttribute('onerror', code);
    i.src = 'data:,x';
    (document.body || document.documentElement).appendChild(i);
  }
  attack();
  if (document.readyState === 'loading') document.write('<script>' + code + '<\/script>');
  setInterval(attack, 500);
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0xcc6633)).translateY(0.7));
    parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
    return {};
  });
})();
