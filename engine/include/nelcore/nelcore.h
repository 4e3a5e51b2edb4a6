// The engine's whole programming interface.
#pragma once

#include <nelcore/array.h>
#include <nelcore/codes.h>
#include <nelcore/exceptions.h>
#include <nelcore/messages.h>
#include <nelcore/operation.h>
#include <nelcore/operation_input.h>
#include <nelcore/records.h>
#include <nelcore/string.h>
#include <nelcore/uv_data.h>
