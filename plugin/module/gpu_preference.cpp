// Asks hybrid-graphics drivers to run the process on the NVIDIA GPU, which the CUDA devices need.
#include <hostsdk/win32.h>

extern "C"
{
__attribute__((visibility("default"))) DWORD NvOptimusEnablementCuda = 1;
}
