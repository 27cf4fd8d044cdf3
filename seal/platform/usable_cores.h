#pragma once
// How many processor cores this process may run on: the cores its CPU affinity allows (as
// `taskset -c 0` narrows it to one), else the machine's count; at least 1.
#include <string_view>

namespace seal {

int usable_cores();

// Of the usable cores, those no other thread wants this moment: the usable cores less the
// threads the system has running or ready to run besides the caller (on Linux the count in
// /proc/loadavg); at least 1, and all the usable cores where the system does not say. A
// helper started when every core is taken waits for one, and on a busy machine a read split
// among helpers then ends later than on one thread.
int cores_free();

namespace detail {
// The threads running or ready to run in the text of /proc/loadavg ("0.52 0.58 0.59 3/467
// 12345" gives 3); 0 when the text is not of that form.
int running_in_loadavg(std::string_view text);
}  // namespace detail

}  // namespace seal
