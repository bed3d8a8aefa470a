// Miso: a ginger cat with a curly tail and whiskers.
nestkinPet.define(function (stage) {
  const T = stage.THREE, kit = stage.kit;
  let tail = null;
  return kit.rig(stage, {
    colors: { body: 0xf0a35e, belly: 0xfff1e0, ear: 0xf7b6b0, cheek: 0xf48f8f, stripe: 0xb8602a, ball: 0x5fb0e6 },
    body: { radius: 0.4, scale: [1.0, 1.05, 0.9], y: 0.44 },
    head: { radius: 0.4, scale: [1.2, 0.9, 0.92], y: 0.98 },
    eyes: { spread: 0.17, size: 0.08, y: 0.03, white: 0xd8f0a0, pupil: 0x1f2a18 },
    ears: { x: 0.26, y: 0.2, z: 0 },
    // Pointed ears, a little flattened, with pink insides.
    ear(side, mats) {
      const ear = kit.at(kit.cone(0.14, 0.3, mats.skin), 0, 0.13, 0);
      ear.scale.z = 0.45;
      const inner = kit.at(kit.cone(0.08, 0.2, mats.ear), 0, 0.1, 0.045);
      inner.scale.z = 0.3;
      return kit.group(ear, inner);
    },
    dress(r) {
      const c = r.colors, head = r.head, hs = r.headSpec;
      // Tabby stripes painted on the forehead and on the back.
      const stripe = kit.mat(c.stripe, { roughness: 0.85 });
      [-0.2, 0, 0.2].forEach(function (a) {
        head.add(kit.patch(hs.radius, hs.scale, stripe, [a - 0.06, a + 0.06], [0.3, 0.85]));
      });
      [-0.5, 0.5].forEach(function (a) {
        r.body.add(kit.patch(r.bodySpec.radius, [1, 1, 1], stripe, [Math.PI + a - 0.1, Math.PI + a + 0.1], [0.5, 1.4]));
      });
      const nx = 0, ny = -0.06;
      head.add(kit.at(kit.sphere(0.045, kit.mat(0xd9687a, { rim: 0.2 }), 1.2, 0.8, 0.6), nx, ny, r.on(nx, ny, 0.01)));
      // Short whiskers rooted in the muzzle, lying along the cheeks.
      const whisker = kit.mat(0x4a3426, { rim: 0 });
      [-1, 1].forEach(function (s) {
        [-0.035, 0.01].forEach(function (dy) {
          const x = s * 0.2, y = -0.11 + dy;
          const w = new T.Mesh(new T.CylinderGeometry(0.006, 0.006, 0.16, 4), whisker);
          w.rotation.set(0, -s * 0.5, Math.PI / 2 + s * dy * 3);
          kit.at(w, x, y, r.on(x, y, 0.0) + 0.005);
          w.userData.noOutline = true;
          head.add(w);
        });
      });
      // A curly tail, waving behind.
      tail = kit.at(new T.Group(), 0.28, 0.22, -0.2);
      const curve = new T.CatmullRomCurve3([new T.Vector3(0, 0, 0), new T.Vector3(0.22, 0.08, -0.05),
        new T.Vector3(0.32, 0.36, -0.05), new T.Vector3(0.2, 0.55, 0)]);
      tail.add(new T.Mesh(new T.TubeGeometry(curve, 20, 0.055, 8, false), r.mats.skin));
      tail.add(kit.at(kit.sphere(0.058, stripe), 0.2, 0.55, 0));
      r.bodyG.add(tail);
    },
    pose(mood, p) {
      if (mood === 'sleep') p.earScale = 0.7;
    },
    animate(mood, p, t) {
      tail.rotation.z = mood === 'sleep' ? -2.1 : Math.sin(t * (mood === 'done' || mood === 'fetch' ? 9 : 2.2)) * 0.35;
      tail.rotation.y = mood === 'walk' || mood === 'fetch' ? -0.6 : mood === 'sleep' ? -0.9 : 0;
    },
  }).handlers;
});
