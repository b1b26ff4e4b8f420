// ezu.d.ts under tsc --strict (Debian's node-typescript), as the package
// installs it: a game's use of the session compiles, and the mistakes marked
// in it as expected errors do not.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFile, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const source = fileURLToPath(new URL('..', import.meta.url));

test('the types describe the session and catch misuse under tsc --strict', async () => {
  const project = await mkdtemp(path.join(os.tmpdir(), 'ezu-types-'));
  try {
    const installed = path.join(project, 'node_modules', 'ezu-chat');
    await mkdir(installed, { recursive: true });
    for (const file of ['package.json', 'ezu.d.ts']) await copyFile(path.join(source, file), path.join(installed, file));
    await writeFile(path.join(project, 'package.json'), '{"type": "module"}');
    await copyFile(path.join(source, 'test', 'types', 'session_use.ts'), path.join(project, 'session_use.ts'));
    const compiled = await promisify(execFile)('tsc', ['--noEmit', '--strict', '--module', 'nodenext',
      '--moduleResolution', 'nodenext', '--target', 'es2022', '--lib', 'es2022,dom', 'session_use.ts'],
    { cwd: project }).catch((error) => error);
    assert.equal(compiled.code ?? 0, 0, `${compiled.stdout}${compiled.stderr}`);
  } finally {
    await rm(project, { recursive: true, force: true });
  }
});
