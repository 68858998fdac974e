// What every test here shares, browser or not: the checks' tally and the
// end of a test, the command line, a directory of the test's own and the
// site's server script. (support.mjs gives all of it too, beside the
// browser's pieces; a test without a browser loads only this.)
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

let failures = 0;
export function check(condition, what) {
  if (!condition) {
    failures++;
    console.error(`FAILED: ${what}`);
  }
  return condition;
}
export const failureCount = () => failures;

// The end of a test: with a failed check, their count and status 1; else
// "NAME passed".
export function finish(name) {
  if (failures) {
    console.error(`${failures} check(s) failed`);
    process.exit(1);
  }
  console.log(`${name} passed`);
}

// The script's arguments as `usage` names them ('node NAME.mjs SITE_DIR
// TORVELD [CHECK_DIR]': a word in brackets may be left out); without one it
// needs, the usage line and status 2.
export function testArguments(usage) {
  const given = process.argv.slice(2);
  const needed = usage.split(' ').slice(2).filter((word) => !word.startsWith('[')).length;
  if (given.length < needed || given.slice(0, needed).some((argument) => !argument)) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return given;
}

// A directory of the test's own: torveld-NAME-test-XXXXXX in the system's
// temporary directory.
export const workDirectory = (name) => mkdtempSync(join(tmpdir(), `torveld-${name}-test-`));

// The site's server, src/web/serve.mjs.
export const serveScript = fileURLToPath(new URL('../../src/web/serve.mjs', import.meta.url));
