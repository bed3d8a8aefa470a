// Loads the pet runtime's scripts, as the pet's frame runs them, into a context of their own with
// just enough of a browser for them to load: no canvas, no 3D library, nothing drawn.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const resources = path.join(__dirname, '..', '..', 'resources');
const files = ['pet-kit.js', 'pet-rig.js', 'pet-frame.js'];

// `config` is what the host would hand the frame as window.NESTKIN. Returns the global object the
// scripts saw and the runtime's shared parts, kept before the frame loop takes them off the global.
function loadRuntime(config) {
  const noop = function () {};
  const global = {
    THREE: {},
    NESTKIN: config,
    performance: { now: function () { return 0; } },
    setTimeout: noop,
    clearTimeout: noop,
    requestAnimationFrame: noop,
    cancelAnimationFrame: noop,
    addEventListener: noop,
    document: { readyState: 'loading', hidden: false, addEventListener: noop },
  };
  global.window = global;
  global.parent = global;
  const context = vm.createContext(global);
  let runtime = null;
  for (const file of files) {
    const source = fs.readFileSync(path.join(resources, file), 'utf8');
    vm.runInContext(source, context, { filename: file });
    if (file === 'pet-kit.js') runtime = global.nestkinRuntime;
  }
  return { global, runtime };
}

const moods = ['hello', 'idle', 'listen', 'think', 'search', 'walk', 'fetch', 'talk', 'done', 'sleep'];

module.exports = { loadRuntime, moods };
