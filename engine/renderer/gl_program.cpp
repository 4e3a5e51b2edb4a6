/*
 * Holds the preview's GLSL sources and builds them into a linked program, checking the GL after
 * each call. compileShader turns one source into a shader, and linkProgram joins a vertex shader
 * and a fragment shader. Both read the GL's log through infoLog and put it into the exception when
 * their step fails. A failed step deletes the object it made before throwing. The shaders passed
 * to linkProgram stay with the caller.
 */
#include "gl_program.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace nelcore
{

// Each 2D vertex gets depth zCoord and is mapped first by islandMat, then by projMat. The same
// vertices can therefore be drawn at different places and layers.
const char* const vertexShaderSource =
    "uniform mat4 projMat;\n"
    "uniform mat4 islandMat;\n"
    "uniform float zCoord;\n"
    "attribute vec2 vPos;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = projMat * islandMat * vec4(vPos.x, vPos.y, zCoord, 1.0);\n"
    "}\n";

const char* const fragmentShaderSource = "uniform vec3 color;\n"
                                         "void main()\n"
                                         "{\n"
                                         "    gl_FragColor = vec4(color, 1.0);\n"
                                         "}\n";

namespace
{

std::string infoLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program)
    {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    else
    {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0)
    {
        return "no log";
    }
    // The extra zeroed char guarantees a terminator for the std::string built from data().
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    if (program)
    {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    }
    else
    {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    }
    return std::string(text.data());
}

} // namespace

void checkGlError()
{
    if (glGetError() != GL_NO_ERROR)
    {
        // glGetError reports one flag per call, so this drains every queued flag and the next
        // check starts from none.
        while (glGetError() != GL_NO_ERROR)
        {
        }
        throw std::runtime_error("OGL error");
    }
}

GLuint compileShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    checkGlError();
    glShaderSource(shader, 1, &source, nullptr);
    checkGlError();
    glCompileShader(shader);
    checkGlError();
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        const std::string log = infoLog(shader, false);
        glDeleteShader(shader);
        const char* stage = type == GL_VERTEX_SHADER ? "vertex" : "fragment";
        throw std::runtime_error(std::string("Solution renderer: ") + stage +
                                 " shader compilation failed: " + log);
    }
    return shader;
}

GLuint linkProgram(GLuint vertexShader, GLuint fragmentShader)
{
    const GLuint program = glCreateProgram();
    checkGlError();
    glAttachShader(program, vertexShader);
    checkGlError();
    glAttachShader(program, fragmentShader);
    checkGlError();
    glLinkProgram(program);
    checkGlError();
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
    {
        const std::string log = infoLog(program, true);
        glDeleteProgram(program);
        throw std::runtime_error("Solution renderer: shader program link failed: " + log);
    }
    return program;
}

} // namespace nelcore
