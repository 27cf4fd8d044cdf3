#pragma once
// Refused is the public error family's refusal; the library raises it as it is.
#include "seal/public/values/errors.h"
