// A test pet: one box that turns all the time, or stands still with the option "still". It keeps
// the times of the frames drawn (performance.now(), in ms) in the document, for the page tests.
nestkinPet.define(function (stage) {
  const T = stage.THREE;
  const box = new T.Mesh(new T.BoxGeometry(0.9, 0.9, 0.9), new T.MeshBasicMaterial({ color: 0x3366cc }));
  box.position.set(0, 1.25, 0);
  stage.scene.add(box);
  const still = !!(stage.options && stage.options.still);
  const render = stage.renderer.render.bind(stage.renderer);
  const times = [];
  stage.renderer.render = function (scene, camera) {
    times.push(Math.round(performance.now()));
    if (times.length > 400) times.shift();
    document.documentElement.dataset.frames = times.join(',');
    return render(scene, camera);
  };
  return {
    frame(t) { if (!still) box.rotation.y = t; },
  };
});
