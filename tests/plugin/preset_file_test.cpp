#include "plugin/packer_options.h"
