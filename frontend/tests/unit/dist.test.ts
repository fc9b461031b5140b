// The built files as the server will embed them.

import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import * as path from "node:path";
import { test } from "node:test";

const DIST = process.env.Q2_FRONTEND_DIST;

test("the built page is plain ASCII and names files that exist", { skip: !DIST && "Q2_FRONTEND_DIST not set" }, () => {
  const dist = DIST as string;
  const page = readFileSync(path.join(dist, "index.html"), "utf8");
  assert.match(page, /<title>Tarsio<\/title>/);
  assert.match(page, /<div id="root"><\/div>/);
  const linked = [...page.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(linked, ["static/css/main.css", "static/js/main.js"]);
  assert.ok(!/type="module"/.test(page), "a classic script");
  for (const file of ["index.html", ...linked]) {
    const bytes = readFileSync(path.join(dist, file));
    assert.ok(bytes.every((b) => b < 0x80), `${file} is ASCII`);
  }
  const css = readFileSync(path.join(dist, "static/css/main.css"), "utf8");
  const fonts = [...css.matchAll(/url\("([^"]+)"\)/g)].map((m) => m[1]);
  assert.equal(fonts.length, 4);
  for (const font of fonts) assert.ok(existsSync(path.join(dist, "static/css", font)), font);
});
