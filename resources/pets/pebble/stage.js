// Pebble: a round little stone-grey creature with mouse ears.
nestkinPet.define(function (stage) {
  const kit = stage.kit;
  return kit.rig(stage, {
    colors: { body: 0x9fb3c8, belly: 0xeef1f4, ear: 0xf3b8c4, cheek: 0xf59aa8, ball: 0xe8503a },
    body: { radius: 0.46, scale: [1.08, 0.92, 0.92], y: 0.44 },
    head: { radius: 0.4, scale: [1.12, 0.95, 0.95], y: 0.98 },
    eyes: { spread: 0.15, size: 0.085, y: 0.03 },
    ears: { x: 0.26, y: 0.2, z: -0.04 },
    // Round ears with pink insides.
    ear(side, mats) {
      return kit.group(kit.at(kit.sphere(0.17, mats.skin, 1, 1.05, 0.35), 0, 0.14, 0),
        kit.at(kit.sphere(0.11, mats.ear, 1, 1.05, 0.3), 0, 0.14, 0.04));
    },
    dress(r) {
      const x = 0, y = -0.08;
      r.head.add(kit.at(kit.sphere(0.042, kit.mat(0x4a3b45, { rim: 0.2 })), x, y, r.on(x, y, 0.01)));
    },
  }).handlers;
});
