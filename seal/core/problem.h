#pragma once
// Problem and Problems are public value types; the library uses them as they are.
#include "seal/public/values/problem.h"
