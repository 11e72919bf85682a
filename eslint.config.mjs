// ESLint for the two panels' scripts and their browser tests (scripts/lint-pages).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build*/', 'node_modules/', '**/*-shots/'] },
  js.configs.recommended,
  {
    files: ['web/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: { ...globals.browser } },
    rules: {
      strict: ['error', 'function'],
      'no-var': 'error',
      'prefer-const': 'error',
      eqeqeq: ['error', 'always'],
      'no-implied-eval': 'error',
      'no-eval': 'error',
      'no-unused-vars': ['error', { args: 'none' }],
      // Captured text reaches the pages through textContent only.
      'no-restricted-properties': [
        'error',
        { property: 'innerHTML', message: 'Set text with textContent.' },
        { property: 'outerHTML', message: 'Set text with textContent.' },
        { property: 'insertAdjacentHTML', message: 'Build nodes instead.' },
      ],
      'no-restricted-syntax': [
        'error',
        {
          selector: "CallExpression[callee.property.name='write'][callee.object.name='document']",
          message: 'Build nodes instead.',
        },
      ],
    },
  },
  {
    files: ['tests/web/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
    rules: { 'prefer-const': 'error', eqeqeq: ['error', 'always'], 'no-var': 'error' },
  },
];
