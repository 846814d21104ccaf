// A backend that includes its sibling backend: the same layer, also refused.
#pragma once
#include "cpu/other.h"
