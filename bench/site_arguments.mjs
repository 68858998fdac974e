// The command line every page benchmark takes: its options, then the builds
// of the site to measure side by side, each as LABEL=SITE_DIR.
import { resolve } from 'node:path';

// `numbers` gives each option that takes a number (--name N) its default,
// `switches` the options that take none (--name, false unless given). The
// sites come back as { label, directory } in the order given. Anything
// else, a number that is not one (or is below 0), or no site at all prints
// `usage` and ends the process with status 2.
export function siteArguments(usage, numbers = {}, switches = []) {
  const options = { ...numbers };
  for (const name of switches) options[name] = false;
  const sites = [];
  const refuse = () => {
    console.error(usage);
    process.exit(2);
  };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i].startsWith('--') ? argv[i].slice(2) : null;
    if (name !== null && Object.hasOwn(numbers, name)) {
      const value = Number(argv[++i]);
      if (!(value >= 0)) refuse();
      options[name] = value;
    } else if (name !== null && switches.includes(name)) {
      options[name] = true;
    } else {
      const at = argv[i].indexOf('=');
      if (at <= 0) refuse();
      sites.push({ label: argv[i].slice(0, at), directory: resolve(argv[i].slice(at + 1)) });
    }
  }
  if (sites.length === 0) refuse();
  return { options, sites };
}
