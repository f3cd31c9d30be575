#pragma once

namespace kivra {

// Starts the picture library once for the whole process (every caller, any
// thread); false when it could not start. Every use is a fresh one-shot
// pipeline, so the library keeps no cache of decoded pictures.
bool vipsReady();

} // namespace kivra
