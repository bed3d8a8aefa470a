// A test pet: one box that turns all the time, or stands still with the option "still". It keeps
// the times of the frames drawn (performance.now(), in ms) in the document, for the page tests.
// Options for where it is drawn: "at" [x, y] its middle, "size" its side, "travel" the distance it
// goes to and fro along x, a second each way.
nestkinPet.define(function (stage) {
  const T = stage.THREE;
  const o = stage.options || {};
  const size = typeof o.size === 'number' ? o.size : 0.9;
  const box = new T.Mesh(new T.BoxGeometry(size, size, size), new T.MeshBasicMaterial({ color: 0x3366cc }));
  const at = Array.isArray(o.at) ? o.at : [0, 1.25];
  box.position.set(at[0], at[1], 0);
  stage.scene.add(box);
  const still = !!o.still;
  const travel = typeof o.travel === 'number' ? o.travel : 0;
  const render = stage.renderer.render.bind(stage.renderer);
  const times = [];
  stage.renderer.render = function (scene, camera) {
    times.push(Math.round(performance.now()));
    if (times.length > 400) times.shift();
    document.documentElement.dataset.frames = times.join(',');
    return render(scene, camera);
  };
  return {
    frame(t) {
      if (!still) box.rotation.y = t;
      if (travel) box.position.x = at[0] + travel * (Math.abs((t % 2) - 1) - 0.5);
    },
  };
});
