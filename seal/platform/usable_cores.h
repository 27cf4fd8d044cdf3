#pragma once
// How many processor cores this process may run on: the cores its CPU affinity allows (as
// `taskset -c 0` narrows it to one), else the machine's count; at least 1.
namespace seal {

int usable_cores();

}  // namespace seal
