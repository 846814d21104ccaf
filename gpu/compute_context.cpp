/*
 * Obtains an OpenGL context for compute work and answers questions about the driver behind it.
 * Creation runs in a fixed order: toolkit, window, entry points, version check, then the printed
 * limits. The string helpers read whichever context is current, while the software renderer test
 * works on the text alone.
 */
#include "gpu/compute_context.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <string>

namespace quorvex {

namespace {

// These limits are indexed state with one value per dimension, so they are queried with index 0, 1
// and 2 for x, y and z. The caller's array is overwritten on each call and can be reused.
void fPrintIndexedLimit(std::ostream& out, GLenum name, GLint values[3], const char* label,
                        const char* minima) {
  for (GLuint i = 0; i < 3; ++i) glGetIntegeri_v(name, i, &values[i]);
  out << label << "x: " << values[0] << ", y: " << values[1] << ", z: " << values[2] << std::endl;
  out << minima << std::endl;
}

}  // namespace

bool fCreateComputeContext(std::ostream& out, std::ostream& err) {
  // The toolkit sees none of the program's own arguments.
  char programName[] = "";
  char* toolkitArgv[] = {programName, nullptr};
  // glutInit may rewrite both the count and the array, so they are writable locals.
  int toolkitArgc = 1;
  glutInit(&toolkitArgc, toolkitArgv);

  const int height = glutGet(GLUT_SCREEN_HEIGHT);
  const int width = glutGet(GLUT_SCREEN_WIDTH);
  // Centres the 256-pixel square: on a 1920 by 1080 screen its corner is requested at (832, 412).
  glutInitWindowPosition((width - 256) / 2, (height - 256) / 2);
  glutInitWindowSize(256, 256);
  glutInitDisplayMode(0);
  glutCreateWindow("Quorvex");
  // The window is only the carrier of the context. Its destruction is deferred to the event
  // loop, which never runs, so the context stays current.
  glutDestroyWindow(glutGetWindow());

  // GLEW loads entry points through the current context, so this must come after the window is
  // created and before any call newer than OpenGL 1.1.
  const GLenum glewStatus = glewInit();
  if (glewStatus != GLEW_OK) {
    char message[512];
    std::snprintf(message, sizeof message, "Glew error: '%s'\n",
                  reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    err << message << std::flush;
    return false;
  }
  // Without 4.3 there are no compute shaders, and every later call would fail unnoticed.
  if (!GLEW_VERSION_4_3) {
    const std::string version = fGlVersion();
    err << "OpenGL 4.3 is required for compute shaders; this context offers '"
        << (version.empty() ? "(unknown)" : version) << "'" << std::endl;
    return false;
  }

  GLint values[3] = {0, 0, 0};
  fPrintIndexedLimit(out, GL_MAX_COMPUTE_WORK_GROUP_COUNT, values,
                     "Max global work group sizes, ", "(minimum is x: 65535, y: 65535, z: 65535)");
  fPrintIndexedLimit(out, GL_MAX_COMPUTE_WORK_GROUP_SIZE, values, "Max local work group sizes, ",
                     "(minimum is x: 1024, y: 1024, z: 64)");
  GLint invocations = 0;
  glGetIntegerv(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &invocations);
  out << "Max local shader invocations: " << invocations << std::endl;
  out << "(minimum is 1024)" << std::endl;
  out << std::endl;
  return true;
}

namespace {

// glGetString returns null on failure, and a std::string must not be built from null, so that case
// becomes the empty text.
std::string fGlString(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

std::string fGlRenderer() { return fGlString(GL_RENDERER); }

std::string fGlVersion() { return fGlString(GL_VERSION); }

// The search is case-sensitive and matches anywhere in the text; an empty renderer gives false.
bool fIsSoftwareRenderer(const std::string& renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast"})
    if (renderer.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace quorvex
