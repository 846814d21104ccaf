// A bottom-layer header that wrongly reaches up: the layering check must name it.
#pragma once
#include "app/top.h"
