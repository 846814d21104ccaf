// The top layer may include anything below it.
#pragma once
#include "base/bottom.h"
#include "gpu/side.h"
