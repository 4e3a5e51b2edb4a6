// The preview window's shader program: OpenGL 2.0 GLSL that places each vertex by the view's
// projection, the drawable's matrix and its depth, and fills it with one colour.
#pragma once

#include <GL/glew.h>

namespace nelcore
{

extern const char* const vertexShaderSource;
extern const char* const fragmentShaderSource;

// Throws std::runtime_error "OGL error" when the GL reports an error; clears the error state.
void checkGlError();

// Creates and compiles a shader of the given type. Throws std::runtime_error
// "Solution renderer: <stage> shader compilation failed: <the GL's log>" (the shader is deleted)
// or "OGL error".
GLuint compileShader(GLenum type, const char* source);

// Creates a program from the two shaders and links it. Throws std::runtime_error
// "Solution renderer: shader program link failed: <the GL's log>" (the program is deleted) or
// "OGL error".
GLuint linkProgram(GLuint vertexShader, GLuint fragmentShader);

} // namespace nelcore
