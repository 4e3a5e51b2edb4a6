# Every third-party library comes from the system (scripts/install-deps.sh installs them).
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS thread system date_time chrono)
find_package(OpenMP REQUIRED COMPONENTS CXX)
find_package(fmt REQUIRED)
find_package(RapidJSON 1.1 REQUIRED CONFIG)
# Clipper 6.4 (Debian libpolyclipping-dev) ships only a pkg-config file, and one without a version.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
# OBJ meshes for the benchmarks and the topology check tool (Debian libtinyobjloader-dev).
pkg_check_modules(TINYOBJLOADER IMPORTED_TARGET tinyobjloader)

if(NEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()

# The preview window: GLFW 3 for the window, GLEW to load OpenGL 2.0.
find_package(glfw3 3.3 REQUIRED)
find_package(GLEW REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
