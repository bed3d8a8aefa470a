// Says "the pointer is over me" and "it is not" without pause, as fast as it can.
(function () {
  let on = false;
  function flood() {
    for (let i = 0; i < 50; i++) {
      on = !on;
      parent.postMessage(JSON.stringify({ kind: 'hit', on: on }), '*');
    }
    setTimeout(flood, 0);
  }
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x3366cc)).translateY(0.7));
    parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
    setTimeout(flood, 1500);
    return {};
  });
})();
