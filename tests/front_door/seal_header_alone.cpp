// The public header compiles with nothing included before it.
#include "seal/public/seal.h"
