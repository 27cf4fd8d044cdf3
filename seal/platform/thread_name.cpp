#include "seal/platform/thread_name.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace seal {

void name_this_thread(const char* name) {
  std::string cut(name);
  if (cut.size() > 15) cut.resize(15);  // the system keeps 15 characters
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

void end_process_now(int code) { ::_exit(code); }

}  // namespace seal
