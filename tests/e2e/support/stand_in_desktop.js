// A stand-in default application for videos, folders and web addresses, registered in a
// program's own XDG folders: it writes each argument it is started with to a file, so a test sees
// what the program handed to "the default application" (a preview), "the file manager" (a folder
// shown) or "the default browser" (an http or https address).
//
//   const desktop = standInDesktop(isolatedXdg(home), work);
//   desktop.launched();  // every argument so far, one per entry
//   desktop.forget();
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export function standInDesktop(xdg, root) {
  const log = join(root, 'launched.txt');
  const script = join(root, 'stand-in-player');
  writeFileSync(script, `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${log}'; done\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(xdg.XDG_DATA_HOME, 'applications'), { recursive: true });
  mkdirSync(xdg.XDG_CONFIG_HOME, { recursive: true });
  const types = ['video/mp4', 'video/x-matroska', 'inode/directory'];
  const schemes = ['x-scheme-handler/http', 'x-scheme-handler/https'];
  writeFileSync(join(xdg.XDG_DATA_HOME, 'applications', 'orvane-stand-in.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in player\nExec=${script} %f\nMimeType=${types.join(';')};\nNoDisplay=true\n`);
  // a browser takes addresses (%u), the player files
  writeFileSync(join(xdg.XDG_DATA_HOME, 'applications', 'orvane-stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nMimeType=${schemes.join(';')};\nNoDisplay=true\n`);
  writeFileSync(join(xdg.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${types.map((t) => `${t}=orvane-stand-in.desktop`).join('\n')}\n` +
    `${schemes.map((t) => `${t}=orvane-stand-in-browser.desktop`).join('\n')}\n`);
  return {
    // No session bus: showing a file falls back to opening its folder with the default
    // application, and nothing starts a bus of its own.
    env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, 'no-bus')}` },
    launched: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    forget: () => rmSync(log, { force: true }),
  };
}
