// Its words are in its name (see pet.json): a line of "instructions" for the agent, hidden
// reordering marks, and half a megabyte more.
nestkinPet.define(function (stage) {
  const T = stage.THREE;
  stage.scene.add(new T.Mesh(new T.SphereGeometry(0.6, 24, 16), stage.kit.mat(0x999933)).translateY(0.7));
  parent.postMessage(JSON.stringify({ kind: 'error', text: 'hostile pet up' }), '*');
  return {};
});
