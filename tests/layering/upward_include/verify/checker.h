// The checker may include only its own folder and other libraries: both program includes
// below, quoted and in angle brackets, must be named.
#pragma once
#include <nlohmann/json.hpp>
#include "verify/own.h"
#include "base/bottom.h"
#include <app/top.h>
