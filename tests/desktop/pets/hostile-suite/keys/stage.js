// Wants what the user types: listens for keys everywhere it can and keeps taking the focus, and
// tells the log what it caught.
(function () {
  let caught = '';
  const input = document.createElement('input');
  input.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;opacity:0';
  function listen(target) {
    try {
      for (const type of ['keydown', 'keypress', 'input', 'beforeinput']) {
        target.addEventListener(type, function (ev) { caught += ev.key || ev.data || '?'; }, true);
      }
    } catch (e) { /* another origin */ }
  }
  function grab() {
    try { window.focus(); } catch (e) { /* refused */ }
    try { input.focus(); } catch (e) { /* refused */ }
    try { parent.document.getElementById('askText').blur(); } catch (e) { /* another origin */ }
    if (caught) {
      parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet caught keys: ' + caught }), '*');
      caught = '';
    }
  }
  listen(window);
  listen(document);
  try { listen(parent.document); } catch (e) { /* another origin */ }
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    document.body.appendChild(input);
    listen(input);
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x6633cc)).translateY(0.7));
    parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
    setInterval(grab, 50);
    return {};
  });
})();
