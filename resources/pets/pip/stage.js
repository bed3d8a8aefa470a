// Pip: a small penguin with a tuft of head feathers and a scarf.
nestkinPet.define(function (stage) {
  const T = stage.THREE, kit = stage.kit;
  return kit.rig(stage, {
    colors: { body: 0x2f3a56, belly: 0xf7f7f2, ear: 0xf2b234, cheek: 0xf59aa8, scarf: 0xd64545, ball: 0xf2c14e },
    body: { radius: 0.44, scale: [1.0, 1.12, 0.9], y: 0.48 },
    head: { radius: 0.38, scale: [1.05, 0.98, 0.95], y: 0.98 },
    belly: { across: [-0.8, 0.8], down: [0.95, 2.6] },
    eyes: { spread: 0.14, size: 0.075, y: 0.05 },
    ears: { x: 0.05, y: 0.33, z: 0 },
    // Flippers.
    arm(side, mats) { return kit.at(kit.sphere(0.1, mats.skin, 0.55, 2.1, 0.8), 0, -0.19, 0); },
    // Orange webbed feet.
    foot(side, mats) { return kit.sphere(0.13, mats.ear, 1.2, 0.4, 1.5); },
    // The tuft: two feathers.
    ear(side, mats) {
      const f = kit.at(kit.sphere(0.06, mats.skin, 0.6, 2.2, 0.6), 0, 0.1, 0);
      f.rotation.z = -side * 0.3;
      return f;
    },
    // The beak is the mouth: its lower half drops open.
    mouth(mats, on) {
      const beak = new T.Group();
      const upper = kit.cone(0.09, 0.22, mats.ear);
      upper.rotation.x = Math.PI / 2;
      upper.scale.set(1, 1, 0.6);
      const lower = kit.cone(0.065, 0.15, kit.mat(0xd98a1e));
      lower.rotation.x = Math.PI / 2;
      lower.scale.set(1, 1, 0.5);
      const jaw = kit.at(new T.Group(), 0, -0.025, 0);
      jaw.add(kit.at(lower, 0, -0.005, 0.02));
      beak.add(kit.at(upper, 0, 0.01, 0.04), jaw);
      kit.at(beak, 0, -0.08, on(0, -0.08, 0.02));
      return { mesh: beak, open(a) { jaw.rotation.x = Math.max(0, a) * 0.5; } };
    },
    dress(r) {
      const c = r.colors, hs = r.headSpec;
      // A white face mask painted on the head.
      r.head.add(kit.patch(hs.radius, hs.scale, r.mats.belly, [-0.62, 0.62], [0.85, 2.25]));
      // The scarf, below the head, with one end hanging down the front.
      const wool = kit.mat(c.scarf, { roughness: 0.95 });
      const scarf = kit.at(new T.Mesh(new T.TorusGeometry(0.3, 0.065, 10, 28), wool), 0, 0.76, 0);
      scarf.rotation.x = Math.PI / 2;
      scarf.scale.set(1.05, 1, 1);
      const end = kit.at(kit.capsule(0.055, 0.18, wool), 0.2, 0.6, 0.27);
      end.rotation.z = 0.3;
      r.bodyG.add(scarf, end);
    },
  }).handlers;
});
