# CUDA support. NEL_WITH_CUDA defaults to ON when a CUDA compiler is found. The lowest compute
# capability the toolkit builds for becomes NEL_CUDA_MIN_ARCH (e.g. 75 for 7.5): device enumeration
# lists no GPU below it, since the device program could not run there.
include(CheckLanguage)
check_language(CUDA)

set(_nel_cuda_default OFF)
if(CMAKE_CUDA_COMPILER)
  set(_nel_cuda_default ON)
endif()
option(NEL_WITH_CUDA "Build the CUDA device and link the CUDA runtime" ${_nel_cuda_default})

if(NEL_WITH_CUDA)
  if(NOT CMAKE_CUDA_COMPILER)
    message(FATAL_ERROR "NEL_WITH_CUDA is ON but no CUDA compiler was found")
  endif()
  enable_language(CUDA)
  find_package(CUDAToolkit REQUIRED)

  # Every architecture the compiler can build, lowest first; the kernels take this list.
  execute_process(COMMAND ${CMAKE_CUDA_COMPILER} --list-gpu-arch
                  OUTPUT_VARIABLE _nel_arch_text RESULT_VARIABLE _nel_arch_result ERROR_QUIET)
  set(_nel_archs "")
  if(_nel_arch_result EQUAL 0)
    string(REGEX MATCHALL "compute_[0-9]+" _nel_arch_names "${_nel_arch_text}")
    foreach(_name IN LISTS _nel_arch_names)
      string(REPLACE "compute_" "" _number "${_name}")
      list(APPEND _nel_archs ${_number})
    endforeach()
    list(SORT _nel_archs COMPARE NATURAL)
    list(REMOVE_DUPLICATES _nel_archs)
  endif()
  if(_nel_archs)
    list(GET _nel_archs 0 _nel_min_arch)
  else()
    set(_nel_min_arch 75)
  endif()
  set(NEL_CUDA_ARCHITECTURES "${_nel_archs}" CACHE STRING "Real CUDA architectures the kernels are built for")
  set(NEL_CUDA_MIN_ARCH ${_nel_min_arch} CACHE STRING "Lowest CUDA compute capability built, major * 10 + minor")

  # Device code for every real architecture, plus PTX of the newest so that later GPUs can run it.
  set(NEL_CUDA_TARGET_ARCHITECTURES "")
  foreach(_arch IN LISTS NEL_CUDA_ARCHITECTURES)
    list(APPEND NEL_CUDA_TARGET_ARCHITECTURES ${_arch}-real)
  endforeach()
  if(NEL_CUDA_ARCHITECTURES)
    list(GET NEL_CUDA_ARCHITECTURES -1 _nel_newest_arch)
    list(APPEND NEL_CUDA_TARGET_ARCHITECTURES ${_nel_newest_arch}-virtual)
  else()
    set(NEL_CUDA_TARGET_ARCHITECTURES ${NEL_CUDA_MIN_ARCH})
  endif()
  set(CMAKE_CUDA_STANDARD 17)
  set(CMAKE_CUDA_STANDARD_REQUIRED ON)
  set(CMAKE_CUDA_RUNTIME_LIBRARY Static)
  message(STATUS "CUDA ${CUDAToolkit_VERSION}: lowest compute capability ${NEL_CUDA_MIN_ARCH}")
else()
  # Without CUDA no GPU is ever listed; the value only keeps the enumeration code uniform.
  set(NEL_CUDA_MIN_ARCH 75 CACHE STRING "Lowest CUDA compute capability built, major * 10 + minor")
endif()
