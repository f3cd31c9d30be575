// Where the tests find the sources, the build and the kivra executable. CTest sets
// KIVRA_SOURCE_DIR, KIVRA_BUILD_DIR and KIVRA_BIN; by hand the defaults fit a
// worktree built with scripts/build.sh.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = process.env.KIVRA_SOURCE_DIR || path.resolve(here, '../../..');
export const buildDir = process.env.KIVRA_BUILD_DIR || path.join(sourceDir, 'build');
export const kivraBin = process.env.KIVRA_BIN || path.join(buildDir, 'kivra');
export const chromiumPath = process.env.KIVRA_CHROMIUM || '/usr/bin/chromium';
