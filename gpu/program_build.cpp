/*
 * Turns kernel text into a current compute program and reports failure through driver logs and a
 * zero result. fBuildProgram runs the compile and then the link, and both hand a log fetcher to
 * one shared printer.
 */
#include "gpu/program_build.h"

#include <GL/glew.h>

#include <vector>

namespace quorvex {

namespace {

// Prints an info log of logLength bytes fetched by getLog, if there is one.
template <typename GetLog>
void fPrintInfoLog(GLint logLength, GetLog getLog, std::ostream& out) {
  if (logLength <= 0) return;
  std::vector<GLchar> log(static_cast<std::size_t>(logLength));
  getLog(logLength, log.data());
  // The length GL reports counts the terminator, so the last slot holds no log text.
  log.back() = '\0';
  out << log.data() << std::endl;
}

}  // namespace

bool fCompileShader(const std::string& body, unsigned shader, const std::string& header,
                    std::ostream& out) {
  const std::string source = header + body;
  const GLchar* text = source.c_str();
  // The null length array makes GL read up to the terminator. GL copies the text during the call,
  // so source need not outlive this function.
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);

  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status != 0) return true;
  GLint logLength = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
  fPrintInfoLog(logLength, [&](GLint size, GLchar* log) {
    glGetShaderInfoLog(shader, size, nullptr, log);
  }, out);
  return false;
}

bool fLinkProgram(unsigned program, std::ostream& out) {
  glLinkProgram(program);

  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 0) return true;
  GLint logLength = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
  fPrintInfoLog(logLength, [&](GLint size, GLchar* log) {
    glGetProgramInfoLog(program, size, nullptr, log);
  }, out);
  return false;
}

unsigned fBuildProgram(const std::string& header, const char* body, std::ostream& out) {
  out << "Compiling program" << std::endl;
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  // A failed compile does not stop here: the link is still tried, and the result is judged once
  // both objects have been cleaned up.
  const bool compiled = fCompileShader(std::string(body), shader, header, out);

  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  const bool linked = fLinkProgram(program, out);
  // A shader that is still attached would only be flagged for deletion, so it is detached first.
  glDetachShader(program, shader);
  glDeleteShader(shader);

  if (!compiled || !linked) {
    glDeleteProgram(program);
    return 0;
  }
  // The tile dispatch sets its uniforms and starts work without naming a program, so it relies on
  // this one being current.
  glUseProgram(program);
  return program;
}

}  // namespace quorvex
