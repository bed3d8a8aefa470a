// ESLint (from tools/node_modules, installed by ./nest) for the pet runtime and its Node tests:
//   tools/node_modules/.bin/eslint        (ctest: pet-kit.lint)
'use strict';
const { createRequire } = require('node:module');
const path = require('node:path');

const fromTools = createRequire(path.join(__dirname, 'tools', 'package.json'));
const js = fromTools('@eslint/js');
const globals = fromTools('globals');

const rules = {
  'no-var': 'error',
  'prefer-const': 'error',
  'eqeqeq': ['error', 'always', { null: 'ignore' }],
  'no-unused-vars': ['error', { args: 'none' }],
  'no-implicit-globals': 'error',
  'strict': ['error', 'function'],
};

module.exports = [
  { ignores: ['**/node_modules/**', 'build*/**', 'resources/three.min.js', 'resources/pets/**'] },
  {
    // Classic scripts in the pet's frame, each one closure.
    files: ['resources/pet-*.js'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: { ...globals.browser } },
    rules: { ...js.configs.recommended.rules, ...rules },
  },
  {
    files: ['tests/pet-kit/**/*.js', 'eslint.config.js'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: { ...globals.node } },
    rules: { ...js.configs.recommended.rules, ...rules, 'strict': ['error', 'global'] },
  },
];
