// A pet that posts far more than any pet needs: "steady" says the pointer is over it again and again
// without pause, "big" posts huge messages, "burst" a thousand messages at once.
(function () {
  const how = (window.NESTKIN && window.NESTKIN.options && window.NESTKIN.options.how) || 'steady';
  const page = window.parent;
  let on = false;
  function steady() {
    for (let i = 0; i < 20; i++) { on = !on; page.postMessage(JSON.stringify({ kind: 'hit', on: on }), '*'); }
    setTimeout(steady, 0);
  }
  function big() {
    page.postMessage(JSON.stringify({ kind: 'error', text: 'x'.repeat(4 << 20) }), '*');
    setTimeout(big, 50);
  }
  nestkinPet.define(function (stage) {
    const T = stage.THREE;
    stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x3366cc)).translateY(0.7));
    if (how === 'steady') steady();
    else if (how === 'big') big();
    else for (let i = 0; i < 1000; i++) page.postMessage(JSON.stringify({ kind: 'hit', on: i % 2 === 0 }), '*');
    return {};
  });
})();
