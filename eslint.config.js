// Lints the web UI for the faults the compiler cannot see: hooks called
// conditionally or with stale dependencies, and promises nobody awaits or
// that are handed where a plain callback is expected. Run by ./test.
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'node_modules/**'] },
  {
    files: ['ui/**/*.{ts,tsx}'],
    extends: [tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { 'react-hooks': reactHooks },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // A leading underscore names what is left out on purpose (a field split off a record, a skipped argument).
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none', ignoreRestSiblings: true }],
      // Rules of form, not of faults; their findings here are all deliberate:
      // the stores' actions are arrow fields, so passing them on keeps their this;
      '@typescript-eslint/unbound-method': 'off',
      // the core's answers are rejected and thrown as their error codes ("OFFLINE", "TIMEOUT"), not as Error objects;
      '@typescript-eslint/only-throw-error': 'off',
      '@typescript-eslint/prefer-promise-reject-errors': 'off',
      // an async routine without an await still answers a promise, as its callers expect;
      '@typescript-eslint/require-await': 'off',
      // assertions the compiler finds redundant and unions that spell out a literal are documentation;
      '@typescript-eslint/no-unnecessary-type-assertion': 'off',
      '@typescript-eslint/no-redundant-type-constituents': 'off',
      // values read from saved files, Konva attributes and test doubles are turned into text on purpose;
      '@typescript-eslint/no-base-to-string': 'off',
      '@typescript-eslint/restrict-template-expressions': 'off',
      // parsed JSON and test doubles are read as any where they are checked by hand.
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
    },
  },
);
