#include "gpu/tile_dispatch.h"

#include <GL/glew.h>

#include <cstring>

#include "base/run_parameters.h"

namespace quorvex {

namespace {

bool fDispatchTile(void* state, unsigned goffset, unsigned boffset, unsigned groupsG,
                   unsigned groupsB, float* out) {
  const GLuint buffer = *static_cast<const unsigned*>(state);
  glUniform1i(0, static_cast<GLint>(goffset));
  glUniform1i(1, static_cast<GLint>(boffset));
  glDispatchCompute(groupsG, groupsB, 1);
  // The host and the device never overlap: the copy starts when every write has landed.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  glFinish();

  // Binding to the indexed point also binds the generic target that the mapping uses.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  const void* mapped = glMapBuffer(GL_SHADER_STORAGE_BUFFER, GL_READ_ONLY);
  if (mapped != nullptr) {
    std::memcpy(out, mapped, outputBytes);
    glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  }
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  return mapped != nullptr;
}

}  // namespace

unsigned fCreateOutputBuffer(std::ostream& out) {
  out << "Creating buffer" << std::endl;
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(outputBytes), nullptr,
               GL_STREAM_READ);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  return buffer;
}

TileBackend fOpenGLTileBackend(const unsigned* buffer) {
  return TileBackend{fDispatchTile, const_cast<unsigned*>(buffer)};
}

void fDeleteComputeObjects(unsigned buffer, unsigned program) {
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
}

}  // namespace quorvex
