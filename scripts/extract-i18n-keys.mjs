#!/usr/bin/env node
// Pulls the list of dictionary keys out of a requirements text, so the
// dictionary can be checked against it: the bullet list that follows the line
// beginning "Keys of the dictionary" and runs to the next bold heading. Each
// bullet is one key in double quotes.
//
//   node scripts/extract-i18n-keys.mjs <requirements.md> > ui/i18n/keys.json
import fs from 'node:fs';

const [file] = process.argv.slice(2);
if (!file) {
  console.error('usage: extract-i18n-keys.mjs <requirements.md>');
  process.exit(2);
}
const lines = fs.readFileSync(file, 'utf8').split('\n');
const start = lines.findIndex((l) => l.startsWith('Keys of the dictionary'));
if (start < 0) {
  console.error('no key list found');
  process.exit(1);
}
const keys = [];
for (let i = start + 1; i < lines.length; i++) {
  const l = lines[i];
  if (l.startsWith('**')) break;
  if (!l.startsWith('- ')) continue;
  const m = /^- "(.*)"$/.exec(l);
  if (!m) {
    console.error(`line ${i + 1} is not a quoted key: ${l}`);
    process.exit(1);
  }
  keys.push(m[1]);
}
process.stdout.write(JSON.stringify(keys, null, 1) + '\n');
