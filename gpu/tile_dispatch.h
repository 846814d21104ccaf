// The output buffer and the OpenGL backend of the tiled run.
#pragma once

#include <ostream>

#include "base/tile_backend.h"

namespace quorvex {

// Prints "Creating buffer" and creates the output buffer (outputBytes, bound to shader storage
// binding point 0, where it stays). Returns its name.
unsigned fCreateOutputBuffer(std::ostream& out);

// The backend that dispatches the current program over one tile and copies the output buffer
// back, waiting for the dispatch to finish first. *buffer must outlive the backend. A failure
// to map the buffer fails the tile.
TileBackend fOpenGLTileBackend(const unsigned* buffer);

// Deletes the output buffer and the program.
void fDeleteComputeObjects(unsigned buffer, unsigned program);

}  // namespace quorvex
