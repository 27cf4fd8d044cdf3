#pragma once
// How many processor cores this process may run on: the cores its CPU affinity allows (as
// `taskset -c 0` narrows it to one), else the machine's count; at least 1.
namespace seal {

int usable_cores();

// Of the usable cores, those no other thread wants this moment: the usable cores less the
// threads the system has running or ready to run besides the caller (on Linux the count in
// /proc/loadavg); at least 1, and all the usable cores where the system does not say. A
// helper started when every core is taken waits for one, and on a busy machine a read split
// among helpers then ends later than on one thread.
int cores_free();

}  // namespace seal
